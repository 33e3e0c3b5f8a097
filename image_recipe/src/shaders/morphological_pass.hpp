// The morphological pass: each output channel is the minimum (erosion) or maximum (dilation) of
// that channel over a square window of 2 x dimension + 1 pixels, taken as a horizontal pass into
// an intermediate texture and a vertical pass from it. Output keeps the input's format.
#pragma once

#include <cstdint>
#include <string>

#include "image_recipe/src/image_recipe/render_context.hpp"
#include "image_recipe/src/image_recipe/texture_need.hpp"
#include "image_recipe/src/shaders/pass_pipeline_keys.hpp"
#include "image_recipe/src/texture/tiled_texture.hpp"
#include "kit/src/error.hpp"
#include "linalg/src/bounds.hpp"
#include "linalg/src/transform.hpp"

namespace zanbrel {

// "morphological.wgsl" rendered with "is_max", the pixel values, "horizontal_pass" and
// "input_is_array"; TemplateFailed when the template set is missing or the render fails.
Result<std::string> morphological_pass_shader_source(const MorphologicalPassShaderParams& params);

// The screen region the horizontal pass must cover so that the vertical pass finds its rows:
// `bounds` grown by `dimension` working-space pixels above and below, carried through
// `transform` (screen to working space).
Bounds2f morphological_intermediate_bounds(const Bounds2f& bounds, int32_t dimension,
                                           const Transform2& transform);

// What morphological_internal takes for the step: the output and the horizontal result, both in
// the input's format.
TextureNeed morphological_need(const StepTextures& step, int32_t dimension);

// Records both passes and returns the output over `bounds` (screen pixels).
// UnsupportedTextureFormat for an input outside the three pass formats; InvalidInput for a
// negative dimension or a window wider than the device's largest texture side; TemplateFailed;
// the render context's texture errors.
Result<TiledTexture> morphological_internal(RenderContext& render_context,
                                            const TiledTexture& input, int32_t dimension,
                                            bool is_max, const Transform2& transform,
                                            const Bounds2f& bounds);

}  // namespace zanbrel
