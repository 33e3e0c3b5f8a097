/*
 * Builds recipes that crop, place, orient and composite by wrapping their inputs in a new top
 * node; no pixels are computed here. `transform` is built on `blend`: the recipe is blended with
 * alpha over a transparent node labelled with the recipe's own colour representation, so moving it
 * leaves its representation unchanged.
 */
#include "image_recipe/src/builders/geometry_builders.hpp"

#include "image_recipe/src/builders/recipe_roots.hpp"
#include "image_recipe/src/image_recipe/blend_op.hpp"
#include "image_recipe/src/image_recipe/crop_op.hpp"
#include "image_recipe/src/image_recipe/modify_orientation_op.hpp"
#include "image_recipe/src/image_recipe/painter_op.hpp"
#include "image_recipe/src/image_recipe/transparent_op.hpp"

namespace zanbrel::builders {

Result<ImageRecipe> cropped(const ImageRecipe& recipe, const Context& context,
                            const Bounds2f& rect) {
  // Both sides must be positive: a product test would let a rect given backwards on both axes
  // through. Written as negated comparisons so that NaN fails too.
  if (!(rect.max.x - rect.min.x > 0.0f) || !(rect.max.y - rect.min.y > 0.0f))
    return invalid_input("crop rect must have a positive area");
  // CropOp::create's error is returned unchanged through ZB_TRY; only a rect that passed the area
  // check gets this far.
  return ImageRecipe::make<CropOp>(ZB_TRY(CropOp::create(context, recipe, rect)));
}

ImageRecipe painter(Painter painter) { return ImageRecipe::make<PainterOp>(std::move(painter)); }

ImageRecipe blend(const ImageRecipe& foreground, ImageRecipe background,
                  const Transform2& foreground_transform, BlendMode mode) {
  return ImageRecipe::make<BlendOp>(foreground, std::move(background), foreground_transform, mode);
}

Result<ImageRecipe> transform(const ImageRecipe& recipe, const Transform2& transform) {
  // The representation is read first because the blend's result takes the background's
  // representation; this read is the only step that can fail.
  ColorRepresentation representation = ZB_TRY(recipe.color_representation());
  ImageRecipe empty =
      mark_color_representation(ImageRecipe::make<TransparentOp>(), std::move(representation));
  return blend(recipe, std::move(empty), transform, BlendMode::Alpha);
}

ImageRecipe modify_orientation(const ImageRecipe& recipe, OrientationChange change) {
  return ImageRecipe::make<ModifyOrientationOp>(recipe, change);
}

}  // namespace zanbrel::builders
