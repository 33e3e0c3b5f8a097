/*
 * Hands a position-changing pass straight to variant_transformation with every argument unchanged.
 * The neighbourhood passes call this one entry point.
 */
#include "image_recipe/src/shaders/position_changing_pass.hpp"

#include "image_recipe/src/shaders/variant_transformation.hpp"

namespace zanbrel {

Result<TiledTexture> position_changing_pass(RenderContext& render_context,
                                            const TiledTexture& input, const Transform2& transform,
                                            const Bounds2f& bounds,
                                            std::vector<AdditionalBindGroup> groups,
                                            TextureFormat format, const ShaderSourceParams& params) {
  // The groups were taken by value, so they are moved on rather than copied.
  return variant_transformation(render_context, input, transform, bounds, std::move(groups), format,
                                params);
}

}  // namespace zanbrel
