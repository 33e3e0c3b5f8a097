// Pipelines, bind groups and recorded work of position-keeping passes.
#include "image_recipe/src/shaders/invariant_transformation.hpp"

#include <memory>
#include <utility>

namespace zanbrel {
namespace {

Result<TiledTexture> run_compute(RenderContext& render, const TiledTexture& input,
                                 std::span<const AdditionalBindGroup> groups,
                                 TextureFormat output_format, const ShaderSourceParams& params) {
  const gpu::Device& device = render.context().device();
  // Copies of a cache share its entries.
  PipelineCache<gpu::ComputePipeline> cache = render.context().compute_pipeline_cache();
  auto build = [&] {
    return build_pass_compute_pipeline(device, params, "invariant_modification_shader",
                                       "invariant_modification_compute_pipeline");
  };
  std::shared_ptr<gpu::ComputePipeline> pipeline = ZB_TRY(cache.get_or_create(params, build));
  // Storage kind, because the compute path writes the output as a storage texture.
  TiledTexture output = ZB_TRY(
      render.copy_for_invariant_transformation(input, output_format, TextureKind::storage()));
  // Each extra group is built against this pipeline's layout at its own index, after the pipeline
  // exists.
  BoundGroups bound = ZB_TRY(make_additional_bind_groups(device, *pipeline, groups));
  gpu::ComputePassEncoder compute = ZB_TRY(TiledTexture::make_compute_pass(
      render.context(), render.encoder(), *pipeline, input, output));
  // Extra groups are set after make_compute_pass, which is left to bind its own groups first.
  for (const auto& [index, group] : bound) compute.set_bind_group(index, group);
  const DispatchSize size = dispatch_size_for_tiles(output.tiles());
  compute.dispatch_workgroups(size.x, size.y, size.z);
  compute.end();
  render.set_encoder_has_work();
  return output;
}

Result<TiledTexture> run_render(RenderContext& render, const TiledTexture& input,
                                std::span<const AdditionalBindGroup> groups,
                                TextureFormat output_format, const ShaderSourceParams& params) {
  const gpu::Device& device = render.context().device();
  PipelineCache<gpu::RenderPipeline> cache = render.context().render_pipeline_cache();
  auto build = [&] {
    // The pipeline's colour target takes the GPU form of the requested output format, so each
    // output format gives a separate pipeline key.
    return build_pass_render_pipeline(device, params, gpu_format(output_format));
  };
  std::shared_ptr<gpu::RenderPipeline> pipeline = ZB_TRY(cache.get_or_create(params, build));
  TiledTexture output = ZB_TRY(
      render.copy_for_invariant_transformation(input, output_format, TextureKind::render(1)));
  BoundGroups bound = ZB_TRY(make_additional_bind_groups(device, *pipeline, groups));
  // Passed as a callback so the extra groups are set on every per-layer pass that make_render_pass
  // begins, not just once.
  auto bind_extra = [&](const gpu::RenderPassEncoder& draw) {
    for (const auto& entry : bound) draw.set_bind_group(entry.first, entry.second);
  };
  ZB_TRY_VOID(TiledTexture::make_render_pass(render.context(), render.encoder(), *pipeline, input,
                                             output, bind_extra));
  render.set_encoder_has_work();
  return output;
}

}  // namespace

Result<TiledTexture> invariant_transformation(
    RenderContext& render, const TiledTexture& input,
    std::vector<AdditionalBindGroup> additional_bind_groups, TextureFormat output_format,
    const ShaderSourceParams& params) {
  // The path is chosen by the render context; invariant_transformation_on_path lets a caller force
  // it instead.
  return invariant_transformation_on_path(render, input, std::move(additional_bind_groups),
                                          output_format, params, render.use_compute());
}

Result<TiledTexture> invariant_transformation_on_path(
    RenderContext& render, const TiledTexture& input,
    std::vector<AdditionalBindGroup> additional_bind_groups, TextureFormat output_format,
    const ShaderSourceParams& params, bool use_compute) {
  // The vector is passed as a span, so neither runner copies the groups.
  if (use_compute) return run_compute(render, input, additional_bind_groups, output_format, params);
  return run_render(render, input, additional_bind_groups, output_format, params);
}

}  // namespace zanbrel
