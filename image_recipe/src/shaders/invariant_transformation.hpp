// Runs a pass whose every output pixel depends only on the input pixel at the same position:
// the output copies the input's tiling, and the pass is drawn layer by layer (render path) or
// dispatched once over the tiles' bounding box (compute path).
#pragma once

#include <vector>

#include "image_recipe/src/image_recipe/render_context.hpp"
#include "image_recipe/src/shaders/pass_runner.hpp"
#include "image_recipe/src/texture/texture_format.hpp"
#include "image_recipe/src/texture/tiled_texture.hpp"
#include "kit/src/error.hpp"

namespace zanbrel {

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
