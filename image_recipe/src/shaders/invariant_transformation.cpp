// Pipelines, bind groups and recorded work of position-keeping passes.
#include "image_recipe/src/shaders/invariant_transformation.hpp"

#include <algorithm>
#include <limits>
#include <memory>
#include <utility>

#include "kit/src/gpu_error.hpp"

namespace zanbrel {
namespace {

bool is_pass_format(gpu::TextureFormat format) {
  return format == gpu::TextureFormat::RGBA8Unorm || format == gpu::TextureFormat::RGBA16Float ||
         format == gpu::TextureFormat::RGBA32Float;
}

Result<gpu::RenderPipeline> build_render_pipeline(const gpu::Device& device,
                                                  const ShaderSourceParams& params,
                                                  gpu::TextureFormat format) {
  std::string wgsl = ZB_TRY(params.shader_source(device));
  if (!is_pass_format(format)) return fail(errors::UnsupportedTextureFormat{});
  auto module = device.create_shader_module({}, wgsl);
  if (!module) return fail(module.error());
  gpu::RenderPipelineDesc desc;
  // The key names the chain, so pipelines of different chains carry different labels.
  desc.label = params.pipeline_cache_key();
  desc.vertex_module = std::move(*module);
  desc.targets.push_back(gpu::ColorTarget{format, std::nullopt, gpu::color_write_all});
  auto pipeline = device.create_render_pipeline(desc);
  if (!pipeline) return fail(pipeline.error());
  return std::move(*pipeline);
}

Result<gpu::ComputePipeline> build_compute_pipeline(const gpu::Device& device,
                                                    const ShaderSourceParams& params) {
  std::string wgsl = ZB_TRY(params.shader_source(device));
  auto module = device.create_shader_module("invariant_modification_shader", wgsl);
  if (!module) return fail(module.error());
  gpu::ComputePipelineDesc desc;
  desc.label = "invariant_modification_compute_pipeline";
  desc.module = std::move(*module);
  desc.entry = "compute";
  auto pipeline = device.create_compute_pipeline(desc);
  if (!pipeline) return fail(pipeline.error());
  return std::move(*pipeline);
}

using BoundGroups = std::vector<std::pair<uint32_t, gpu::BindGroup>>;

template <class Pipeline>
Result<BoundGroups> make_additional_bind_groups(const gpu::Device& device, const Pipeline& pipeline,
                                                std::span<const AdditionalBindGroup> groups) {
  BoundGroups made;
  for (const AdditionalBindGroup& group : groups) {
    auto layout = pipeline.bind_group_layout(group.group);
    if (!layout) return fail(layout.error());
    auto bind_group = device.create_bind_group({}, *layout, group.entries);
    if (!bind_group) return fail(bind_group.error());
    made.emplace_back(group.group, std::move(*bind_group));
  }
  return made;
}

Result<TiledTexture> run_compute(RenderContext& render, const TiledTexture& input,
                                 std::span<const AdditionalBindGroup> groups,
                                 TextureFormat output_format, const ShaderSourceParams& params) {
  const gpu::Device& device = render.context().device();
  // Copies of a cache share its entries.
  PipelineCache<gpu::ComputePipeline> cache = render.context().compute_pipeline_cache();
  auto build = [&] { return build_compute_pipeline(device, params); };
  std::shared_ptr<gpu::ComputePipeline> pipeline = ZB_TRY(cache.get_or_create(params, build));
  TiledTexture output = ZB_TRY(
      render.copy_for_invariant_transformation(input, output_format, TextureKind::storage()));
  BoundGroups bound = ZB_TRY(make_additional_bind_groups(device, *pipeline, groups));
  gpu::ComputePassEncoder compute = ZB_TRY(TiledTexture::make_compute_pass(
      render.context(), render.encoder(), *pipeline, input, output));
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
  auto build = [&] { return build_render_pipeline(device, params, gpu_format(output_format)); };
  std::shared_ptr<gpu::RenderPipeline> pipeline = ZB_TRY(cache.get_or_create(params, build));
  TiledTexture output = ZB_TRY(
      render.copy_for_invariant_transformation(input, output_format, TextureKind::render(1)));
  BoundGroups bound = ZB_TRY(make_additional_bind_groups(device, *pipeline, groups));
  auto bind_extra = [&](const gpu::RenderPassEncoder& draw) {
    for (const auto& entry : bound) draw.set_bind_group(entry.first, entry.second);
  };
  ZB_TRY_VOID(TiledTexture::make_render_pass(render.context(), render.encoder(), *pipeline, input,
                                             output, bind_extra));
  render.set_encoder_has_work();
  return output;
}

}  // namespace

DispatchSize dispatch_size_for_tiles(std::span<const Tile> tiles) {
  uint64_t x = 1, y = 1, z = 1;
  for (const Tile& t : tiles) {
    x = std::max<uint64_t>(
        x, uint64_t{t.texture_start_x} + static_cast<uint64_t>(std::max(t.width, 0)));
    y = std::max<uint64_t>(
        y, uint64_t{t.texture_start_y} + static_cast<uint64_t>(std::max(t.height, 0)));
    z = std::max<uint64_t>(z, uint64_t{t.layer} + 1);
  }
  constexpr uint64_t limit = std::numeric_limits<uint32_t>::max();
  return {static_cast<uint32_t>(std::min(x, limit)), static_cast<uint32_t>(std::min(y, limit)),
          static_cast<uint32_t>(std::min(z, limit))};
}

Result<TiledTexture> invariant_transformation(
    RenderContext& render, const TiledTexture& input,
    std::vector<AdditionalBindGroup> additional_bind_groups, TextureFormat output_format,
    const ShaderSourceParams& params) {
  return invariant_transformation_on_path(render, input, std::move(additional_bind_groups),
                                          output_format, params, render.use_compute());
}

Result<TiledTexture> invariant_transformation_on_path(
    RenderContext& render, const TiledTexture& input,
    std::vector<AdditionalBindGroup> additional_bind_groups, TextureFormat output_format,
    const ShaderSourceParams& params, bool use_compute) {
  if (use_compute) return run_compute(render, input, additional_bind_groups, output_format, params);
  return run_render(render, input, additional_bind_groups, output_format, params);
}

}  // namespace zanbrel
