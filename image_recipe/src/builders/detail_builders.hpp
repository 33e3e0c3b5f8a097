// Filters built from other builders: unsharp-mask sharpening, bloom, Sobel edge magnitude,
// emboss relief and a colour median. Each returns the first error of the builders it calls.
#pragma once

#include <cstdint>

#include "image_recipe/src/image_recipe/image_recipe.hpp"
#include "kit/src/context.hpp"

namespace zanbrel::builders {

// Linear RGB plus strength x (itself minus its Gaussian blur of sigma `radius`).
Result<ImageRecipe> sharpen(const ImageRecipe& recipe, const Context& context, float radius,
                            float strength);
// The input plus its parts brighter than `threshold` (OkLab lightness), blurred by `sigma` and
// scaled by `intensity`, in the input's own representation.
Result<ImageRecipe> bloom(const ImageRecipe& recipe, const Context& context, float threshold,
                          float sigma, float intensity);
// The gradient magnitude of each XYZ channel under the 3 x 3 Sobel kernels, as OkLab grey.
Result<ImageRecipe> sobel_edge_detection(const ImageRecipe& recipe, const Context& context);
// Encoded RGB relief 0.5 + (away - toward) x amount from two samples `distance` apart along
// `angle` (radians), cropped to finite bounds.
Result<ImageRecipe> emboss(const ImageRecipe& recipe, const Context& context, float angle,
                           float distance, float amount);
// Each colour channel's median over a square of side 2 x kernel_size - 1 (kernel_size clamped
// to 1 .. 5), alpha from the centre, in the input's representation, cropped to finite bounds.
Result<ImageRecipe> median(const ImageRecipe& recipe, const Context& context, int32_t kernel_size);

}  // namespace zanbrel::builders
