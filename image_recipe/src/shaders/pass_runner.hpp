// What the position-keeping and position-changing pass runners share: the parameters a pass hands
// over, its extra bind groups, the pipelines built from the parameters on a cache miss, and the
// size of a compute dispatch over an output's tiles.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gpu/src/device.hpp"
#include "gpu/src/pipeline.hpp"
#include "image_recipe/src/texture/tiled_texture.hpp"
#include "kit/src/error.hpp"
#include "kit/src/gpu_error.hpp"
#include "kit/src/pipeline_cache.hpp"

namespace zanbrel {

// An extra bind group a pass hands to a runner: bound at `group` after the runner's own groups.
struct AdditionalBindGroup {
  std::vector<gpu::BindGroupEntry> entries;
  uint32_t group = 0;
};

// Parameters that name a pipeline and render the WGSL it is built from.
class ShaderSourceParams : public PipelineCacheKeyable {
 public:
  // The shader text, validated where it embeds caller WGSL.
  virtual Result<std::string> shader_source(const gpu::Device& device) const = 0;
};

struct DispatchSize {
  uint32_t x = 1;
  uint32_t y = 1;
  uint32_t z = 1;
  friend bool operator==(const DispatchSize&, const DispatchSize&) = default;
};

// One invocation per texel of the box holding every tile: the largest right and bottom texture
// edges (at least 1; negative sizes add nothing) and one more than the highest layer.
DispatchSize dispatch_size_for_tiles(std::span<const Tile> tiles);

// The render pipeline of a per-pixel pass: the shader source (its error first), an unlabelled
// module, the cache key as label, "vs_main" without vertex buffers, "fs_main" writing all four
// channels of one `format` target without blending. Formats other than RGBA8Unorm,
// RGBA16Float and RGBA32Float fail with UnsupportedTextureFormat before the module is made.
Result<gpu::RenderPipeline> build_pass_render_pipeline(const gpu::Device& device,
                                                       const ShaderSourceParams& params,
                                                       gpu::TextureFormat format);

// The compute pipeline of a per-pixel pass over the module's "compute" entry point.
Result<gpu::ComputePipeline> build_pass_compute_pipeline(const gpu::Device& device,
                                                         const ShaderSourceParams& params,
                                                         std::string_view module_label,
                                                         std::string_view pipeline_label);

using BoundGroups = std::vector<std::pair<uint32_t, gpu::BindGroup>>;

// One unlabelled bind group per additional group, in order, over the pipeline's layout for its
// index. A group without entries is left out: its shader declares nothing there (an effect
// without custom inputs), so the pipeline has no layout for it to be made or bound with.
template <class Pipeline>
Result<BoundGroups> make_additional_bind_groups(const gpu::Device& device, const Pipeline& pipeline,
                                                std::span<const AdditionalBindGroup> groups) {
  BoundGroups made;
  for (const AdditionalBindGroup& group : groups) {
    if (group.entries.empty()) continue;
    auto layout = pipeline.bind_group_layout(group.group);
    if (!layout) return fail(layout.error());
    auto bind_group = device.create_bind_group({}, *layout, group.entries);
    if (!bind_group) return fail(bind_group.error());
    made.emplace_back(group.group, std::move(*bind_group));
  }
  return made;
}

}  // namespace zanbrel
