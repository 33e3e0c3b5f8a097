/*
 * Both builders bring their colours and the image into OkLab before one colour step compares them,
 * so the colours and the pixels meet in the same terms. Colours are converted first, in the order
 * given, and the image after them. A colour's error therefore comes before the image's.
 */
#include "image_recipe/src/builders/palette_builders.hpp"

#include <fmt/format.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "image_recipe/src/builders/color_space_builders.hpp"
#include "image_recipe/src/builders/color_step_builders.hpp"
#include "image_recipe/src/builders/effect_inputs.hpp"
#include "image_recipe/src/source/shader_template_set.hpp"

namespace zanbrel::builders {

Result<ImageRecipe> palette_reduction(const ImageRecipe& recipe, const Context& context,
                                      std::span<const ProfiledColor> palette) {
  // An empty palette has no nearest colour to give a pixel. A palette larger than the shader's
  // array builds; binding it for the render refuses it.
  if (palette.empty()) return invalid_input("palette must hold at least one colour");
  // Each colour becomes (L, a, b, 1): its converted alpha is dropped and the fourth slot is
  // filled, so the array stays a list of four-float vectors.
  std::vector<std::array<float, 4>> values;
  values.reserve(palette.size());
  for (const ProfiledColor& colour : palette) {
    const ProfiledColor oklab = ZB_TRY(colour.convert_to_oklab_a(context));
    const auto& c = oklab.components();
    values.push_back({c[0], c[1], c[2], 1.0f});
  }
  // The image is converted only after every palette colour has converted.
  const ImageRecipe converted = ZB_TRY(convert_to_oklab_a(recipe, context));
  // The body and helpers come from the shader template set by piece name. Either lookup can fail
  // here, and that happens after all the conversions.
  return color_transformer_shader(
      converted, ZB_TRY(render_shader_piece("palette_reduction.wgsl", "body")),
      ZB_TRY(render_shader_piece("palette_reduction.wgsl", "helpers")),
      {effect_input("palette",
                    CustomTransformerShaderInputType::Vector4fArray{std::move(values)})});
}

Result<ImageRecipe> duotone(const ImageRecipe& recipe, const Context& context,
                            const ProfiledColor& color_1, const ProfiledColor& color_2,
                            float threshold) {
  // Both colours and the image go to this one representation, so `threshold` is compared with the
  // image's first channel, L, in OkLab.
  const ColorRepresentation oklab = ColorRepresentation::oklaba();
  const ProfiledColor first = ZB_TRY(color_1.convert_to_color_representation(context, oklab));
  const ProfiledColor second = ZB_TRY(color_2.convert_to_color_representation(context, oklab));
  const ImageRecipe converted = ZB_TRY(convert_to_color_representation(recipe, context, oklab));
  // Each branch returns a colour input whole, so the pixel's own alpha is replaced by that
  // colour's alpha.
  return color_transformer_shader(
      converted, "if (input.r < threshold) { return color_1; } else { return color_2; }", "",
      {vector4f_input("color_1", first.components()),
       vector4f_input("color_2", second.components()), float_input("threshold", threshold)});
}

}  // namespace zanbrel::builders
