// Runs a pass whose every output pixel depends only on the input pixel at the same position:
// the output copies the input's tiling, and the pass is drawn layer by layer (render path) or
// dispatched once over the tiles' bounding box (compute path).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "gpu/src/device.hpp"
#include "gpu/src/pipeline.hpp"
#include "image_recipe/src/image_recipe/render_context.hpp"
#include "image_recipe/src/texture/texture_format.hpp"
#include "image_recipe/src/texture/tiled_texture.hpp"
#include "kit/src/error.hpp"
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

// The output: a cleared texture with the input's tiles and transform in `output_format`, kept by
// the render context until the render ends; the work is recorded on its encoder. The
// pipeline comes from the context's render or compute cache under `params`' key and is built
// on a miss before anything is recorded, so a shader error leaves the encoder untouched. The
// render path refuses output formats other than the three pass formats with
// UnsupportedTextureFormat.
Result<TiledTexture> invariant_transformation(
    RenderContext& render, const TiledTexture& input,
    std::vector<AdditionalBindGroup> additional_bind_groups, TextureFormat output_format,
    const ShaderSourceParams& params);

// The same on the path `use_compute` names rather than the render context's; both paths give the
// same texels. The params must describe a shader for that path.
Result<TiledTexture> invariant_transformation_on_path(
    RenderContext& render, const TiledTexture& input,
    std::vector<AdditionalBindGroup> additional_bind_groups, TextureFormat output_format,
    const ShaderSourceParams& params, bool use_compute);

}  // namespace zanbrel
