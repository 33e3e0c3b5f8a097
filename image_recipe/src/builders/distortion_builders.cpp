/*
 * Each effect fetches its fixed WGSL body, and helpers where it has them, by name. It packs its
 * parameters as named inputs and hands them to point_effect_shader, with a centre and radius, or
 * to spacial_effect_shader, with a reach. Some effects convert first: halftone and film grain to
 * OkLab, vignette to linear RGB, zoom blur to premultiplied linear RGB. Kaleidoscope and halftone
 * crop back to the input's bounds when those are finite. Errors of conversion, template lookup and
 * the shader builders pass through ZB_TRY. Swirl and fisheye reject a non-finite parameter before
 * doing anything else.
 */
#include "image_recipe/src/builders/distortion_builders.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "image_recipe/src/builders/color_space_builders.hpp"
#include "image_recipe/src/builders/effect_bodies.hpp"
#include "image_recipe/src/builders/effect_inputs.hpp"
#include "image_recipe/src/builders/shader_effect_builders.hpp"
#include "kit/src/float_format.hpp"

namespace zanbrel::builders {
namespace {

// Converts the centre to the two-float array form that point_effect_shader takes.
std::array<float, 2> point(Vector2f v) { return {v.x, v.y}; }

// NaN and both infinities fail with InvalidInput, and the message names the parameter.
Result<void> check_finite(std::string_view what, float value) {
  if (std::isfinite(value)) return {};
  return invalid_input(fmt::format("{} must be finite, got {}", what, format_float(value)));
}

}  // namespace

// Worked example: bounds (0, 0)–(4, 3) with centre (2, 1.5) put every corner at hypot(2, 1.5) =
// 2.5, which is returned.
float farthest_corner_distance(const Bounds2f& b, Vector2f center) {
  const std::array<std::array<float, 2>, 4> corners = {
      {{b.min.x, b.min.y}, {b.max.x, b.min.y}, {b.max.x, b.max.y}, {b.min.x, b.max.y}}};
  float farthest = 0.0f;
  for (const auto& [x, y] : corners) {
    const float d = std::hypot(x - center.x, y - center.y);
    // A NaN coordinate or centre gives a NaN distance. Skipping it keeps one bad corner from
    // turning the whole result into NaN.
    if (!std::isnan(d)) farthest = std::max(farthest, d);
  }
  return farthest;
}

Result<ImageRecipe> kaleidoscope(const ImageRecipe& recipe, const Context& context, float segments,
                                 float rotation, float warp, float warp_frequency) {
  const Bounds2f bounds = recipe.working_space_bounds();
  // For bounds running from −inf to inf, each sum is NaN, so the centre is NaN.
  const Vector2f center{(bounds.min.x + bounds.max.x) * 0.5f, (bounds.min.y + bounds.max.y) * 0.5f};
  const ImageRecipe effect = ZB_TRY(point_effect_shader(
      recipe, ZB_TRY(effect_bodies::wgsl("kaleidoscope")),
      ZB_TRY(effect_bodies::wgsl("kaleidoscope_helpers")), point(center),
      {float_input("rotation", rotation), float_input("segments", std::fmax(segments, 1.0f)),
       float_input("warp", warp), float_input("warp_frequency", warp_frequency),
       bounds_input("image_bounds", bounds)},
      farthest_corner_distance(bounds, center)));
  return cropped_if_finite(effect, context, bounds);
}

Result<ImageRecipe> swirl(const ImageRecipe& recipe, Vector2f center, float radius, float amount) {
  ZB_TRY_VOID(check_finite("swirl amount", amount));
  // Only the amount is checked. The fmax floor turns a NaN, zero or negative radius into 0.0001.
  return point_effect_shader(recipe, ZB_TRY(effect_bodies::wgsl("swirl")), "", point(center),
                             {float_input("swirl_amount", amount)}, std::fmax(radius, 0.0001f));
}

Result<ImageRecipe> fisheye(const ImageRecipe& recipe, Vector2f center, float radius,
                            float strength) {
  ZB_TRY_VOID(check_finite("fisheye strength", strength));
  // Worked examples: strength 0.5 gives 0.775 radians, strength 3 clamps to 1 and gives 1.55, and
  // strength 0 clamps to 0.0001 and gives 0.000155.
  const float theta_max = std::clamp(strength, 0.0001f, 1.0f) * 1.55f;
  return point_effect_shader(recipe, ZB_TRY(effect_bodies::wgsl("fisheye")), "", point(center),
                             {float_input("fisheye_theta_max", theta_max)},
                             std::fmax(radius, 0.0001f));
}

Result<ImageRecipe> liquify(const ImageRecipe& recipe, float amplitude, float frequency) {
  // The reach is |amplitude|, so a negative amplitude such as −3 still reaches 3.
  return spacial_effect_shader(
      recipe, ZB_TRY(effect_bodies::wgsl("liquify")), "",
      {float_input("amplitude", amplitude), float_input("frequency", frequency)},
      std::fabs(amplitude));
}

// The reach uses the raised size: a pixel_size of 0 or −4 gives a reach of 1.
Result<ImageRecipe> pixelate(const ImageRecipe& recipe, int32_t pixel_size) {
  // The shader raises sizes below 1 to 1 itself; the input carries the value as given.
  return spacial_effect_shader(recipe, ZB_TRY(effect_bodies::wgsl("pixelate")), "",
                               {int_input("pixel_size", pixel_size),
                                bounds_input("image_bounds", recipe.working_space_bounds())},
                               static_cast<float>(std::max(pixel_size, 1)));
}

Result<ImageRecipe> halftone(const ImageRecipe& recipe, const Context& context, int32_t pixel_size,
                             const ProfiledColor& foreground_color,
                             const ProfiledColor& background_color) {
  const Bounds2f bounds = recipe.working_space_bounds();
  const ColorRepresentation oklab = ColorRepresentation::oklaba();
  using InputType = CustomTransformerShaderInputType;
  // The colours are converted into the same oklaba representation the recipe is converted to
  // below, so the shader compares values of one kind.
  InputType foreground = ZB_TRY(InputType::vector4f_for_profiled_color(oklab, foreground_color));
  InputType background = ZB_TRY(InputType::vector4f_for_profiled_color(oklab, background_color));
  const ImageRecipe converted = ZB_TRY(convert_to_color_representation(recipe, context, oklab));
  // Unlike pixelate, the raised size is also what the shader input receives.
  const int32_t size = std::max(pixel_size, 1);
  const ImageRecipe effect = ZB_TRY(
      spacial_effect_shader(converted, ZB_TRY(effect_bodies::wgsl("halftone")), "",
                            {int_input("pixel_size", size), bounds_input("image_bounds", bounds),
                             effect_input("foreground_color", std::move(foreground)),
                             effect_input("background_color", std::move(background))},
                            static_cast<float>(size)));
  return cropped_if_finite(effect, context, bounds);
}

Result<ImageRecipe> scanlines(const ImageRecipe& recipe, float size, float beam_power,
                              float line_offset, float intensity) {
  // The reach passed is 0, as for film_grain below.
  return spacial_effect_shader(
      recipe, ZB_TRY(effect_bodies::wgsl("scanlines")), "",
      {float_input("size", size), float_input("beam_power", beam_power),
       float_input("line_offset", line_offset), float_input("intensity", intensity)},
      0.0f);
}

Result<ImageRecipe> film_grain(const ImageRecipe& recipe, const Context& context,
                               float grain_strength, float fine_grain_frequency, float fine_weight,
                               float medium_grain_frequency, float medium_weight,
                               float high_grain_frequency, float high_weight) {
  // Two vectors rather than seven floats: every input takes one of the stage's uniform buffers.
  std::vector<CustomTransformerShaderInput> inputs;
  // Layout: x, y and z hold the fine, medium and high frequencies, and w holds the strength. The
  // weights vector uses the same order, with w left at 0.
  inputs.push_back(vector4f_input("grain_params", {fine_grain_frequency, medium_grain_frequency,
                                                   high_grain_frequency, grain_strength}));
  inputs.push_back(
      vector4f_input("grain_weights", {fine_weight, medium_weight, high_weight, 0.0f}));
  // The bounds come from the recipe as given, before the OkLab conversion.
  inputs.push_back(bounds_input("image_bounds", recipe.working_space_bounds()));
  // The inputs are built before the conversion, so a conversion error is returned only after they
  // exist.
  const ImageRecipe converted = ZB_TRY(convert_to_oklab_a(recipe, context));
  return spacial_effect_shader(converted, ZB_TRY(effect_bodies::wgsl("film_grain")),
                               ZB_TRY(effect_bodies::wgsl("film_grain_helpers")), std::move(inputs),
                               0.0f);
}

Result<ImageRecipe> vignette(const ImageRecipe& recipe, const Context& context, Vector2f center,
                             float radius_x, float radius_y, float softness, float strength) {
  // The radius reaches the farthest corner, so the point effect covers the whole input whatever
  // the ellipse radii are. It is measured on the recipe before conversion.
  const float radius = farthest_corner_distance(recipe.working_space_bounds(), center);
  const ImageRecipe linear = ZB_TRY(convert_to_rgb(recipe, context, PixelEncoding::Linear));
  return point_effect_shader(linear, ZB_TRY(effect_bodies::wgsl("vignette")), "", point(center),
                             {float_input("radius_x", radius_x), float_input("radius_y", radius_y),
                              float_input("softness", softness), float_input("strength", strength)},
                             radius);
}

Result<ImageRecipe> zoom_blur(const ImageRecipe& recipe, const Context& context, Vector2f center,
                              float strength, float falloff, float effect_radius) {
  // In premultiplied values, averaging the samples weights each colour by its alpha.
  const ImageRecipe linear =
      ZB_TRY(convert_to_rgb(recipe, context, PixelEncoding::PremultipliedAlpha));
  // effect_radius is passed as given, with no floor, unlike swirl and fisheye.
  return point_effect_shader(linear, ZB_TRY(effect_bodies::wgsl("zoom_blur")), "", point(center),
                             {float_input("strength", strength), float_input("falloff", falloff)},
                             effect_radius);
}

}  // namespace zanbrel::builders
