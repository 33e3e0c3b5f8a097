// ICC colour-space signatures.
#include "color/src/icc/icc_color_space.hpp"

#include <array>
#include <cstring>

#include "color/src/icc/icc_bytes.hpp"
#include "kit/src/generated/error_variants.hpp"

namespace zanbrel {
namespace {

// Ties each enumerator to its header signature and debug name; every signature is space-padded to
// exactly four characters, so a four-byte memcmp never reaches the terminator.
struct SpaceEntry {
  ColorSpace space;
  const char* signature;
  const char* name;
};

// In the order of the enumeration.
constexpr std::array<SpaceEntry, 11> kSpaces{{
    {ColorSpace::XYZ, "XYZ ", "XYZ"},
    {ColorSpace::Lab, "Lab ", "Lab"},
    {ColorSpace::Luv, "Luv ", "Luv"},
    {ColorSpace::YCbCr, "YCbr", "YCbCr"},
    {ColorSpace::Yxy, "Yxy ", "Yxy"},
    {ColorSpace::Rgb, "RGB ", "Rgb"},
    {ColorSpace::Gray, "GRAY", "Gray"},
    {ColorSpace::Hsv, "HSV ", "Hsv"},
    {ColorSpace::Hls, "HLS ", "Hls"},
    {ColorSpace::Cmyk, "CMYK", "Cmyk"},
    {ColorSpace::Cmy, "CMY ", "Cmy"},
}};

}  // namespace

Result<ColorSpace> color_space_from_signature(std::span<const uint8_t> signature) {
  // Any length other than four fails at once; matching is exact and case-sensitive, so "rgb " is
  // unknown.
  if (signature.size() == 4) {
    for (const SpaceEntry& entry : kSpaces) {
      if (std::memcmp(signature.data(), entry.signature, 4) == 0) return entry.space;
    }
  }
  return fail(errors::UnknownColorSpace{icc_text_shown(signature)});
}

const char* to_string(ColorSpace space) {
  // Indexing by the enumerator's value holds only while kSpaces stays in enumeration order; a
  // value of 11 or more gives "Unknown".
  const auto index = static_cast<size_t>(space);
  return index < kSpaces.size() ? kSpaces[index].name : "Unknown";
}

}  // namespace zanbrel
