// A JPEG image on the GPU: its texture, its ICC profile and its EXIF orientation.
#pragma once

#include <cstdint>
#include <span>

#include "color/src/color_profile.hpp"
#include "image_recipe/src/image/png_image.hpp"
#include "kit/src/context.hpp"
#include "kit/src/error.hpp"
#include "kit/src/id.hpp"

namespace zanbrel {

// Immutable once made, with its own identity.
class JPEGImage {
 public:
  // Decodes the file and uploads its samples (CMYK lands in the texture's four channels, to be
  // converted through the profile later); the decoder's or the upload's error otherwise. A file
  // whose texture the GPU memory budget cannot hold gets the budget's error from its headers,
  // before its pixels are decoded; memory running out is an error naming the image's size.
  static Result<JPEGImage> new_from_bytes(const Context& context, std::span<const uint8_t> bytes);

  UniqueId id() const { return id_; }
  SharedTexture texture() const { return texture_; }
  // Always an ICC profile: the embedded one or the built-in sRGB profile.
  ColorProfile color_profile() const { return color_profile_; }
  // EXIF orientation 1 to 8.
  uint8_t orientation() const { return orientation_; }

 private:
  JPEGImage(ColorProfile profile, SharedTexture texture, uint8_t orientation)
      : id_(UniqueId::create()),
        color_profile_(std::move(profile)),
        texture_(std::move(texture)),
        orientation_(orientation) {}

  UniqueId id_;
  ColorProfile color_profile_;
  SharedTexture texture_;
  uint8_t orientation_;
};

}  // namespace zanbrel
