// The orientation pass: a tiled texture flipped, turned or transposed into a new texture placed
// at the screen origin. Every output texel takes exactly one input texel, with no filtering; the
// output keeps the input's format.
#pragma once

#include <cstdint>
#include <string>

#include "image_recipe/src/image_recipe/render_context.hpp"
#include "image_recipe/src/image_recipe/texture_need.hpp"
#include "image_recipe/src/shaders/pass_pipeline_keys.hpp"
#include "image_recipe/src/texture/tiled_texture.hpp"
#include "kit/src/error.hpp"
#include "linalg/src/bounds.hpp"

namespace zanbrel {

// Whether the change swaps width and height (transpose, the quarter turns, traverse).
constexpr bool orientation_swaps_extent(OrientationChange change) {
  return static_cast<uint8_t>(change) >= 3;
}

// The input's size in whole pixels: each side of `bounds` rounded half away from zero and
// saturated to i32 (NaN gives 0).
struct OrientationSize {
  int32_t width = 0;
  int32_t height = 0;
  friend bool operator==(const OrientationSize&, const OrientationSize&) = default;
};
OrientationSize orientation_input_size(const Bounds2f& bounds);

// "modify_orientation.wgsl" rendered for `params`; TemplateFailed when it cannot be rendered.
Result<std::string> modify_orientation_source(const ModifyOrientationShaderParams& params);

// The screen box modify_orientation renders: from the origin to the changed size.
Bounds2f modify_orientation_output_bounds(OrientationChange change, const Bounds2f& input_bounds);
// What modify_orientation takes: its output, in the input's format.
TextureNeed modify_orientation_need(const StepTextures& step, OrientationChange change,
                                    const Bounds2f& input_bounds);

// A new texture from the origin to the changed size, retained by the render context. The input
// is read at screen positions 0 to W - 1 and 0 to H - 1 (only the size of `input_bounds`
// matters). An input in a format other than the three pass formats is refused with
// UnsupportedTextureFormat before anything is made.
Result<TiledTexture> modify_orientation(RenderContext& render, const TiledTexture& input,
                                        OrientationChange change, const Bounds2f& input_bounds);
// The same on the path `use_compute` names rather than the render context's.
Result<TiledTexture> modify_orientation_on_path(RenderContext& render, const TiledTexture& input,
                                                OrientationChange change,
                                                const Bounds2f& input_bounds, bool use_compute);

}  // namespace zanbrel
