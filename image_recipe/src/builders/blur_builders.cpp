/*
 * Builds the neighbourhood filters as recipe steps. gaussian_blur and box_blur check their
 * parameter, compare the window side with the device's largest texture side, and hand a weight
 * vector to separable_blur. separable_blur converts the input to premultiplied linear RGB and
 * appends two ConvolutionOps, one a row of the weights and one a column. convolution builds a
 * ConvolutionOp straight away, and morphological appends a MorphologicalOp; neither converts its
 * input.
 */
#include "image_recipe/src/builders/blur_builders.hpp"

#include <fmt/format.h>

#include <cmath>
#include <limits>

#include "image_recipe/src/builders/color_space_builders.hpp"
#include "image_recipe/src/builders/recipe_roots.hpp"
#include "image_recipe/src/image_recipe/neighbourhood_ops.hpp"
#include "image_recipe/src/shaders/neighbourhood_limits.hpp"
#include "kit/src/float_format.hpp"
#include "kit/src/generated/error_variants.hpp"

namespace zanbrel::builders {
namespace {

// Horizontal then vertical passes of the same weights over the premultiplied linear input.
Result<ImageRecipe> separable_blur(const ImageRecipe& recipe, const Context& context,
                                   const std::vector<float>& weights) {
  const ImageRecipe linear =
      ZB_TRY(convert_to_rgb(recipe, context, PixelEncoding::PremultipliedAlpha));
  // n is the full window, for example 5 weights for radius 2. Those weights become a 5x1 kernel
  // and then a 1x5 kernel.
  const int32_t n = static_cast<int32_t>(weights.size());
  // include_alpha is true, so alpha is averaged along with the premultiplied colour channels.
  const ImageRecipe horizontal = ZB_TRY(convolution(linear, weights, n, 1, true));
  return convolution(horizontal, weights, 1, n, true);
}

Result<ImageRecipe> morphological(const ImageRecipe& recipe, int32_t dimension, bool is_max) {
  // Dimension 0 still appends a passthrough step here, whereas box_blur returns its input
  // unchanged.
  if (dimension == 0) return passthrough(recipe);
  if (dimension < 0) return fail(errors::ImageRecipeMorphologicalDimensionInvalid{});
  return ImageRecipe::make<MorphologicalOp>(recipe, dimension, is_max);
}

}  // namespace

int32_t gaussian_radius(float sigma) {
  // The precondition is a finite sigma above 0. For sigma 0.5 the ceiling of 1.5 is 2, giving
  // radius 2. For sigma 0.2 the ceiling of 0.6 is 1.
  const float ceiling = std::ceil(3.0f * sigma);
  // 2^31 and above saturate; a float of 2^31 - 64 is the largest below it.
  const int32_t r = ceiling >= 2147483648.0f ? std::numeric_limits<int32_t>::max()
                                             : static_cast<int32_t>(ceiling);
  // The radius returned is never below 1.
  return r < 2 ? 1 : r;
}

std::vector<float> gaussian_weights(float sigma, int32_t radius) {
  std::vector<float> weights(window_side(radius));
  // This is 2 sigma squared; for sigma 1 it is 2.
  const float denominator = (sigma + sigma) * sigma;
  float sum = 0.0f;
  for (size_t i = 0; i < weights.size(); ++i) {
    // Offsets run from -radius to +radius. For sigma 1 and radius 1 the raw weights are about
    // 0.607, 1 and 0.607.
    const float offset = static_cast<float>(i) - static_cast<float>(radius);
    weights[i] = std::exp(-(offset * offset) / denominator);
    sum += weights[i];
  }
  // Dividing by the sum makes the weights add to 1, so a flat image keeps its value. The example
  // above becomes about 0.274, 0.452 and 0.274.
  for (float& w : weights) w /= sum;
  return weights;
}

Result<ImageRecipe> convolution(const ImageRecipe& recipe, std::vector<float> kernel,
                                int32_t kernel_width, int32_t kernel_height, bool include_alpha) {
  return ImageRecipe::create(std::make_unique<ConvolutionOp>(ZB_TRY(ConvolutionOp::create(
      recipe, std::move(kernel), kernel_width, kernel_height, include_alpha))));
}

Result<ImageRecipe> gaussian_blur(const ImageRecipe& recipe, const Context& context, float sigma) {
  // Both 0 and -0 compare equal here. NaN does not compare equal, so it falls through to the
  // finiteness check.
  if (sigma == 0.0f) return passthrough(recipe);
  if (!std::isfinite(sigma) || sigma < 0.0f) {
    return invalid_input(
        fmt::format("gaussian_blur sigma must be non-negative, got {}", format_float(sigma)));
  }
  const int32_t radius = gaussian_radius(sigma);
  // The window check runs before gaussian_weights allocates the vector, so a huge sigma fails
  // without building it.
  ZB_TRY_VOID(check_window_side(fmt::format("gaussian_blur sigma {}", format_float(sigma)),
                                window_side(radius), context.max_texture_dimensions()));
  return separable_blur(recipe, context, gaussian_weights(sigma, radius));
}

Result<ImageRecipe> box_blur(const ImageRecipe& recipe, const Context& context, int32_t dimension) {
  if (dimension < 0) {
    return invalid_input(fmt::format("box_blur dimension must be non-negative, got {}", dimension));
  }
  // For dimension 1, n is 3 and each weight is 1/3.
  if (dimension == 0) return recipe;
  const uint64_t n = window_side(dimension);
  ZB_TRY_VOID(check_window_side(fmt::format("box_blur dimension {}", dimension), n,
                                context.max_texture_dimensions()));
  return separable_blur(recipe, context, std::vector<float>(n, 1.0f / static_cast<float>(n)));
}

Result<ImageRecipe> morphological_max(const ImageRecipe& recipe, int32_t dimension) {
  return morphological(recipe, dimension, true);
}

Result<ImageRecipe> morphological_min(const ImageRecipe& recipe, int32_t dimension) {
  return morphological(recipe, dimension, false);
}

}  // namespace zanbrel::builders
