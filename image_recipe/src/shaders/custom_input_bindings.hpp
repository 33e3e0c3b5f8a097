// The bindings of a pass's named caller inputs within a render: each input in order through
// `to_binding` (image inputs are rendered on the same render context first), flattened into one
// list, with the helper text and pipeline inputs the effect and freeform passes derive from it.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "image_recipe/src/image_recipe/custom_shader_input.hpp"
#include "image_recipe/src/image_recipe/render_context.hpp"
#include "image_recipe/src/shaders/custom_shader_pipeline_input.hpp"
#include "kit/src/error.hpp"

namespace zanbrel {

// Every input's bindings in input order (an image's texture before its tiles); the first input
// that cannot be bound ends the collection with its error.
Result<std::vector<CustomShaderBinding>> custom_input_bindings(
    RenderContext& render, std::span<const CustomTransformerShaderInput> inputs);

// What a caller-written pass keeps of its inputs: the bindings, the caller's helpers with the
// bindings' extra WGSL (and the colour-array struct when an input is an array), and the
// {name, declaration} pairs of its pipeline key.
struct CollectedShaderInputs {
  std::vector<CustomShaderBinding> bindings;
  std::string helpers;
  std::vector<CustomShaderPipelineInput> pipeline_inputs;
};

Result<CollectedShaderInputs> collect_shader_inputs(
    RenderContext& render, std::span<const CustomTransformerShaderInput> inputs,
    std::string_view helpers);

}  // namespace zanbrel
