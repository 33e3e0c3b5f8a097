/*
 * Turns a composition into pixels the caller keeps. Rendering gives a PNG-kind image; encoding
 * reads its texture back with the colour chunks taken from that image. The combined call runs the
 * two steps in order and stops at the first error.
 */
#include "image_recipe/src/builders/recipe_output.hpp"

#include <utility>

#include "image_recipe/src/png/png_from_gpu.hpp"

namespace zanbrel {

// The render converts any composition (OkLab, XYZ, linear values) to encoded RGB itself.
Task<Result<Image>> render_recipe_to_image(ImageRecipe recipe, Context context) {
  return ImageRecipe::render_to_image(std::move(recipe), std::move(context));
}

Task<Result<std::vector<uint8_t>>> png_image_to_png_bytes(PngImage image, Context context) {
  // The colour information comes from the image itself, so the file describes the profile the
  // render produced.
  const PngColorInfo color{image.icc_profile(), image.gamma(), image.chromaticities(),
                           image.srgb_intent()};
  std::vector<uint8_t> bytes;
  Result<void> written =
      co_await write_png_from_gpu(bytes, color, context, image.texture()->texture());
  // On a failed write the error is passed on and the partly filled `bytes` are dropped.
  if (!written) co_return std::unexpected(std::move(written).error());
  co_return bytes;
}

Task<Result<std::vector<uint8_t>>> render_recipe_to_png_bytes(ImageRecipe recipe, Context context) {
  // The render gets a copy of the context, so the context can still be moved into the encoding
  // step below.
  Result<Image> rendered = co_await render_recipe_to_image(std::move(recipe), context);
  if (!rendered) co_return std::unexpected(std::move(rendered).error());
  const PngImage* png = rendered->png();
  // A render that gives a non-PNG image is reported as internal.
  if (!png) co_return internal_error("a render produced an image that is not of the PNG kind");
  Result<std::vector<uint8_t>> bytes = co_await png_image_to_png_bytes(*png, std::move(context));
  co_return bytes;
}

}  // namespace zanbrel
