#include "image_recipe/src/builders/recipe_output.hpp"

#include <utility>

#include "image_recipe/src/builders/color_space_builders.hpp"
#include "image_recipe/src/pixel/readback.hpp"
#include "image_recipe/src/png/png_write.hpp"

namespace zanbrel {

Task<Result<Image>> render_recipe_to_image(ImageRecipe recipe, Context context) {
  // The render itself takes only encoded RGB; converting first is what lets any composition
  // (OkLab, XYZ, linear values) be rendered for output.
  Result<ImageRecipe> encoded = builders::convert_to_rgb(recipe, context, PixelEncoding::Encoded);
  if (!encoded) co_return std::unexpected(std::move(encoded).error());
  Result<Image> rendered = co_await ImageRecipe::render_to_image(std::move(*encoded), std::move(context));
  co_return rendered;
}

Task<Result<std::vector<uint8_t>>> png_image_to_png_bytes(PngImage image, Context context) {
  const PngColorInfo color{image.icc_profile(), image.gamma(), image.chromaticities(), image.srgb_intent()};
  Result<CPUTexture> pixels = co_await cpu_texture_from_gpu(std::move(context), image.texture()->texture());
  if (!pixels) co_return std::unexpected(std::move(pixels).error());
  std::vector<uint8_t> bytes;
  Result<void> written = write_png(bytes, color, *pixels);
  if (!written) co_return std::unexpected(std::move(written).error());
  co_return bytes;
}

Task<Result<std::vector<uint8_t>>> render_recipe_to_png_bytes(ImageRecipe recipe, Context context) {
  Result<Image> rendered = co_await render_recipe_to_image(std::move(recipe), context);
  if (!rendered) co_return std::unexpected(std::move(rendered).error());
  const PngImage* png = rendered->png();
  if (!png) co_return internal_error("a render produced an image that is not of the PNG kind");
  Result<std::vector<uint8_t>> bytes = co_await png_image_to_png_bytes(*png, std::move(context));
  co_return bytes;
}

}  // namespace zanbrel
