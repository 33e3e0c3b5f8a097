/*
 * Turns the background-removal server's matte into a mask composition. foreground_mask converts
 * the composition to sRGB, renders it to PNG, and hands the PNG to predict_matte. It then decodes
 * the returned bytes with mask_from_image_bytes and shifts the mask with placed_over. The first
 * failing step returns its error unchanged.
 */
#include "inference/src/foreground.hpp"

#include "image_recipe/src/builders/color_space_builders.hpp"
#include "image_recipe/src/builders/color_step_builders.hpp"
#include "image_recipe/src/builders/geometry_builders.hpp"
#include "image_recipe/src/builders/recipe_output.hpp"
#include "image_recipe/src/builders/recipe_roots.hpp"
#include "inference/src/background_server.hpp"

namespace zanbrel::inference {

namespace {

// Colour from the input alpha, alpha from the input red, rows of output channels.
SquareMatrix4 mask_matrix() {
  SquareMatrix4 m;
  // Output red, green and blue take input alpha, and output alpha takes input red. An opaque matte
  // pixel (0.8, 0.8, 0.8, 1) therefore becomes (1, 1, 1, 0.8): white, with the mask value in
  // alpha.
  m.entries = {0, 0, 0, 1,  //
               0, 0, 0, 1,  //
               0, 0, 0, 1,  //
               1, 0, 0, 0};
  return m;
}

}  // namespace

Result<ImageRecipe> mask_from_image_bytes(const Context& context, std::span<const uint8_t> bytes) {
  Image image = ZB_TRY(Image::new_from_bytes(context, bytes));
  ImageRecipe root = ZB_TRY(builders::root_from_image(std::move(image)));
  ColorRepresentation raw =
      ZB_TRY(ColorRepresentation::create(ColorProfile::Unmanaged{}, PixelEncoding::Linear));
  return builders::linear_transform(builders::mark_color_representation(root, raw), mask_matrix());
}

Result<ImageRecipe> placed_over(const ImageRecipe& mask, const ImageRecipe& source) {
  const Bounds2f bounds = source.working_space_bounds();
  const float x = bounds.min.x;
  const float y = bounds.min.y;
  // A mask at the exact origin is returned as is. Bounds starting at (-10, 4) instead get a
  // translation by (-10, 4).
  if (x == 0.0f && y == 0.0f) return mask;
  return builders::transform(mask, Transform2::translation(x, y));
}

Task<Result<std::vector<uint8_t>>> predict_matte(std::vector<uint8_t> image_png) {
  return background_server::foreground_matte(std::move(image_png));
}

Task<Result<ImageRecipe>> foreground_mask(Context context, ImageRecipe composition) {
  // The server receives sRGB pixels whatever the composition's own colour representation is.
  Result<ImageRecipe> srgb =
      builders::convert_to_color_representation(composition, context, ColorRepresentation::srgb());
  if (!srgb) co_return std::unexpected(std::move(srgb).error());
  Result<std::vector<uint8_t>> png = co_await render_recipe_to_png_bytes(std::move(*srgb), context);
  if (!png) co_return std::unexpected(std::move(png).error());
  Result<std::vector<uint8_t>> matte = co_await predict_matte(std::move(*png));
  if (!matte) co_return std::unexpected(std::move(matte).error());
  Result<ImageRecipe> mask = mask_from_image_bytes(context, *matte);
  if (!mask) co_return std::unexpected(std::move(mask).error());
  // The original composition's bounds position the mask, not those of the converted copy.
  co_return placed_over(*mask, composition);
}

}  // namespace zanbrel::inference
