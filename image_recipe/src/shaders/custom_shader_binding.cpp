// Declarations, bind-group entries and helper text from custom bindings.
#include "image_recipe/src/shaders/custom_shader_binding.hpp"

#include <fmt/format.h>

#include <type_traits>

#include "image_recipe/src/gpu_buffer.hpp"
#include "image_recipe/src/shaders/vector4f_array_wgsl.hpp"

namespace zanbrel {

std::vector<CustomShaderPipelineInput> pipeline_inputs(
    std::span<const CustomShaderBinding> bindings) {
  std::vector<CustomShaderPipelineInput> inputs;
  inputs.reserve(bindings.size());
  // Copies only the name and declaration; the resource stays with the binding.
  for (const CustomShaderBinding& binding : bindings)
    inputs.push_back({binding.name, binding.declaration});
  return inputs;
}

std::vector<gpu::BindGroupEntry> custom_bind_group_entries(
    std::span<const CustomShaderBinding> bindings, uint32_t first_binding) {
  std::vector<gpu::BindGroupEntry> entries;
  entries.reserve(bindings.size());
  // Numbers run consecutively: a first_binding of 2 with three bindings gives 2, 3 and 4.
  uint32_t number = first_binding;
  for (const CustomShaderBinding& binding : bindings) {
    std::visit(
        [&](const auto& resource) {
          // A TrackedBuffer is bound whole through its buffer. Any other resource alternative goes
          // into the entry unchanged.
          if constexpr (std::is_same_v<std::decay_t<decltype(resource)>, TrackedBuffer>) {
            entries.push_back({number, gpu::BufferBinding{resource.buffer()}});
          } else {
            entries.push_back({number, resource});
          }
        },
        binding.resource);
    ++number;
  }
  return entries;
}

std::string helpers_with_binding_wgsl(std::string_view helpers,
                                      std::span<const CustomShaderBinding> bindings,
                                      bool needs_vector4f_array) {
  std::string text(helpers);
  // When collect_extra_wgsl returns no text, nothing is added, not even the line feed.
  if (auto extra = collect_extra_wgsl(bindings)) {
    text += '\n';
    text += *extra;
  }
  // The struct text always comes last, after any binding WGSL.
  if (needs_vector4f_array) {
    text += '\n';
    text += vector4f_array_wgsl();
  }
  return text;
}

Result<CustomShaderBinding> owned_uniform_binding(const gpu::Device& device, std::string name,
                                                  std::string_view wgsl_type,
                                                  std::string_view label,
                                                  std::span<const std::byte> contents) {
  // A failed buffer creation returns before any declaration is built.
  TrackedBuffer buffer = ZB_TRY(gpu_buffer::create_uniform_buffer(device, label, contents));
  // name is read here before it is moved into the binding below.
  std::string declaration = fmt::format("var<uniform> {}: {}", name, wgsl_type);
  return CustomShaderBinding{std::move(name), std::move(declaration), std::nullopt,
                             std::move(buffer)};
}

CustomShaderBinding existing_buffer_binding(std::string name, std::string_view wgsl_type,
                                            const gpu::Buffer& buffer) {
  std::string declaration = fmt::format("var<uniform> {}: {}", name, wgsl_type);
  // The existing buffer is registered through ZB_TRACKED_BUFFER under a fixed label, with the same
  // declaration form as owned_uniform_binding.
  return CustomShaderBinding{
      std::move(name), std::move(declaration), std::nullopt,
      ZB_TRACKED_BUFFER(buffer, "User Defined Shader Buffer Input (pre-existing)")};
}

}  // namespace zanbrel
