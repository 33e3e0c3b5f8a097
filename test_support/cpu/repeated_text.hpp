// Test helper: a text made of one piece written over and over, for inputs and the escapes an
// error shows of them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zanbrel::test {

inline std::string repeated(std::string_view piece, size_t count) {
  std::string out;
  out.reserve(piece.size() * count);
  for (size_t i = 0; i < count; ++i) out += piece;
  return out;
}

}  // namespace zanbrel::test
