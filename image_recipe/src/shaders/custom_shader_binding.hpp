// What passes make of the bindings of named shader inputs: the {name, declaration} pairs kept in
// pipeline parameters and handed to templates, bind-group entries numbered from a pass's first
// binding, the helper text of effect passes, and bindings over GPU data a pass owns itself.
// The bindings of caller inputs come from CustomTransformerShaderInput::to_binding.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gpu/src/buffer.hpp"
#include "gpu/src/device.hpp"
#include "gpu/src/pipeline.hpp"
#include "image_recipe/src/image_recipe/custom_shader_input.hpp"
#include "image_recipe/src/shaders/custom_shader_pipeline_input.hpp"
#include "kit/src/error.hpp"

namespace zanbrel {

// Name and declaration of every binding, in order.
std::vector<CustomShaderPipelineInput> pipeline_inputs(
    std::span<const CustomShaderBinding> bindings);

// Entry i binds binding i's resource (a whole buffer, or the view) at number first_binding + i.
std::vector<gpu::BindGroupEntry> custom_bind_group_entries(
    std::span<const CustomShaderBinding> bindings, uint32_t first_binding);

// Caller helpers, then a line feed and the bindings' extra WGSL when there is any, then the
// array struct when `needs_vector4f_array`: the helper text of the effect passes.
std::string helpers_with_binding_wgsl(std::string_view helpers,
                                      std::span<const CustomShaderBinding> bindings,
                                      bool needs_vector4f_array);

// "var<uniform> {name}: {wgsl_type}" over a new uniform buffer labelled `label` holding
// `contents`, zero-padded to a multiple of 16 bytes.
Result<CustomShaderBinding> owned_uniform_binding(const gpu::Device& device, std::string name,
                                                  std::string_view wgsl_type,
                                                  std::string_view label,
                                                  std::span<const std::byte> contents);

// "var<uniform> {name}: {wgsl_type}" over an existing buffer, registered once more.
CustomShaderBinding existing_buffer_binding(std::string name, std::string_view wgsl_type,
                                            const gpu::Buffer& buffer);

}  // namespace zanbrel
