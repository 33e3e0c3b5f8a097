// Parameters, sources and group 3 of the point-effect and spacial-displacement passes.
#include "image_recipe/src/shaders/effect_shader_passes.hpp"

#include <utility>
#include <vector>

#include "image_recipe/src/gpu_buffer.hpp"
#include "image_recipe/src/shaders/custom_input_bindings.hpp"
#include "image_recipe/src/shaders/custom_shader_binding.hpp"
#include "image_recipe/src/shaders/validation.hpp"
#include "image_recipe/src/shaders/variant_transformation.hpp"
#include "image_recipe/src/source/shader_template_set.hpp"

namespace zanbrel {
namespace {

// Both effect passes render their own template from the same context values and then validate the
// WGSL on the device. A caller body that does not compile therefore returns an error here instead
// of a WGSL string.
Result<std::string> effect_source(const gpu::Device& device, const EffectShaderParams& params,
                                  std::string_view template_name) {
  TemplateContext context;
  params.pixel.add_to_template_context(context);
  context.set("transform_content", params.transform_content);
  context.set("helper_content", params.helper_content);
  context.set("pipeline_inputs", pipeline_inputs_value(params.pipeline_inputs));
  context.set("input_is_array", params.input_is_array);
  std::string wgsl = ZB_TRY(render_shader_template(template_name, context));
  ZB_TRY_VOID(validate_shader(device, wgsl));
  return wgsl;
}

// Key and source together, as the runner asks for them.
template <class Params, auto Source>
struct RunnerParams final : ShaderSourceParams {
  // Holds a reference, not a copy, so the parameters must outlive this object. The locals in the
  // pass functions do, for the length of their variant_transformation call.
  const Params& params;
  explicit RunnerParams(const Params& p) : params(p) {}
  std::string pipeline_cache_key() const override { return params.pipeline_cache_key(); }
  Result<std::string> shader_source(const gpu::Device& device) const override {
    // Source is a function fixed at compile time, so this one template serves both passes.
    return Source(device, params);
  }
};

template <class Params>
Params effect_params(RenderContext& render, const TiledTexture& input,
                     std::string_view function_body, CollectedShaderInputs& collected) {
  Params params;
  params.transform_content = std::string(function_body);
  params.helper_content = std::move(collected.helpers);
  params.pipeline_inputs = std::move(collected.pipeline_inputs);
  params.pixel = PixelTransformationParams{render.use_compute(), TextureFormat::RGBA16Float};
  // Two or more layers select the template's array-input path.
  params.input_is_array = input.gpu_texture().layers() >= 2;
  return params;
}

Result<TrackedBuffer> float_uniform(const gpu::Device& device, std::string_view label,
                                    std::span<const float> values) {
  // The floats' raw bytes, in host order, go straight into the buffer.
  return gpu_buffer::create_uniform_buffer(device, label, std::as_bytes(values));
}

}  // namespace

Result<std::string> point_effect_shader_source(const gpu::Device& device,
                                               const PointEffectShaderParams& params) {
  return effect_source(device, params, "point_effect_shader.wgsl");
}

Result<std::string> spacial_displacement_shader_source(
    const gpu::Device& device, const SpacialDisplacementShaderParams& params) {
  return effect_source(device, params, "custom_transformer_shader/variant.wgsl");
}

Result<TiledTexture> point_effect_shader(RenderContext& render, const TiledTexture& input,
                                         std::string_view function_body, std::string_view helpers,
                                         std::array<float, 2> effect_center_point,
                                         float effect_radius,
                                         std::span<const CustomTransformerShaderInput> inputs,
                                         const Transform2& transform,
                                         const Bounds2f& screen_bounds) {
  // Image inputs are rendered during collection, before any buffer of this pass is created.
  CollectedShaderInputs collected = ZB_TRY(collect_shader_inputs(render, inputs, helpers));
  const auto params =
      effect_params<PointEffectShaderParams>(render, input, function_body, collected);
  const gpu::Device& device = render.context().device();
  const TrackedBuffer center =
      ZB_TRY(float_uniform(device, "Point Effect Shader Center Buffer", effect_center_point));
  // A one-element array, so the radius can be passed as a span.
  const float radius[] = {effect_radius};
  const TrackedBuffer radius_buffer =
      ZB_TRY(float_uniform(device, "Point Effect Shader Radius Buffer", radius));
  // Bindings 0 and 1 hold the centre and the radius, so caller bindings are numbered from 2.
  std::vector<gpu::BindGroupEntry> entries = {{0, gpu::BufferBinding{center.buffer()}},
                                              {1, gpu::BufferBinding{radius_buffer.buffer()}}};
  for (gpu::BindGroupEntry& entry : custom_bind_group_entries(collected.bindings, 2))
    entries.push_back(std::move(entry));
  std::vector<AdditionalBindGroup> groups;
  // All entries go into bind group 3.
  groups.push_back({std::move(entries), 3});
  // The runner reads params through the reference in RunnerParams during this call, while params
  // is still alive.
  return variant_transformation(
      render, input, transform, screen_bounds, std::move(groups), TextureFormat::RGBA16Float,
      RunnerParams<PointEffectShaderParams, point_effect_shader_source>(params));
}

Result<TiledTexture> spacial_displacement_shader(
    RenderContext& render, const TiledTexture& input, std::string_view function_body,
    std::string_view helpers, std::span<const CustomTransformerShaderInput> inputs,
    const Transform2& transform, const Bounds2f& screen_bounds) {
  CollectedShaderInputs collected = ZB_TRY(collect_shader_inputs(render, inputs, helpers));
  const auto params =
      effect_params<SpacialDisplacementShaderParams>(render, input, function_body, collected);
  std::vector<AdditionalBindGroup> groups;
  // With no fixed uniforms, caller bindings start at number 0 of group 3.
  groups.push_back({custom_bind_group_entries(collected.bindings, 0), 3});
  return variant_transformation(
      render, input, transform, screen_bounds, std::move(groups), TextureFormat::RGBA16Float,
      RunnerParams<SpacialDisplacementShaderParams, spacial_displacement_shader_source>(params));
}

}  // namespace zanbrel
