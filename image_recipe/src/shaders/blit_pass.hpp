// The blit pass: the content of a tiled texture drawn into a plain texture that its caller owns,
// scaled to the target and, when asked, letterboxed so that the content keeps its aspect ratio.
// Texels are read nearest, without filtering; the target's old content is cleared to opaque
// black first.
#pragma once

#include <cstdint>
#include <string>

#include "gpu/src/texture.hpp"
#include "image_recipe/src/image_recipe/render_context.hpp"
#include "image_recipe/src/texture/tiled_texture.hpp"
#include "kit/src/error.hpp"

namespace zanbrel {

// The content's extent: the largest origin_x + width and origin_y + height over the tiles, each
// from 0 (no tiles: 0 x 0).
struct BlitContentSize {
  int32_t width = 0;
  int32_t height = 0;
};
BlitContentSize blit_content_size(const TiledTexture& input);

// Half extents of the drawn quad in clip space: (1, 1) fills the target; with keep_aspect_ratio
// the content is centred and as large as fits whole (sizes below 1 count as 1).
struct BlitHalfExtents {
  float sx = 1;
  float sy = 1;
  friend bool operator==(const BlitHalfExtents&, const BlitHalfExtents&) = default;
};
BlitHalfExtents blit_half_extents(BlitContentSize content, uint32_t target_width,
                                  uint32_t target_height, bool keep_aspect_ratio);

// "blit.wgsl" for a one-layer or layered input; TemplateFailed when it cannot be rendered.
Result<std::string> blit_shader_source(bool input_is_array);

// Records one render pass drawing `input` into `target` (any colour format) on the render
// context's encoder. On an error nothing is recorded.
Result<void> blit(RenderContext& render, const TiledTexture& input, const gpu::Texture& target,
                  bool keep_aspect_ratio);

}  // namespace zanbrel
