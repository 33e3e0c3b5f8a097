// Neighbourhood filters: a raw kernel convolution, separable Gaussian and box blurs, and the
// morphological minimum and maximum. The blurs work in linear RGB with premultiplied alpha, so
// transparent pixels lend no colour to their neighbours; convolution and morphology take the
// input's own representation.
#pragma once

#include <cstdint>
#include <vector>

#include "image_recipe/src/image_recipe/image_recipe.hpp"
#include "kit/src/context.hpp"

namespace zanbrel::builders {

// The kernel's half-width for `sigma` (> 0, finite): the ceiling of 3 x sigma in f32,
// saturated to i32, and 1 when that is below 2.
int32_t gaussian_radius(float sigma);
// The 2 x radius + 1 normalised weights exp(-(i - r)^2 / (2 sigma^2)), summed in index order.
std::vector<float> gaussian_weights(float sigma, int32_t radius);

// A ConvolutionOp over the input; no conversion. InvalidInput for a side below 1 or a kernel
// holding fewer than width x height weights.
Result<ImageRecipe> convolution(const ImageRecipe& recipe, std::vector<float> kernel,
                                int32_t kernel_width, int32_t kernel_height, bool include_alpha);

// A passthrough for sigma 0 (either sign); otherwise a horizontal then a vertical Gaussian pass
// in premultiplied linear RGB. InvalidInput for a NaN, infinite or negative sigma, and for a
// kernel wider than the device's largest texture side.
Result<ImageRecipe> gaussian_blur(const ImageRecipe& recipe, const Context& context, float sigma);

// The input itself for dimension 0; otherwise 2 x dimension + 1 weights of 1 / n, horizontally
// then vertically, in premultiplied linear RGB. InvalidInput for a negative dimension and for a
// box wider than the device's largest texture side.
Result<ImageRecipe> box_blur(const ImageRecipe& recipe, const Context& context, int32_t dimension);

// Dilation and erosion over a (2 x dimension + 1)-pixel square; a passthrough for 0,
// ImageRecipeMorphologicalDimensionInvalid for a negative dimension. No conversion.
Result<ImageRecipe> morphological_max(const ImageRecipe& recipe, int32_t dimension);
Result<ImageRecipe> morphological_min(const ImageRecipe& recipe, int32_t dimension);

}  // namespace zanbrel::builders
