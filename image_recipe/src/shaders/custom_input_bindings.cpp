// Collecting the bindings of caller inputs within a render.
#include "image_recipe/src/shaders/custom_input_bindings.hpp"

#include <algorithm>
#include <iterator>
#include <memory>
#include <optional>

#include "image_recipe/src/image_recipe/image_recipe.hpp"
#include "image_recipe/src/shaders/custom_shader_binding.hpp"

namespace zanbrel {

Result<std::vector<CustomShaderBinding>> custom_input_bindings(
    RenderContext& render, std::span<const CustomTransformerShaderInput> inputs) {
  // Captures render by reference, so image inputs are executed on this same render context. The
  // callable is used only inside this call.
  ImageInputRenderer render_image = [&render](const std::shared_ptr<const ImageRecipe>& recipe) {
    return recipe->execute_to_tiled_texture(render);
  };
  std::vector<CustomShaderBinding> bindings;
  for (const CustomTransformerShaderInput& input : inputs) {
    // The first input that fails returns its error, and the bindings gathered so far are dropped.
    std::vector<CustomShaderBinding> more =
        ZB_TRY(input.to_binding(render.context().device(), render_image));
    // Each input's bindings are moved onto the end, which keeps input order.
    std::move(more.begin(), more.end(), std::back_inserter(bindings));
  }
  return bindings;
}

Result<CollectedShaderInputs> collect_shader_inputs(
    RenderContext& render, std::span<const CustomTransformerShaderInput> inputs,
    std::string_view helpers) {
  CollectedShaderInputs collected;
  collected.bindings = ZB_TRY(custom_input_bindings(render, inputs));
  // True when any input is a Vector4fArray, which makes the helpers include the colour-array
  // struct.
  const bool needs_array =
      std::any_of(inputs.begin(), inputs.end(), [](const CustomTransformerShaderInput& input) {
        return input.input_type().get_if<CustomTransformerShaderInputType::Vector4fArray>();
      });
  collected.helpers = helpers_with_binding_wgsl(helpers, collected.bindings, needs_array);
  // Both the helpers and the pipeline inputs are derived only after every binding has been
  // collected.
  collected.pipeline_inputs = pipeline_inputs(collected.bindings);
  return collected;
}

}  // namespace zanbrel
