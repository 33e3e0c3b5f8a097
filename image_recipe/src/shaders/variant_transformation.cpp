// Pipelines, bind groups and recorded work of position-changing passes.
#include "image_recipe/src/shaders/variant_transformation.hpp"

#include <utility>

#include "image_recipe/src/gpu_buffer.hpp"
#include "kit/src/gpu_error.hpp"

namespace zanbrel {
namespace {

// Returns the buffer that holds one matrix, as binding 0 or 1 of group 2 needs it.
Result<TrackedBuffer> matrix_buffer(const gpu::Device& device, std::string_view label,
                                    const SquareMatrix3& matrix) {
  // std140 stores each mat3x3 column as a vec3 padded to 16 bytes, so the three columns take 48
  // bytes; 36 tightly packed floats would not line up with the shader's mat3x3<f32> uniform.
  const auto columns = matrix.to_std140_columns();
  return gpu_buffer::create_uniform_buffer(device, label, std::as_bytes(std::span(columns)));
}

}  // namespace

// Bindings 0 and 1 feed the base template's transform_from_screen_to_working_space and
// transform_from_working_space_to_screen, so the matrix and its inverse must not be swapped.
Result<gpu::BindGroup> make_transforms_bind_group(const gpu::Device& device,
                                                  const gpu::BindGroupLayout& layout,
                                                  const Transform2& transform) {
  // ZB_TRY returns on the first failure, so no bind group is ever made with only one of the two
  // buffers.
  TrackedBuffer forward =
      ZB_TRY(matrix_buffer(device, "variant transform buffer", transform.matrix));
  TrackedBuffer inverse =
      ZB_TRY(matrix_buffer(device, "variant transform inverse buffer", transform.inverse));
  const gpu::BindGroupEntry entries[] = {{0, gpu::BufferBinding{forward.buffer()}},
                                         {1, gpu::BufferBinding{inverse.buffer()}}};
  auto group = device.create_bind_group("Transforms bind group", layout, entries);
  if (!group) return fail(group.error());
  return std::move(*group);
}

// The cache is looked up by `params` alone; `format` reaches only the builder, which runs on a
// miss.
Result<std::shared_ptr<gpu::RenderPipeline>> variant_render_pipeline(
    const RenderContext& render, const ShaderSourceParams& params, gpu::TextureFormat format) {
  const gpu::Device& device = render.context().device();
  // Copies of a cache share its entries.
  PipelineCache<gpu::RenderPipeline> cache = render.context().render_pipeline_cache();
  // The lambda captures `device`, `params` and `format` by reference, which is sound because
  // get_or_create calls it before this function returns.
  return cache.get_or_create(params,
                             [&] { return build_pass_render_pipeline(device, params, format); });
}

Result<std::shared_ptr<gpu::ComputePipeline>> variant_compute_pipeline(
    const RenderContext& render, const ShaderSourceParams& params) {
  const gpu::Device& device = render.context().device();
  PipelineCache<gpu::ComputePipeline> cache = render.context().compute_pipeline_cache();
  return cache.get_or_create(params, [&] {
    // The entry point name matches the template's compute path, which declares `fn compute`.
    return build_pass_compute_pipeline(device, params, "variant_modification_shader",
                                       "variant_modification_compute_pipeline");
  });
}

Result<void> variant_modification_do_render(RenderContext& render, const TiledTexture& input,
                                            const TiledTexture& output, const Transform2& transform,
                                            std::span<const AdditionalBindGroup> groups,
                                            const ShaderSourceParams& params) {
  const gpu::Device& device = render.context().device();
  std::shared_ptr<gpu::RenderPipeline> pipeline =
      ZB_TRY(variant_render_pipeline(render, params, output.gpu_texture().format()));
  // Group 2's layout is taken from the pipeline; the base shader reads both matrices in every
  // entry point, so an automatic layout always holds it.
  auto layout2 = pipeline->bind_group_layout(2);
  if (!layout2) return fail(layout2.error());
  const gpu::BindGroup transforms = ZB_TRY(make_transforms_bind_group(device, *layout2, transform));
  const BoundGroups bound = ZB_TRY(make_additional_bind_groups(device, *pipeline, groups));
  // make_render_pass calls this once per pass after binding groups 0 and 1; it captures
  // `transforms` and `bound` by reference, and both outlive that call.
  auto bind_extra = [&](const gpu::RenderPassEncoder& draw) {
    draw.set_bind_group(2, transforms);
    for (const auto& [index, group] : bound) draw.set_bind_group(index, group);
  };
  ZB_TRY_VOID(TiledTexture::make_render_pass(render.context(), render.encoder(), *pipeline, input,
                                             output, bind_extra));
  // Reached only when every pass was recorded; any earlier failure returns without marking the
  // encoder.
  render.set_encoder_has_work();
  return {};
}

Result<void> variant_modification_do_compute(RenderContext& render, const TiledTexture& input,
                                             const TiledTexture& output,
                                             const Transform2& transform,
                                             std::span<const AdditionalBindGroup> groups,
                                             const ShaderSourceParams& params) {
  const gpu::Device& device = render.context().device();
  std::shared_ptr<gpu::ComputePipeline> pipeline = ZB_TRY(variant_compute_pipeline(render, params));
  auto layout2 = pipeline->bind_group_layout(2);
  if (!layout2) return fail(layout2.error());
  const gpu::BindGroup transforms = ZB_TRY(make_transforms_bind_group(device, *layout2, transform));
  const BoundGroups bound = ZB_TRY(make_additional_bind_groups(device, *pipeline, groups));
  // The pass binds groups 0 and 1 from the textures; groups 2 onwards are set here before the
  // dispatch.
  gpu::ComputePassEncoder compute = ZB_TRY(TiledTexture::make_compute_pass(
      render.context(), render.encoder(), *pipeline, input, output));
  compute.set_bind_group(2, transforms);
  for (const auto& [index, group] : bound) compute.set_bind_group(index, group);
  // The templates use @workgroup_size(1, 1, 1), so one invocation runs per texel of the tiles'
  // box, and z is the output layer that global_invocation_id.z selects.
  const DispatchSize size = dispatch_size_for_tiles(output.tiles());
  compute.dispatch_workgroups(size.x, size.y, size.z);
  // The pass must be ended before the encoder records anything else or is finished.
  compute.end();
  render.set_encoder_has_work();
  return {};
}

Result<TiledTexture> variant_transformation(RenderContext& render, const TiledTexture& input,
                                            const Transform2& transform,
                                            const Bounds2f& screen_bounds,
                                            std::vector<AdditionalBindGroup> additional_bind_groups,
                                            TextureFormat output_format,
                                            const ShaderSourceParams& params) {
  return variant_transformation_on_path(render, input, transform, screen_bounds,
                                        std::move(additional_bind_groups), output_format, params,
                                        render.use_compute());
}

Result<TiledTexture> variant_transformation_on_path(
    RenderContext& render, const TiledTexture& input, const Transform2& transform,
    const Bounds2f& screen_bounds, std::vector<AdditionalBindGroup> additional_bind_groups,
    TextureFormat output_format, const ShaderSourceParams& params, bool use_compute) {
  // Built first: a shader that fails leaves the encoder without a clear or a pass of this call.
  if (use_compute) {
    // The pipeline is dropped here; the do_compute call below fetches it again from the cache by
    // the same params.
    ZB_TRY_VOID(variant_compute_pipeline(render, params));
  } else {
    ZB_TRY_VOID(variant_render_pipeline(render, params, gpu_format(output_format)));
  }
  // Compute writes through textureStore, so it needs a storage texture; render writes through a
  // colour attachment.
  const TextureKind kind = use_compute ? TextureKind::storage() : TextureKind::render(1);
  TiledTexture output = ZB_TRY(
      render.new_tiled_texture_to_render_in_screen_bounds(screen_bounds, output_format, kind));
  if (use_compute) {
    ZB_TRY_VOID(variant_modification_do_compute(render, input, output, transform,
                                                additional_bind_groups, params));
  } else {
    ZB_TRY_VOID(variant_modification_do_render(render, input, output, transform,
                                               additional_bind_groups, params));
  }
  return output;
}

}  // namespace zanbrel
