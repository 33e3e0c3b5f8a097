// IsoCode: a closed set of two-letter codes given by one generated table, as a small value.
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

#include "foundation/src/utf8.hpp"
#include "kit/src/error.hpp"

namespace zanbrel {

// Traits give `kTable`, the codes in list order, and `Error`, the error variant (holding the
// input as text) for a code not in the table.
template <class Traits>
class IsoCode {
 public:
  static constexpr size_t kCount = Traits::kTable.size();
  static_assert(kCount <= 256, "the index is held in one byte");

  // Exactly two bytes equal to a listed code byte for byte, else Traits::Error with the input
  // read as UTF-8 (ill-formed sequences as U+FFFD).
  static Result<IsoCode> make(std::span<const uint8_t> code) {
    const std::string_view wanted(reinterpret_cast<const char*>(code.data()), code.size());
    if (wanted.size() == 2) {
      for (size_t i = 0; i < kCount; ++i) {
        if (Traits::kTable[i] == wanted) return IsoCode(static_cast<uint8_t>(i));
      }
    }
    return fail(typename Traits::Error{to_utf8_lossy(code)});
  }
  static Result<IsoCode> make(std::string_view code) {
    return make(std::span(reinterpret_cast<const uint8_t*>(code.data()), code.size()));
  }

  // Every value, in list order.
  static std::span<const IsoCode> all() {
    static constexpr auto values = []<size_t... I>(std::index_sequence<I...>) {
      return std::array<IsoCode, kCount>{IsoCode(static_cast<uint8_t>(I))...};
    }
    (std::make_index_sequence<kCount>());
    return values;
  }

  std::string_view code() const { return Traits::kTable[index_]; }
  // Position in the list; values compare in list order.
  size_t index() const { return index_; }

  auto operator<=>(const IsoCode&) const = default;

 private:
  constexpr explicit IsoCode(uint8_t index) : index_(index) {}
  uint8_t index_;
};

}  // namespace zanbrel
