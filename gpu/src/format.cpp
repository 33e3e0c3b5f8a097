// Names and sizes of the texture formats the engine uses.
#include "gpu/src/format.hpp"

namespace zanbrel::gpu {

// A value outside the listed enumerators falls through to "Unknown".
std::string_view format_name(TextureFormat format) {
  switch (format) {
    case TextureFormat::Undefined:
      return "Undefined";
    case TextureFormat::R8Unorm:
      return "R8Unorm";
    case TextureFormat::R32Float:
      return "R32Float";
    case TextureFormat::RGBA8Unorm:
      return "RGBA8Unorm";
    case TextureFormat::RGBA8UnormSrgb:
      return "RGBA8UnormSrgb";
    case TextureFormat::BGRA8Unorm:
      return "BGRA8Unorm";
    case TextureFormat::RG32Float:
      return "RG32Float";
    case TextureFormat::RGBA16Float:
      return "RGBA16Float";
    case TextureFormat::RGBA32Float:
      return "RGBA32Float";
  }
  return "Unknown";
}

// The size is the channel count times the channel size: RGBA16Float is 4 × 2 = 8 bytes. A
// 100-texel RGBA32Float row is 1600 bytes, which padded_bytes_per_row rounds up to 1792.
uint32_t bytes_per_texel(TextureFormat format) {
  switch (format) {
    case TextureFormat::R8Unorm:
      return 1;
    case TextureFormat::R32Float:
    case TextureFormat::RGBA8Unorm:
    case TextureFormat::RGBA8UnormSrgb:
    case TextureFormat::BGRA8Unorm:
      return 4;
    case TextureFormat::RG32Float:
    case TextureFormat::RGBA16Float:
      return 8;
    case TextureFormat::RGBA32Float:
      return 16;
    case TextureFormat::Undefined:
      return 0;
  }
  return 0;
}

// RG32Float, RGBA32Float, Undefined and any unlisted value reach the default branch and return
// false.
bool supports_multisample_x4(TextureFormat format) {
  switch (format) {
    case TextureFormat::R8Unorm:
    case TextureFormat::R32Float:
    case TextureFormat::RGBA8Unorm:
    case TextureFormat::RGBA8UnormSrgb:
    case TextureFormat::BGRA8Unorm:
    case TextureFormat::RGBA16Float:
      return true;
    default:
      return false;
  }
}

}  // namespace zanbrel::gpu
