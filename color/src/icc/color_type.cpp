// Display texts of the decoded-image colour types.
#include "color/src/icc/color_type.hpp"

namespace zanbrel {

const char* to_string(ColorType type) {
  switch (type) {
    case ColorType::Grayscale:
      return "Grayscale";
    case ColorType::RGB:
      return "RGB";
    case ColorType::Palette:
      return "Palette";
    case ColorType::GrayscaleAlpha:
      return "Grayscale Alpha";
    case ColorType::RGBAlpha:
      return "RGB Alpha";
    case ColorType::CMYK:
      return "CMYK";
  }
  // Reached only for a number outside the six enumerators, such as one cast from an unchecked
  // byte; each named colour type returns its own text above.
  return "Unknown";
}

}  // namespace zanbrel
