// A chain of colour steps run on the GPU as one shader: every step is a numbered function, their
// inputs (matrices, offsets, curve buffers, caller inputs) are the bindings of group 2, and the
// position-keeping runner draws the chain over the input's tiling.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "image_recipe/src/color_transform/color_transformer_pass.hpp"
#include "image_recipe/src/color_transform/color_transformer_shader_params.hpp"
#include "image_recipe/src/image_recipe/render_context.hpp"
#include "image_recipe/src/shaders/custom_shader_binding.hpp"
#include "image_recipe/src/texture/tiled_texture.hpp"
#include "kit/src/error.hpp"

namespace zanbrel {

// The bindings step `pass_number` (from 1) adds: the matrix "_bc_transform_{N}", the offset
// "_bc_offset_{N}", the curve blocks and parameters of an RGB curve (red, blue, green, alpha
// uniforms, then "_bc_params_{N}"), or a custom step's own inputs (image inputs are rendered
// within `render`). An RGB curve whose curves cannot be packed fails with that error (too many
// parameters, or a curve without a GPU form); a custom input that cannot be bound with its own.
Result<std::vector<CustomShaderBinding>> color_transformer_pass_bindings(
    const ColorTransformerPass& pass, RenderContext& render, uint32_t pass_number);

// The parameters for `passes` over `bindings` (the steps' bindings, concatenated in step order):
// bodies, helpers (with the bindings' extra WGSL once), declarations in binding order, an
// RGBA16Float output. TemplateFailed only when the built-in curve templates are broken.
Result<ColorTransformerShaderParams> make_color_transformer_params(
    std::span<const ColorTransformerPass> passes, std::span<const CustomShaderBinding> bindings,
    bool use_compute, bool input_is_array);

// The chain applied to every pixel of `input`, recorded on the render's encoder into a new
// RGBA16Float texture with the input's tiling. An empty chain copies the input. `use_compute`
// overrides the render context's choice of path.
Result<TiledTexture> color_transformer_shader(RenderContext& render, const TiledTexture& input,
                                              std::span<const ColorTransformerPass> passes);
Result<TiledTexture> color_transformer_shader_on_path(RenderContext& render,
                                                      const TiledTexture& input,
                                                      std::span<const ColorTransformerPass> passes,
                                                      bool use_compute);

}  // namespace zanbrel
