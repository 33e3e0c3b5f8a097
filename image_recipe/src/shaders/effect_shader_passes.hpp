// The two caller-written position-changing passes. A point effect runs the caller's
// "execute_point_effect" body for pixels within a radius of a centre and keeps the input's
// sample elsewhere; a spacial displacement runs the caller's body for every pixel. Both may read
// the input anywhere through "sample" and their named inputs by name, and both run on the
// position-changing runner into an RGBA16Float output.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "gpu/src/device.hpp"
#include "image_recipe/src/image_recipe/custom_shader_input.hpp"
#include "image_recipe/src/image_recipe/render_context.hpp"
#include "image_recipe/src/shaders/pass_pipeline_keys.hpp"
#include "image_recipe/src/texture/tiled_texture.hpp"
#include "kit/src/error.hpp"
#include "linalg/src/bounds.hpp"
#include "linalg/src/transform.hpp"

namespace zanbrel {

// "point_effect_shader.wgsl" rendered from the parameters, then validated: TemplateFailed,
// WgslParseError or WgslValidationError (with the whole text) for a bad caller body.
Result<std::string> point_effect_shader_source(const gpu::Device& device,
                                               const PointEffectShaderParams& params);
// "custom_transformer_shader/variant.wgsl" likewise.
Result<std::string> spacial_displacement_shader_source(
    const gpu::Device& device, const SpacialDisplacementShaderParams& params);

// Group 3 holds the centre (binding 0), the radius (binding 1) and the caller's inputs from
// binding 2. Centre and radius are uniforms, so effects differing only there share a pipeline.
Result<TiledTexture> point_effect_shader(RenderContext& render, const TiledTexture& input,
                                         std::string_view function_body, std::string_view helpers,
                                         std::array<float, 2> effect_center_point,
                                         float effect_radius,
                                         std::span<const CustomTransformerShaderInput> inputs,
                                         const Transform2& transform,
                                         const Bounds2f& screen_bounds);

// Group 3 holds the caller's inputs from binding 0 (none: the group is empty and not bound).
Result<TiledTexture> spacial_displacement_shader(
    RenderContext& render, const TiledTexture& input, std::string_view function_body,
    std::string_view helpers, std::span<const CustomTransformerShaderInput> inputs,
    const Transform2& transform, const Bounds2f& screen_bounds);

}  // namespace zanbrel
