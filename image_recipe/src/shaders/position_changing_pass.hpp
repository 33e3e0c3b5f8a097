// The neighbourhood passes' door to the position-changing pass runner: the output over `bounds`
// in `format`, drawn from `input` through `transform` with the pass's extra bind groups.
#pragma once

#include <vector>

#include "image_recipe/src/image_recipe/render_context.hpp"
#include "image_recipe/src/shaders/invariant_transformation.hpp"
#include "image_recipe/src/texture/tiled_texture.hpp"
#include "kit/src/error.hpp"
#include "linalg/src/bounds.hpp"
#include "linalg/src/transform.hpp"

namespace zanbrel {

Result<TiledTexture> position_changing_pass(RenderContext& render_context,
                                            const TiledTexture& input, const Transform2& transform,
                                            const Bounds2f& bounds,
                                            std::vector<AdditionalBindGroup> groups,
                                            TextureFormat format, const ShaderSourceParams& params);

}  // namespace zanbrel
