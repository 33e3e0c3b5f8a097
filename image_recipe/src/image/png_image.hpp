// A PNG image on the GPU: its texture and the colour chunks that give its pixels meaning.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "color/src/color_profile.hpp"
#include "color/src/icc/icc_profile.hpp"
#include "image_recipe/src/png/png_color_info.hpp"
#include "kit/src/context.hpp"
#include "kit/src/error.hpp"
#include "kit/src/id.hpp"

namespace zanbrel {

struct DecodedPng;

// Images share their texture with the recipes and renders that read them.
using SharedTexture = std::shared_ptr<const TextureHandle>;

// Immutable once made; every image, decoded or wrapped, takes its own identity.
class PngImage {
 public:
  // Decodes the file and uploads its samples; the decoder's or the upload's error otherwise. An
  // image whose texture would not fit the GPU memory budget gets the budget's error before its
  // pixels are decoded.
  static Result<PngImage> new_from_bytes(const Context& context, std::span<const uint8_t> bytes);
  // The same for the file at `path` (decode_png_file): FileOpenFailed "Failed to open the file"
  // when it cannot be opened.
  static Result<PngImage> new_from_file(const Context& context, const std::string& path);

  // Wraps a rendered texture whose pixels are in `profile` for the PNG writer: an ICC profile is
  // kept to be embedded; PNG's sRGB and RGB spaces within 0.01 of it become the sRGB chunk with
  // perceptual intent; unmanaged values carry no colour chunk. Other RGB spaces fail with
  // InternalUnexpected "Incomplete code, not expecting to a different srgb here."; OkLab, XYZ and
  // LMS with their CannotBeUsed errors. The texture is released on failure.
  static Result<PngImage> make_with_texture(SharedTexture texture, ColorProfile profile);

  UniqueId id() const { return id_; }
  const std::optional<ICCProfile>& icc_profile() const { return color_.icc_profile; }
  std::optional<uint32_t> gamma() const { return color_.gamma; }
  const std::optional<std::array<uint32_t, 8>>& chromaticities() const {
    return color_.chromaticities;
  }
  std::optional<uint8_t> srgb_intent() const { return color_.srgb_intent; }

  // The image's side of the image interface.
  SharedTexture texture() const { return texture_; }
  // The embedded profile; else cHRM with gAMA without an sRGB chunk; else PNG's sRGB.
  ColorProfile color_profile() const { return color_.color_profile(); }
  // PNG files carry no orientation the engine honours.
  uint8_t orientation() const { return 1; }

 private:
  // Uploads the decoded samples.
  static Result<PngImage> from_decoded(const Context& context, DecodedPng decoded);

  PngImage(PngColorInfo color, SharedTexture texture)
      : id_(UniqueId::create()), color_(std::move(color)), texture_(std::move(texture)) {}

  UniqueId id_;
  PngColorInfo color_;
  SharedTexture texture_;
};

}  // namespace zanbrel
