// Debug names of the colour-value kinds.
#include "color/src/color_profile_type.hpp"

namespace zanbrel {

const char* to_string(ColorProfileType type) {
  switch (type) {
    case ColorProfileType::RGBA:
      return "RGBA";
    case ColorProfileType::OkLabA:
      return "OkLabA";
    case ColorProfileType::XYZA:
      return "XYZA";
    case ColorProfileType::LMSA:
      return "LMSA";
    case ColorProfileType::CMYK:
      return "CMYK";
  }
  // Reached only for a value outside the five enumerators, such as one cast from a stray byte;
  // every named kind returns above.
  return "?";
}

}  // namespace zanbrel
