/*
 * Estimates the foreground colour in nine recipe steps over the image in linear RGB. First the
 * foreground-weighted and background-weighted colours are blurred wide (radius 45) and combined
 * into a coarse estimate. Then two new weightings, one reading the coarse estimate and one reading
 * the wide background blur, are blurred narrow (radius 3). The result step mixes these narrow
 * blurs with the matte.
 */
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
#include "image_recipe/src/source/shader_template_set.hpp"

namespace zanbrel::builders {
namespace {

// Every step reads only its own position: no displacement.
Result<ImageRecipe> step(const ImageRecipe& image, std::string_view name,
                         std::vector<CustomTransformerShaderInput> inputs) {
  // Every step uses its own body piece but the same "helpers" piece. A displacement of 0 passes
  // check_reach and limits the step to its own position.
  std::string body = ZB_TRY(render_shader_piece("refine_foreground.wgsl", name));
  std::string helpers = ZB_TRY(render_shader_piece("refine_foreground.wgsl", "helpers"));
  return spacial_effect_shader(image, std::move(body), std::move(helpers), std::move(inputs), 0.0f);
}

}  // namespace

namespace refine_foreground_detail {

Result<ImageRecipe> raw_box_blur(const ImageRecipe& recipe, int32_t radius) {
  // Tap count n comes from window_side. The filter is n x 1 then 1 x n over that result: for
  // radius 45 that is 2 x 91 = 182 taps a pixel instead of 91 x 91 = 8281.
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
  // Every step reads this linear image, so the mix equation is solved on linear values.
  const ImageRecipe linear = ZB_TRY(convert_to_rgb(image, context, PixelEncoding::Linear));
  // A lambda builds a fresh matte input for each step's inputs vector.
  const auto matte_input = [&] { return image_input("matte", matte); };

  const ImageRecipe fg_weighted = ZB_TRY(step(linear, "foreground_weighted", {matte_input()}));
  const ImageRecipe bg_weighted = ZB_TRY(step(linear, "background_weighted", {matte_input()}));
  const ImageRecipe fg_blur = ZB_TRY(raw_box_blur(fg_weighted, 45));
  const ImageRecipe bg_blur = ZB_TRY(raw_box_blur(bg_weighted, 45));
  const ImageRecipe coarse =
      ZB_TRY(step(linear, "coarse",
                  {matte_input(), image_input("fgBlur", fg_blur), image_input("bgBlur", bg_blur)}));

  const ImageRecipe fg_fine_weighted = ZB_TRY(
      step(linear, "coarse_foreground_weighted", {matte_input(), image_input("coarse", coarse)}));
  // The fine background weighting reads the wide background blur again, while the fine foreground
  // weighting reads `coarse`.
  const ImageRecipe bg_fine_weighted = ZB_TRY(
      step(linear, "coarse_background_weighted", {matte_input(), image_input("bgBlur", bg_blur)}));
  const ImageRecipe fg_fine_blur = ZB_TRY(raw_box_blur(fg_fine_weighted, 3));
  const ImageRecipe bg_fine_blur = ZB_TRY(raw_box_blur(bg_fine_weighted, 3));
  // The final step receives only the narrow blurs as fgBlur and bgBlur.
  return step(
      linear, "result",
      {matte_input(), image_input("fgBlur", fg_fine_blur), image_input("bgBlur", bg_fine_blur)});
}

}  // namespace zanbrel::builders
