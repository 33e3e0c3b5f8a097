// Colour adjustments that work in OkLab (chroma, brightness, saturation, grey, vibrance, the
// lightness curve), in linear RGB (exposure) or in XYZ (white point). Each converts a copy of
// its input to its working representation, appends one colour step and returns the result,
// which reports the working representation. Numbers are not checked: an offset of 0 or a scale
// of 1 still appends its step. A failing conversion is returned before anything is built.
#pragma once

#include "color/src/xyz.hpp"
#include "curve/src/curve_type.hpp"
#include "image_recipe/src/image_recipe/image_recipe.hpp"
#include "kit/src/context.hpp"
#include "linalg/src/vector.hpp"

namespace zanbrel::builders {

// OkLab (L, a, b, alpha) + (0, offset.x, offset.y, 0).
Result<ImageRecipe> chroma_offset(const ImageRecipe& recipe, const Context& context,
                                  Vector2f offset);
// OkLab (L, a, b, alpha) + (offset, 0, 0, 0): an offset of lightness, not a factor.
Result<ImageRecipe> brightness_adjust(const ImageRecipe& recipe, const Context& context,
                                      float offset);
// OkLab a and b times `scale`; scale 0 builds the same step as grayscale.
Result<ImageRecipe> saturation_adjust(const ImageRecipe& recipe, const Context& context,
                                      float scale);
Result<ImageRecipe> grayscale(const ImageRecipe& recipe, const Context& context);
// Linear r, g and b times 2^steps; alpha kept.
Result<ImageRecipe> exposure_adjust(const ImageRecipe& recipe, const Context& context, float steps);
// `curve` on OkLab L only; an identity curve gives a passthrough over the OkLab conversion.
Result<ImageRecipe> lightness_curve(const ImageRecipe& recipe, const Context& context,
                                    CurveType curve);
// Bradford adaptation from D50 to `white` on XYZ with alpha (alpha kept). The scale of `white`
// does not matter.
Result<ImageRecipe> target_white(const ImageRecipe& recipe, const Context& context, XYZ white);
// Scales OkLab chroma C by mix(strength, 1, 1 - sqrt(C)), keeping L, hue and alpha: greys stay
// grey, strength 1 changes nothing.
Result<ImageRecipe> vibrance_adjustment(const ImageRecipe& recipe, const Context& context,
                                        float strength);

// The adaptation matrix target_white appends: the 3x3 Bradford matrix from D50 to `white` in
// the upper-left block, alpha passed through.
Result<SquareMatrix4> white_adaptation_matrix(XYZ white);

}  // namespace zanbrel::builders
