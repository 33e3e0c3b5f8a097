// Builders that crop, place, orient and composite recipes. They compute no pixels: each returns
// a new recipe whose top node does the work when it renders (the blend and orientation passes).
#pragma once

#include "image_recipe/src/image_recipe/image_recipe.hpp"
#include "image_recipe/src/painter/painter.hpp"
#include "image_recipe/src/shaders/pass_pipeline_keys.hpp"
#include "kit/src/context.hpp"

namespace zanbrel::builders {

// The recipe limited to `rect`, kept in the recipe's own coordinates. A rect without a positive
// width and a positive height (NaN included) is refused with InvalidInput "crop rect must have a
// positive area".
Result<ImageRecipe> cropped(const ImageRecipe& recipe, const Context& context,
                            const Bounds2f& rect);

// `foreground` placed by `foreground_transform` over `background` (untransformed), in `mode`;
// the result is in the background's colour representation.
ImageRecipe blend(const ImageRecipe& foreground, ImageRecipe background,
                  const Transform2& foreground_transform, BlendMode mode);

// The recipe moved by `transform` over transparent black in its own colour representation.
// Fails only when the recipe cannot report that representation.
Result<ImageRecipe> transform(const ImageRecipe& recipe, const Transform2& transform);

// The painter's drawing as an image, in the painter's coordinates; the painter is taken whole
// (its list shared, not copied).
ImageRecipe painter(Painter painter);

// The recipe flipped, turned or transposed; the change is stored as given.
ImageRecipe modify_orientation(const ImageRecipe& recipe, OrientationChange change);

}  // namespace zanbrel::builders
