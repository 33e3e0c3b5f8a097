// Bindings, source and recording of colour-transformer passes.
#include "image_recipe/src/color_transform/color_transformer_shader.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>

#include "image_recipe/src/shaders/custom_input_bindings.hpp"
#include "image_recipe/src/shaders/custom_shader_binding.hpp"
#include "image_recipe/src/shaders/rgb_curve_buffer.hpp"

namespace zanbrel {
namespace {

using Pass = ColorTransformerPass;
using Bindings = std::vector<CustomShaderBinding>;

// Takes `more` by value and moves its elements, so the source list is consumed.
void append(Bindings& to, Bindings more) {
  std::move(more.begin(), more.end(), std::back_inserter(to));
}

Result<Bindings> rgb_curve_bindings(const Pass::RGBCurve& curve, const gpu::Device& device,
                                    uint32_t n) {
  // `!curve.forward` asks for buffers set up for the inverse direction.
  RgbCurveBuffers buffers = ZB_TRY(make_rgb_curve_buffers(device, curve.red, curve.green,
                                                          curve.blue, curve.alpha, !curve.forward));
  // Binding order: red, blue, green, alpha blocks, then the parameters.
  const std::pair<const char*, const gpu::Buffer*> blocks[] = {{"red", &buffers.red_uniforms},
                                                               {"blue", &buffers.blue_uniforms},
                                                               {"green", &buffers.green_uniforms},
                                                               {"alpha", &buffers.alpha_uniforms}};
  Bindings bindings;
  for (const auto& [channel, buffer] : blocks) {
    // Names match the body text from function_body. For pass 3, red becomes _bc_redUniforms_3 of
    // struct _BcRgbCurveUniforms.
    bindings.push_back(existing_buffer_binding(fmt::format("_bc_{}Uniforms_{}", channel, n),
                                               "_BcRgbCurveUniforms", *buffer));
  }
  // The parameters block comes last, making the five bindings that shader_input_count reports for
  // a curve step.
  bindings.push_back(existing_buffer_binding(fmt::format("_bc_params_{}", n), "_BcRgbCurveParams",
                                             buffers.params));
  return bindings;
}

Result<Bindings> uniform_input(const gpu::Device& device, std::string name,
                               std::string_view wgsl_type, std::string_view label,
                               const CustomTransformerShaderInputType& value) {
  // If the value cannot be turned into bytes, this returns before any buffer is created.
  std::vector<std::byte> bytes = ZB_TRY(custom_input_uniform_bytes(value));
  Bindings bindings;
  bindings.push_back(
      ZB_TRY(owned_uniform_binding(device, std::move(name), wgsl_type, label, bytes)));
  return bindings;
}

Result<Bindings> custom_bindings(const Pass::Custom& custom, RenderContext& render) {
  // Null inputs mean a custom step without inputs, which binds nothing.
  if (!custom.inputs) return Bindings{};
  // Only the concrete input list can be bound. Any other CustomPassInputs kind is reported as an
  // internal error.
  const auto* list = dynamic_cast<const CustomTransformerShaderInputList*>(custom.inputs.get());
  if (!list)
    return internal_error("Inputs of a custom colour step are of a kind that cannot be bound.");
  return custom_input_bindings(render, list->inputs());
}

}  // namespace

// Steps without data (invert, alpha and cube steps) get no bindings. The others name theirs with
// the 1-based pass number used in function_body.
Result<std::vector<CustomShaderBinding>> color_transformer_pass_bindings(
    const ColorTransformerPass& pass, RenderContext& render, uint32_t pass_number) {
  const gpu::Device& device = render.context().device();
  using Input = CustomTransformerShaderInputType;
  if (const auto* linear = pass.get_if<Pass::LinearTransform>()) {
    return uniform_input(device, fmt::format("_bc_transform_{}", pass_number), "mat4x4<f32>",
                         "User Defined Shader Matrix4x4 Input",
                         Input(Input::Matrix4x4{linear->matrix}));
  }
  if (const auto* add = pass.get_if<Pass::ColorAdd>()) {
    return uniform_input(device, fmt::format("_bc_offset_{}", pass_number), "vec4<f32>",
                         "User Defined Shader Vector4f Input", Input(Input::Vector4f{add->offset}));
  }
  if (const auto* curve = pass.get_if<Pass::RGBCurve>())
    return rgb_curve_bindings(*curve, device, pass_number);
  if (const auto* custom = pass.get_if<Pass::Custom>()) return custom_bindings(*custom, render);
  return Bindings{};
}

Result<ColorTransformerShaderParams> make_color_transformer_params(
    std::span<const ColorTransformerPass> passes, std::span<const CustomShaderBinding> bindings,
    bool use_compute, bool input_is_array) {
  ColorTransformerShaderParams params;
  params.transformers = color_transformer_bodies(passes);
  params.helpers = ZB_TRY(color_transformer_helpers(passes));
  // Helper text that the bindings need is added once; an identical entry already among the step
  // helpers is not repeated.
  if (auto extra = collect_extra_wgsl(bindings)) {
    if (std::find(params.helpers.begin(), params.helpers.end(), *extra) == params.helpers.end()) {
      params.helpers.push_back(std::move(*extra));
    }
  }
  // Declarations follow binding order, the same list that custom_bind_group_entries receives.
  for (const CustomShaderBinding& binding : bindings)
    params.declarations.push_back(binding.declaration);
  // The output format is always RGBA16Float, whatever the input format.
  params.pixel = PixelTransformationParams{use_compute, TextureFormat::RGBA16Float};
  params.input_is_array = input_is_array;
  return params;
}

Result<TiledTexture> color_transformer_shader(RenderContext& render, const TiledTexture& input,
                                              std::span<const ColorTransformerPass> passes) {
  // Takes the path from the render context. color_transformer_shader_on_path lets the caller
  // choose it.
  return color_transformer_shader_on_path(render, input, passes, render.use_compute());
}

Result<TiledTexture> color_transformer_shader_on_path(RenderContext& render,
                                                      const TiledTexture& input,
                                                      std::span<const ColorTransformerPass> passes,
                                                      bool use_compute) {
  Bindings bindings;
  // Passes are numbered i + 1 so their names match function_body. Bindings of all steps go into
  // one list in step order.
  for (size_t i = 0; i < passes.size(); ++i) {
    append(bindings, ZB_TRY(color_transformer_pass_bindings(passes[i], render,
                                                            static_cast<uint32_t>(i + 1))));
  }
  // Two or more layers make the input an array texture, and the generated shader is told so
  // through input_is_array.
  const bool input_is_array = input.gpu_texture().layers() >= 2;
  ColorTransformerShaderParams params =
      ZB_TRY(make_color_transformer_params(passes, bindings, use_compute, input_is_array));
  std::vector<AdditionalBindGroup> groups;
  // With no bindings, no additional bind group is passed at all.
  if (!bindings.empty())
    groups.push_back(AdditionalBindGroup{custom_bind_group_entries(bindings, 0), 2});
  return invariant_transformation_on_path(render, input, std::move(groups),
                                          TextureFormat::RGBA16Float, params, use_compute);
}

}  // namespace zanbrel
