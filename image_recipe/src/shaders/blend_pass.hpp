// The blend pass: a foreground and a background tiled texture composited into a new texture over
// given screen bounds with one of the seven blend modes. Each input is sampled through its own
// screen-to-texture transform, so where the foreground lies is already in its tiles uniform.
#pragma once

#include <string>

#include "image_recipe/src/image_recipe/render_context.hpp"
#include "image_recipe/src/shaders/pass_pipeline_keys.hpp"
#include "image_recipe/src/texture/tiled_texture.hpp"
#include "kit/src/error.hpp"
#include "linalg/src/bounds.hpp"

namespace zanbrel {

// "blend.wgsl" rendered for `params`; TemplateFailed when the template set cannot render it.
Result<std::string> blend_shader_source(const BlendShaderParams& params);

// A new RGBA16Float texture covering `bounds`, retained by the render context, drawn layer by
// layer on its encoder. Stencil keeps the background's colour with alpha = foreground alpha x
// background alpha; the other modes composite source-over with the mode's colour where both
// inputs are present. Nothing is clamped.
Result<TiledTexture> blend(RenderContext& render, const TiledTexture& foreground,
                           const TiledTexture& background, const Bounds2f& bounds, BlendMode mode);

}  // namespace zanbrel
