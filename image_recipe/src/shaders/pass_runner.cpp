// Pipelines and dispatch sizes shared by the pass runners.
#include "image_recipe/src/shaders/pass_runner.hpp"

#include <algorithm>
#include <limits>

#include "kit/src/generated/error_variants.hpp"
#include "kit/src/gpu_error.hpp"

namespace zanbrel {
namespace {

// The three formats a per-pixel pass may write; build_pass_render_pipeline rejects any other
// before it makes a shader module.
bool is_pass_format(gpu::TextureFormat format) {
  return format == gpu::TextureFormat::RGBA8Unorm || format == gpu::TextureFormat::RGBA16Float ||
         format == gpu::TextureFormat::RGBA32Float;
}

}  // namespace

DispatchSize dispatch_size_for_tiles(std::span<const Tile> tiles) {
  // Starting at 1 keeps every dimension at least one, so an empty span gives {1, 1, 1}.
  uint64_t x = 1, y = 1, z = 1;
  for (const Tile& t : tiles) {
    // Start plus width is summed in 64 bits so it cannot wrap, and a negative width adds nothing.
    // Tiles at x 0 with width 256 and at x 256 with width 100 give x = 356.
    x = std::max<uint64_t>(
        x, uint64_t{t.texture_start_x} + static_cast<uint64_t>(std::max(t.width, 0)));
    y = std::max<uint64_t>(
        y, uint64_t{t.texture_start_y} + static_cast<uint64_t>(std::max(t.height, 0)));
    // The layer index plus one is a layer count: a tile on layer 2 makes z at least 3.
    z = std::max<uint64_t>(z, uint64_t{t.layer} + 1);
  }
  // Sizes above the u32 range are clamped to its maximum rather than wrapped by the cast.
  constexpr uint64_t limit = std::numeric_limits<uint32_t>::max();
  return {static_cast<uint32_t>(std::min(x, limit)), static_cast<uint32_t>(std::min(y, limit)),
          static_cast<uint32_t>(std::min(z, limit))};
}

Result<gpu::RenderPipeline> build_pass_render_pipeline(const gpu::Device& device,
                                                       const ShaderSourceParams& params,
                                                       gpu::TextureFormat format) {
  // ZB_TRY returns the source error at once, so a bad shader is reported even when the format is
  // also wrong.
  std::string wgsl = ZB_TRY(params.shader_source(device));
  if (!is_pass_format(format)) return fail(errors::UnsupportedTextureFormat{});
  auto module = device.create_shader_module({}, wgsl);
  if (!module) return fail(module.error());
  gpu::RenderPipelineDesc desc;
  // The key names the shader, so pipelines of different keys carry different labels.
  desc.label = params.pipeline_cache_key();
  desc.vertex_module = std::move(*module);
  // No blend state (nullopt), and all four channels are written.
  desc.targets.push_back(gpu::ColorTarget{format, std::nullopt, gpu::color_write_all});
  auto pipeline = device.create_render_pipeline(desc);
  if (!pipeline) return fail(pipeline.error());
  return std::move(*pipeline);
}

Result<gpu::ComputePipeline> build_pass_compute_pipeline(const gpu::Device& device,
                                                         const ShaderSourceParams& params,
                                                         std::string_view module_label,
                                                         std::string_view pipeline_label) {
  std::string wgsl = ZB_TRY(params.shader_source(device));
  auto module = device.create_shader_module(module_label, wgsl);
  if (!module) return fail(module.error());
  gpu::ComputePipelineDesc desc;
  desc.label = std::string(pipeline_label);
  desc.module = std::move(*module);
  // The WGSL must define an entry point named "compute", or pipeline creation fails.
  desc.entry = "compute";
  auto pipeline = device.create_compute_pipeline(desc);
  if (!pipeline) return fail(pipeline.error());
  return std::move(*pipeline);
}

}  // namespace zanbrel
