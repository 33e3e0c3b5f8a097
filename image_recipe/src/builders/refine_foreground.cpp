#include "image_recipe/src/builders/refine_foreground.hpp"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "image_recipe/src/builders/blur_builders.hpp"
#include "image_recipe/src/builders/color_space_builders.hpp"
#include "image_recipe/src/builders/effect_inputs.hpp"
#include "image_recipe/src/builders/shader_effect_builders.hpp"
#include "image_recipe/src/shaders/neighbourhood_limits.hpp"

namespace zanbrel::builders {
namespace {

// rf_quotient: the average colour of a matte-weighted blur (weight in alpha). rf_estimate: the
// foreground f that, with the background b, explains the image at coverage alpha; never below 0
// and never above 1 unless the image itself is.
constexpr std::string_view kHelpers = R"(fn rf_quotient(blurred: vec4<f32>) -> vec3<f32> {
    return blurred.rgb / (blurred.a + 1e-5);
}

fn rf_estimate(image: vec3<f32>, alpha: f32, fg_blur: vec4<f32>, bg_blur: vec4<f32>) -> vec3<f32> {
    let f = rf_quotient(fg_blur);
    let b = rf_quotient(bg_blur);
    let estimate = f + alpha * (image - alpha * f - (1.0 - alpha) * b);
    return clamp(estimate, vec3<f32>(0.0, 0.0, 0.0), max(vec3<f32>(1.0, 1.0, 1.0), image));
})";

constexpr std::string_view kForegroundWeighted = R"(let c = sample(position);
let a = sampleMatte(position).a;
return vec4<f32>(c.rgb * a, a);)";

constexpr std::string_view kBackgroundWeighted = R"(let c = sample(position);
let a = sampleMatte(position).a;
return vec4<f32>(c.rgb * (1.0 - a), 1.0 - a);)";

constexpr std::string_view kCoarse = R"(let c = sample(position);
let a = sampleMatte(position).a;
return vec4<f32>(rf_estimate(c.rgb, a, sampleFgBlur(position), sampleBgBlur(position)), 1.0);)";

constexpr std::string_view kCoarseForegroundWeighted = R"(let a = sampleMatte(position).a;
let f = sampleCoarse(position).rgb;
return vec4<f32>(f * a, a);)";

constexpr std::string_view kCoarseBackgroundWeighted = R"(let a = sampleMatte(position).a;
let b = rf_quotient(sampleBgBlur(position));
return vec4<f32>(b * (1.0 - a), 1.0 - a);)";

constexpr std::string_view kResult = R"(let c = sample(position);
let a = sampleMatte(position).a;
return vec4<f32>(rf_estimate(c.rgb, a, sampleFgBlur(position), sampleBgBlur(position)), a * c.a);)";

// Every step reads only its own position: no displacement.
Result<ImageRecipe> step(const ImageRecipe& image, std::string_view body,
                         std::vector<CustomTransformerShaderInput> inputs) {
  return spacial_effect_shader(image, std::string(body), std::string(kHelpers), std::move(inputs),
                               0.0f);
}

}  // namespace

namespace refine_foreground_detail {

Result<ImageRecipe> raw_box_blur(const ImageRecipe& recipe, int32_t radius) {
  const uint64_t n = window_side(radius);
  const std::vector<float> weights(n, 1.0f / static_cast<float>(n));
  const ImageRecipe horizontal =
      ZB_TRY(convolution(recipe, weights, static_cast<int32_t>(n), 1, true));
  return convolution(horizontal, weights, 1, static_cast<int32_t>(n), true);
}

}  // namespace refine_foreground_detail

Result<ImageRecipe> refine_foreground(const ImageRecipe& image, const Context& context,
                                      const ImageRecipe& matte) {
  using refine_foreground_detail::raw_box_blur;
  const ImageRecipe linear = ZB_TRY(convert_to_rgb(image, context, PixelEncoding::Linear));
  const auto matte_input = [&] { return image_input("matte", matte); };

  const ImageRecipe fg_weighted = ZB_TRY(step(linear, kForegroundWeighted, {matte_input()}));
  const ImageRecipe bg_weighted = ZB_TRY(step(linear, kBackgroundWeighted, {matte_input()}));
  const ImageRecipe fg_blur = ZB_TRY(raw_box_blur(fg_weighted, 45));
  const ImageRecipe bg_blur = ZB_TRY(raw_box_blur(bg_weighted, 45));
  const ImageRecipe coarse =
      ZB_TRY(step(linear, kCoarse,
                  {matte_input(), image_input("fgBlur", fg_blur), image_input("bgBlur", bg_blur)}));

  const ImageRecipe fg_fine_weighted = ZB_TRY(
      step(linear, kCoarseForegroundWeighted, {matte_input(), image_input("coarse", coarse)}));
  const ImageRecipe bg_fine_weighted = ZB_TRY(
      step(linear, kCoarseBackgroundWeighted, {matte_input(), image_input("bgBlur", bg_blur)}));
  const ImageRecipe fg_fine_blur = ZB_TRY(raw_box_blur(fg_fine_weighted, 3));
  const ImageRecipe bg_fine_blur = ZB_TRY(raw_box_blur(bg_fine_weighted, 3));
  return step(
      linear, kResult,
      {matte_input(), image_input("fgBlur", fg_fine_blur), image_input("bgBlur", bg_fine_blur)});
}

}  // namespace zanbrel::builders
