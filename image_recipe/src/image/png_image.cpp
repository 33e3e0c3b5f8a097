/*
 * Builds PngImage values in two ways. The first decodes bytes or a file and uploads the samples
 * into a shared GPU texture. The second wraps an already rendered texture with colour chunks
 * derived from a profile. Both decode entry points give the decoder the same budget check, then
 * pass the decoded result to from_decoded, which uploads the samples and keeps the decoded colour
 * chunks.
 */
#include "image_recipe/src/image/png_image.hpp"

#include <utility>

#include "image_recipe/src/png/png_decode.hpp"
#include "image_recipe/src/texture/upload.hpp"
#include "image_recipe/src/texture/upload_budget.hpp"

namespace zanbrel {
namespace {

// An image whose texture the GPU memory budget cannot hold is refused from its header, before
// its pixels take time and memory to decode.
PngHeaderCheck fits_budget(const Context& context) {
  // The lambda holds context by reference, so the check must not outlive it; each caller uses it
  // within one decode call. The colour type is ignored; only size and bit depth are checked.
  return [&context](uint32_t width, uint32_t height, ColorType, uint8_t bit_depth) {
    return check_upload_fits_budget(context, width, height, bit_depth);
  };
}

}  // namespace

Result<PngImage> PngImage::new_from_bytes(const Context& context, std::span<const uint8_t> bytes) {
  return from_decoded(context, ZB_TRY(decode_png(bytes, fits_budget(context))));
}

Result<PngImage> PngImage::new_from_file(const Context& context, const std::string& path) {
  return from_decoded(context, ZB_TRY(decode_png_file(path, fits_budget(context))));
}

Result<PngImage> PngImage::from_decoded(const Context& context, DecodedPng decoded) {
  const DecodedSamples& s = decoded.samples;
  // An absent chunk becomes nullopt, and a present one becomes a span viewing the vector inside
  // decoded, which stays alive for the whole upload call.
  auto optional_span = [](const std::optional<std::vector<uint8_t>>& v) {
    return v ? std::optional<std::span<const uint8_t>>(*v) : std::nullopt;
  };
  TextureHandle texture =
      ZB_TRY(bytes_to_texture(context, s.bytes, s.width, s.height, s.color_type, s.bit_depth,
                              optional_span(s.palette), optional_span(s.transparency)));
  // The handle moves into a shared pointer so that recipes and renders reading the image share one
  // texture.
  return PngImage(std::move(decoded.color),
                  std::make_shared<const TextureHandle>(std::move(texture)));
}

Result<PngImage> PngImage::make_with_texture(SharedTexture texture, ColorProfile profile) {
  auto color = PngColorInfo::for_profile(std::move(profile));
  if (!color) return std::unexpected(std::move(color).error());
  return PngImage(std::move(*color), std::move(texture));
}

}  // namespace zanbrel
