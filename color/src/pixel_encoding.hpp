// How pixel values relate to their colour profile's transfer curve.
#pragma once

#include <cstdint>

namespace zanbrel {

enum class PixelEncoding : uint8_t {
  // Values carry the profile's transfer curve.
  Encoded = 0,
  // Linear values, straight alpha.
  Linear = 1,
  // Linear values, premultiplied alpha.
  PremultipliedAlpha = 2,
};

}  // namespace zanbrel
