// Test helper: the fonts the tests use, from Debian packages that scripts/setup.sh installs
// (fonts-dejavu-core for TrueType outlines, fonts-freefont-otf for CFF outlines). No test relies
// on any other font the machine may have.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace zanbrel::test_fonts {

inline constexpr const char* kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline constexpr const char* kFreeSansCff = "/usr/share/fonts/opentype/freefont/FreeSans.otf";

// The whole file; empty when it cannot be read (the caller's checks then fail loudly).
inline std::vector<uint8_t> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace zanbrel::test_fonts
