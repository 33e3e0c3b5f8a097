// NFC through utf8proc.
#include "foundation/src/normalize.hpp"

#include <utf8proc.h>

#include <cstdlib>
#include <memory>

#include "foundation/src/utf8.hpp"

namespace zanbrel {

std::string to_nfc(std::u32string_view code_points) {
  const std::string utf8 = encode_utf8(code_points);
  if (utf8.empty()) return utf8;
  utf8proc_uint8_t* mapped = nullptr;
  // An explicit length (no NULLTERM option) keeps embedded U+0000 as an ordinary character.
  const utf8proc_ssize_t length =
      utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(utf8.data()),
                   static_cast<utf8proc_ssize_t>(utf8.size()), &mapped,
                   static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
  std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owned(mapped, &std::free);
  // The input is well-formed, so the library can only fail by running out of memory; the text
  // is then kept as it is rather than lost.
  if (length < 0) return utf8;
  return std::string(reinterpret_cast<const char*>(mapped), static_cast<size_t>(length));
}

}  // namespace zanbrel
