/*
 * Lets the fixed effects build named shader inputs without handling a Result. Each typed helper
 * builds the matching InputType variant and passes it to effect_input, which ends the process when
 * CustomTransformerShaderInput::create refuses. The file also holds the finiteness test and the
 * conditional crop that the effect builders end with.
 */
#include "image_recipe/src/builders/effect_inputs.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "image_recipe/src/builders/geometry_builders.hpp"

namespace zanbrel::builders {
namespace {

using InputType = CustomTransformerShaderInputType;

}  // namespace

CustomTransformerShaderInput effect_input(std::string name, InputType type) {
  auto made = CustomTransformerShaderInput::create(std::move(name), std::move(type));
  // On refusal, the message goes to stderr and the process aborts; no error reaches the caller. A
  // name that comes from outside must therefore never be passed here.
  if (!made) {
    // Only the builders' constant names come here; a bad one is a programming error.
    std::fprintf(stderr, "effect input refused: %s\n", made.error().message().c_str());
    std::abort();
  }
  // The input is moved out of the successful result rather than copied.
  return std::move(*made);
}

CustomTransformerShaderInput float_input(std::string name, float value) {
  return effect_input(std::move(name), InputType::Float{value});
}

CustomTransformerShaderInput int_input(std::string name, int32_t value) {
  return effect_input(std::move(name), InputType::Int{value});
}

CustomTransformerShaderInput vector2f_input(std::string name, float x, float y) {
  return effect_input(std::move(name), InputType::Vector2f{x, y});
}

CustomTransformerShaderInput bounds_input(std::string name, const Bounds2f& bounds) {
  return effect_input(std::move(name), InputType::Bounds2f{bounds});
}

CustomTransformerShaderInput vector4f_input(std::string name, std::array<float, 4> value) {
  return effect_input(std::move(name), InputType::Vector4f{value});
}

CustomTransformerShaderInput image_input(std::string name, const ImageRecipe& recipe) {
  return effect_input(std::move(name), InputType::image(recipe));
}

// Any NaN or infinity in any of the four numbers gives false.
bool finite_bounds(const Bounds2f& b) {
  return std::isfinite(b.min.x) && std::isfinite(b.min.y) && std::isfinite(b.max.x) &&
         std::isfinite(b.max.y);
}

Result<ImageRecipe> cropped_if_finite(const ImageRecipe& effect, const Context& context,
                                      const Bounds2f& bounds) {
  // For example, a min.x of −inf returns the effect uncropped, because a crop needs a finite
  // rectangle.
  if (!finite_bounds(bounds)) return effect;
  return cropped(effect, context, bounds);
}

}  // namespace zanbrel::builders
