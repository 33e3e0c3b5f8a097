// Per-pixel tone steps: channel curves, thresholds and fixed arithmetic. Except for the
// lightness threshold, which works in OkLab, they read the values in whatever representation
// the input has, and the result reports that representation.
#pragma once

#include "curve/src/curve_type.hpp"
#include "image_recipe/src/image_recipe/image_recipe.hpp"
#include "kit/src/context.hpp"

namespace zanbrel::builders {

// One curve per component (c0, c1, c2, alpha), applied forward.
ImageRecipe rgb_curve(const ImageRecipe& recipe, CurveType c0, CurveType c1, CurveType c2,
                      CurveType alpha);
// The same with a direction: `forward` false applies each curve's inverse. Four identity curves
// give a passthrough of the input and are dropped.
ImageRecipe rgb_curve_internal(const ImageRecipe& recipe, CurveType c0, CurveType c1, CurveType c2,
                               CurveType alpha, bool forward);

// Opaque white where OkLab L is strictly greater than `threshold`, transparent black elsewhere,
// declared as linear sRGB (the built-in ICC profile).
Result<ImageRecipe> lightness_threshold(const ImageRecipe& recipe, const Context& context,
                                        float threshold);
// Opaque white where c0, c1 and c2 are each strictly greater than `threshold`, transparent black
// elsewhere.
Result<ImageRecipe> color_threshold(const ImageRecipe& recipe, float threshold);
// c0, c1, c2 squared; alpha kept.
Result<ImageRecipe> squared(const ImageRecipe& recipe);
// Square roots of c0, c1, c2; alpha kept.
Result<ImageRecipe> square_root(const ImageRecipe& recipe);
// Absolute value of all four components.
Result<ImageRecipe> absolute_value(const ImageRecipe& recipe);
// ICC connection-space Lab, scaled to 0..1 (L / 100, (a + 128) / 255, (b + 128) / 255), to D50
// XYZ; alpha kept. The representation is left alone: the conversion planner labels the result.
Result<ImageRecipe> convert_pcs_lab_to_xyz(const ImageRecipe& recipe);

}  // namespace zanbrel::builders
