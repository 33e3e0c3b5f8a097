// RGB colours with and without straight alpha, and hexadecimal colour text.
#pragma once

#include <optional>
#include <string_view>

#include "color/src/hash_floats.hpp"

namespace zanbrel {

// The colour space comes from the context (a colour profile); values outside 0..1 are kept.
struct RGBA {
  float r{};
  float g{};
  float b{};
  float a{};

  // "#f80", "f80c", "#ff8800", "ff8800cc", with surrounding white space allowed; nothing for
  // any other text.
  static std::optional<RGBA> from_hex(std::string_view text);

  // The four components' bit patterns, alpha last.
  void hash(Hasher& h) const { hash_floats(h, {r, g, b, a}); }
  bool operator==(const RGBA&) const = default;
};

struct RGB {
  float r{};
  float g{};
  float b{};

  void hash(Hasher& h) const { hash_floats(h, {r, g, b}); }
  bool operator==(const RGB&) const = default;
};

}  // namespace zanbrel
