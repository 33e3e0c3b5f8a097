/*
 * Builds filters only by chaining other builders: colour conversions, Gaussian blur, blends,
 * per-channel linear scales, convolutions and the spacial-effect shader. Each step is appended to
 * the recipe, and ZB_TRY returns the first failing step's error. Sharpen and bloom compute a
 * detail or glow layer, scale it, and Add it back onto a base. Sobel squares two convolutions,
 * sums them and takes the root. Emboss and median hand WGSL to the spacial-effect shader and crop
 * back to the input's bounds when those are finite.
 */
#include "image_recipe/src/builders/detail_builders.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "image_recipe/src/builders/blur_builders.hpp"
#include "image_recipe/src/builders/color_adjust_builders.hpp"
#include "image_recipe/src/builders/color_space_builders.hpp"
#include "image_recipe/src/builders/color_step_builders.hpp"
#include "image_recipe/src/builders/effect_bodies.hpp"
#include "image_recipe/src/builders/effect_inputs.hpp"
#include "image_recipe/src/builders/geometry_builders.hpp"
#include "image_recipe/src/builders/median_selection.hpp"
#include "image_recipe/src/builders/shader_effect_builders.hpp"
#include "image_recipe/src/builders/tone_builders.hpp"

namespace zanbrel::builders {
namespace {

// Every blend here lays the two recipes over each other without moving either one.
const Transform2 kIdentity = Transform2::identity();

// (scale, scale, scale) on the colour, alpha kept.
ImageRecipe scale_colour(const ImageRecipe& recipe, float scale) {
  // Rows 0 to 2 get `scale` on the diagonal, and row 3 stays at 1 so alpha passes through. For
  // example, scale 0.5 maps (0.8, 0.4, 0.2, 1) to (0.4, 0.2, 0.1, 1).
  SquareMatrix4 m = SquareMatrix4::identity();
  for (size_t i = 0; i < 3; ++i) m(i, i) = scale;
  return linear_transform(recipe, m);
}

}  // namespace

Result<ImageRecipe> sharpen(const ImageRecipe& recipe, const Context& context, float radius,
                            float strength) {
  // The input is converted to linear first, so the blur and the subtraction work on linear values
  // rather than encoded ones.
  const ImageRecipe linear = ZB_TRY(convert_to_rgb(recipe, context, PixelEncoding::Linear));
  const ImageRecipe blurred = ZB_TRY(gaussian_blur(linear, context, radius));
  const ImageRecipe detail = blend(linear, blurred, kIdentity, BlendMode::Subtract);
  // The difference is converted again so the scale and the Add below run in linear RGB, whatever
  // representation the Subtract blend reports.
  const ImageRecipe detail_linear = ZB_TRY(convert_to_rgb(detail, context, PixelEncoding::Linear));
  // Worked example: a value of 0.6 blurred to 0.5 gives a detail of 0.1, and strength 2 makes 0.6
  // + 0.2 = 0.8. Strength 0 adds nothing.
  return blend(scale_colour(detail_linear, strength), linear, kIdentity, BlendMode::Add);
}

Result<ImageRecipe> bloom(const ImageRecipe& recipe, const Context& context, float threshold,
                          float sigma, float intensity) {
  const ImageRecipe mask = ZB_TRY(lightness_threshold(recipe, context, threshold));
  // The Stencil blend of the threshold mask with the input keeps only the bright parts that go on
  // to be blurred.
  const ImageRecipe bright = blend(mask, recipe, kIdentity, BlendMode::Stencil);
  const ImageRecipe blurred = ZB_TRY(gaussian_blur(bright, context, sigma));
  // Only the glow is made linear before scaling. It is then added onto the untouched input.
  const ImageRecipe glow = ZB_TRY(convert_to_rgb(blurred, context, PixelEncoding::Linear));
  return blend(scale_colour(glow, intensity), recipe, kIdentity, BlendMode::Add);
}

Result<ImageRecipe> sobel_edge_detection(const ImageRecipe& recipe, const Context& context) {
  const ImageRecipe xyz = ZB_TRY(convert_to_xyz_a(recipe, context));
  // gx uses the horizontal Sobel kernel and gy the vertical one, both applied to each XYZ channel.
  const ImageRecipe gx = ZB_TRY(convolution(xyz, {1, 0, -1, 2, 0, -2, 1, 0, -1}, 3, 3, false));
  const ImageRecipe gy = ZB_TRY(convolution(xyz, {-1, -2, -1, 0, 0, 0, 1, 2, 1}, 3, 3, false));
  // The result is gx² + gy² per channel, and the root below gives the magnitude. For example, gx 3
  // and gy 4 give 5.
  const ImageRecipe sum =
      blend(ZB_TRY(squared(gx)), ZB_TRY(squared(gy)), kIdentity, BlendMode::Add);
  return grayscale(ZB_TRY(square_root(sum)), context);
}

Result<ImageRecipe> emboss(const ImageRecipe& recipe, const Context& context, float angle,
                           float distance, float amount) {
  const ImageRecipe encoded = ZB_TRY(convert_to_rgb(recipe, context, PixelEncoding::Encoded));
  const Bounds2f bounds = encoded.working_space_bounds();
  // Infinite bounds are swapped for a huge finite box, so the shader's clamp gets usable numbers.
  // The crop below still sees the original bounds and is skipped.
  const Bounds2f clamp_box =
      finite_bounds(bounds) ? bounds : Bounds2f{{-1e30f, -1e30f}, {1e30f, 1e30f}};
  // fmax gives 0 for a NaN distance.
  const float d = std::fmax(distance, 0.0f);
  // The offset is (cos angle, sin angle) × d. For example, angle 0 and distance 2 give (2, 0). d
  // is also passed as the effect's reach.
  const ImageRecipe effect = ZB_TRY(spacial_effect_shader(
      encoded, ZB_TRY(effect_bodies::wgsl("emboss")), "",
      {vector2f_input("emboss_offset", std::cos(angle) * d, std::sin(angle) * d),
       float_input("emboss_amount", amount), bounds_input("emboss_bounds", clamp_box)},
      d));
  return cropped_if_finite(effect, context, bounds);
}

Result<ImageRecipe> median(const ImageRecipe& recipe, const Context& context, int32_t kernel_size) {
  // The window side is 2k − 1 and the reach is k − 1. For example, k 3 gives a 5 × 5 window
  // reaching 2 pixels each way. A kernel_size of 0 becomes k 1: a 1 × 1 window with reach 0.
  const int32_t k = std::clamp(kernel_size, 1, 5);
  const Bounds2f bounds = recipe.working_space_bounds();
  const ImageRecipe effect = ZB_TRY(spacial_effect_shader(
      recipe, median_body(2 * k - 1), ZB_TRY(effect_bodies::wgsl("median_helpers")), {},
      static_cast<float>(k - 1)));
  return cropped_if_finite(effect, context, bounds);
}

}  // namespace zanbrel::builders
