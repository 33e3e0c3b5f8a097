// Pipelines and recorded work of the orientation pass.
#include "image_recipe/src/shaders/modify_orientation_pass.hpp"

#include <array>
#include <cmath>
#include <memory>
#include <optional>

#include "image_recipe/src/gpu_buffer.hpp"
#include "image_recipe/src/shaders/invariant_transformation.hpp"
#include "image_recipe/src/source/shader_template_set.hpp"
#include "image_recipe/src/texture/texture_bounds.hpp"
#include "kit/src/generated/error_variants.hpp"
#include "kit/src/gpu_error.hpp"

namespace zanbrel {
namespace {

// Gets no vertex buffers; the colour target takes the output format, so each format, change and
// variant in the params gives its own cached pipeline.
Result<gpu::RenderPipeline> build_render_pipeline(const gpu::Device& device,
                                                  const ModifyOrientationShaderParams& params) {
  std::string wgsl = ZB_TRY(modify_orientation_source(params));
  auto module = device.create_shader_module({}, wgsl);
  if (!module) return fail(module.error());
  gpu::RenderPipelineDesc desc;
  desc.label = "modify orientation pipeline";
  desc.vertex_module = std::move(*module);
  desc.targets.push_back(gpu::ColorTarget{gpu_format(params.output_texture_format), std::nullopt,
                                          gpu::color_write_all});
  auto pipeline = device.create_render_pipeline(desc);
  if (!pipeline) return fail(pipeline.error());
  return std::move(*pipeline);
}

// The compute variant of the same template source, run through the "compute" entry point.
Result<gpu::ComputePipeline> build_compute_pipeline(const gpu::Device& device,
                                                    const ModifyOrientationShaderParams& params) {
  std::string wgsl = ZB_TRY(modify_orientation_source(params));
  auto module = device.create_shader_module("modify_orientation_shader", wgsl);
  if (!module) return fail(module.error());
  gpu::ComputePipelineDesc desc;
  desc.label = "modify_orientation_compute_pipeline";
  desc.module = std::move(*module);
  desc.entry = "compute";
  auto pipeline = device.create_compute_pipeline(desc);
  if (!pipeline) return fail(pipeline.error());
  return std::move(*pipeline);
}

// Works for either pipeline kind. Group 2, binding 0 holds the dims uniform, and both recorders
// set it at index 2.
template <class Pipeline>
Result<gpu::BindGroup> dims_bind_group(const gpu::Device& device, const Pipeline& pipeline,
                                       const TrackedBuffer& dims) {
  auto layout = pipeline.bind_group_layout(2);
  if (!layout) return fail(layout.error());
  const gpu::BindGroupEntry entries[] = {{0, gpu::BufferBinding{dims.buffer()}}};
  auto group = device.create_bind_group("modify_orientation_dims_bind_group", *layout, entries);
  if (!group) return fail(group.error());
  return std::move(*group);
}

Result<void> record_compute(RenderContext& render, const TiledTexture& input,
                            const TiledTexture& output, const TrackedBuffer& dims,
                            const ModifyOrientationShaderParams& params) {
  const gpu::Device& device = render.context().device();
  PipelineCache<gpu::ComputePipeline> cache = render.context().compute_pipeline_cache();
  std::shared_ptr<gpu::ComputePipeline> pipeline =
      ZB_TRY(cache.get_or_create(params, [&] { return build_compute_pipeline(device, params); }));
  // Created after the pipeline, because the layout is read from it.
  gpu::BindGroup group = ZB_TRY(dims_bind_group(device, *pipeline, dims));
  gpu::ComputePassEncoder pass = ZB_TRY(TiledTexture::make_compute_pass(
      render.context(), render.encoder(), *pipeline, input, output));
  pass.set_bind_group(2, group);
  // Sized from the output's tiles, since the output, not the input, is the texture every
  // invocation writes.
  const DispatchSize size = dispatch_size_for_tiles(output.tiles());
  pass.dispatch_workgroups(size.x, size.y, size.z);
  pass.end();
  return {};
}

Result<void> record_render(RenderContext& render, const TiledTexture& input,
                           const TiledTexture& output, const TrackedBuffer& dims,
                           const ModifyOrientationShaderParams& params) {
  const gpu::Device& device = render.context().device();
  PipelineCache<gpu::RenderPipeline> cache = render.context().render_pipeline_cache();
  std::shared_ptr<gpu::RenderPipeline> pipeline =
      ZB_TRY(cache.get_or_create(params, [&] { return build_render_pipeline(device, params); }));
  gpu::BindGroup group = ZB_TRY(dims_bind_group(device, *pipeline, dims));
  // The callback sets group 2 on each pass that make_render_pass begins.
  return TiledTexture::make_render_pass(
      render.context(), render.encoder(), *pipeline, input, output,
      [&](const gpu::RenderPassEncoder& pass) { pass.set_bind_group(2, group); });
}

}  // namespace

// Example: min.x 0.2 and max.x 10.7 give 10.5, which rounds to 11. Out-of-range values saturate
// instead of overflowing.
OrientationSize orientation_input_size(const Bounds2f& bounds) {
  // std::round goes half away from zero.
  return {texture::saturating_i32(std::round(bounds.max.x - bounds.min.x)),
          texture::saturating_i32(std::round(bounds.max.y - bounds.min.y))};
}

Result<std::string> modify_orientation_source(const ModifyOrientationShaderParams& params) {
  TemplateContext context;
  // The format name and change name pick the template's texture type and mapping. use_compute and
  // input_is_array pick its entry and read variant.
  context.set(
      "output_texture_format",
      std::string(PixelTransformationParams::wgsl_format_name(params.output_texture_format)));
  context.set("orientation_change",
              std::string(orientation_change_template_name(params.orientation_change)));
  context.set("use_compute", params.use_compute);
  context.set("input_is_array", params.input_is_array);
  return render_shader_template("modify_orientation.wgsl", context);
}

// Example: a 1920x1080 input under a swapping change gives bounds (0,0)-(1080,1920).
Bounds2f modify_orientation_output_bounds(OrientationChange change, const Bounds2f& input_bounds) {
  const OrientationSize size = orientation_input_size(input_bounds);
  const bool swap = orientation_swaps_extent(change);
  const float ow = static_cast<float>(swap ? size.height : size.width);
  const float oh = static_cast<float>(swap ? size.width : size.height);
  // min and max against 0 keep the box ordered even for a negative size: a width of -5 gives x
  // from -5 to 0.
  return {{std::min(ow, 0.0f), std::min(oh, 0.0f)}, {std::max(ow, 0.0f), std::max(oh, 0.0f)}};
}

TextureNeed modify_orientation_need(const StepTextures& step, OrientationChange change,
                                    const Bounds2f& input_bounds) {
  // An input in another format is refused when the step runs; rgba16float stands in for it.
  const TextureFormat format =
      texture_format_from_gpu(step.inputs().front().format).value_or(TextureFormat::RGBA16Float);
  return TextureNeed::taken(
      step.rendered_in(modify_orientation_output_bounds(change, input_bounds), format));
}

Result<TiledTexture> modify_orientation(RenderContext& render, const TiledTexture& input,
                                        OrientationChange change, const Bounds2f& input_bounds) {
  return modify_orientation_on_path(render, input, change, input_bounds, render.use_compute());
}

Result<TiledTexture> modify_orientation_on_path(RenderContext& render, const TiledTexture& input,
                                                OrientationChange change,
                                                const Bounds2f& input_bounds, bool use_compute) {
  const OrientationSize size = orientation_input_size(input_bounds);
  // Checked before the output or any buffer is made, so a refused input leaves nothing behind.
  const std::optional<TextureFormat> format = texture_format_from_gpu(input.gpu_texture().format());
  if (!format) return fail(errors::UnsupportedTextureFormat{});
  TiledTexture output = ZB_TRY(render.new_tiled_texture_to_render_in_screen_bounds(
      modify_orientation_output_bounds(change, input_bounds), *format,
      use_compute ? TextureKind::storage() : TextureKind::render(1)));
  ModifyOrientationShaderParams params;
  params.use_compute = use_compute;
  // A texture with two or more layers is read as an array in the shader; a one-layer texture is
  // read as plain 2-D.
  params.input_is_array = input.gpu_texture().layers() >= 2;
  params.output_texture_format = *format;
  params.orientation_change = change;
  // The width and height of the input in whole pixels, followed by two zeros that fill the uniform
  // to 16 bytes.
  const std::array<int32_t, 4> dims_values = {size.width, size.height, 0, 0};
  TrackedBuffer dims = ZB_TRY(gpu_buffer::create_uniform_buffer(
      render.context().device(), "Orientation Dims Buffer", std::as_bytes(std::span(dims_values))));
  // The output is made before the pipeline is looked up, so a pipeline failure here still leaves
  // the output texture created.
  if (use_compute) {
    ZB_TRY_VOID(record_compute(render, input, output, dims, params));
  } else {
    ZB_TRY_VOID(record_render(render, input, output, dims, params));
  }
  // Set only after recording succeeds; an error returns before the encoder is marked.
  render.set_encoder_has_work();
  return output;
}

}  // namespace zanbrel
