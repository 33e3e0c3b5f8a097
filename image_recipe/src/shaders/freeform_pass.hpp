// The freeform pass: the caller's "render_freeform" body coloured over a screen rectangle, with
// no input image. The rectangle's corners are carried into canvas (working) space by the pass's
// transform and drawn as a quad whose clip transform (the transform's stored inverse, then the
// output's texel placement) lands them back on the output's texels, so the body sees canvas
// positions, interpolated with perspective correction for projective transforms. Drawn 4x
// multisampled and resolved into an RGBA16Float output.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "gpu/src/device.hpp"
#include "image_recipe/src/image_recipe/custom_shader_input.hpp"
#include "image_recipe/src/image_recipe/render_context.hpp"
#include "image_recipe/src/image_recipe/texture_need.hpp"
#include "image_recipe/src/shaders/pass_pipeline_keys.hpp"
#include "image_recipe/src/texture/tiled_texture.hpp"
#include "kit/src/error.hpp"
#include "linalg/src/bounds.hpp"
#include "linalg/src/transform.hpp"

namespace zanbrel {

// "freeform.wgsl" rendered from the parameters, then validated (TemplateFailed, WgslParseError,
// WgslValidationError).
Result<std::string> freeform_shader_source(const gpu::Device& device,
                                           const FreeformShaderParams& params);

// The quad's six canvas-space vertices (x, y pairs): corners P0..P3 of `screen_bounds` through
// the transform's matrix, divided by w unless it is exactly 1, as P0 P1 P2 P0 P2 P3.
std::array<float, 12> freeform_quad_vertices(const Transform2& transform,
                                             const Bounds2f& screen_bounds);

// Column-major clip matrix for one output tile: canvas position through the stored inverse to
// screen, to the tile's texel, to clip space of a `texture_width` x `texture_height` target.
std::array<float, 16> freeform_clip_matrix(const Transform2& transform, const Tile& tile,
                                           uint32_t texture_width, uint32_t texture_height);

// What the 4x multisampled passes draw into: the RGBA16Float output over the screen bounds,
// and a pooled multisample attachment of the output's size with its view, resolved into the
// output tile by tile.
struct MultisampledOutput {
  TiledTexture output;
  TextureHandle multisample;
  gpu::TextureView multisample_view;
};
Result<MultisampledOutput> multisampled_output(RenderContext& render,
                                               const Bounds2f& screen_bounds);
// What multisampled_output takes from the pool: the output its step keeps, and the attachment.
TextureNeed multisampled_output_need(const StepTextures& step, const Bounds2f& screen_bounds);

// A 2-D view of the output's layer that holds `tile`, the resolve target of that tile's pass.
Result<gpu::TextureView> tile_layer_view(const TiledTexture& output, const Tile& tile);

// The pass; the caller's inputs are bound in group 1 from binding 0 (no group 1 without
// inputs). A body or helper that does not compile fails with the validator's error before
// the output is made.
Result<TiledTexture> freeform(RenderContext& render, std::string_view function_body,
                              std::string_view helpers,
                              std::span<const CustomTransformerShaderInput> inputs,
                              const Transform2& transform, const Bounds2f& screen_bounds);

}  // namespace zanbrel
