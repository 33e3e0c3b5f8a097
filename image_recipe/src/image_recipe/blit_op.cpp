/*
 * Implements BlitOp's rendering and geometry around an externally supplied target. The render pass
 * draws the single input into target_ and yields no texture. Bounds and hit tests come from the
 * target's size alone.
 */
#include "image_recipe/src/image_recipe/blit_op.hpp"

#include "image_recipe/src/image_recipe/render_context.hpp"
#include "image_recipe/src/image_recipe/texture_root_op.hpp"
#include "image_recipe/src/shaders/blit_pass.hpp"

namespace zanbrel {

Bounds2f BlitOp::working_space_bounds() const {
  return {{0.0f, 0.0f},
          {static_cast<float>(target_.width()), static_cast<float>(target_.height())}};
}

Result<std::optional<TiledTexture>> BlitOp::perform_render_passes(
    RenderContext& render_context, std::span<const TiledTexture> inputs, const Bounds2f&,
    const Transform2&) const {
  // The returned empty optional tells the executor there is no texture to keep; the pixels are in
  // target_.
  ZB_TRY_VOID(blit(render_context, inputs[0], target_, true));
  return std::optional<TiledTexture>();
}

// The pass draws into the target it was given.
TextureNeed BlitOp::texture_need(const StepTextures&) const { return TextureNeed::nothing(); }

Result<ImageRecipe> BlitOp::fuse(const RenderContext& render_context) const {
  return ImageRecipe::make<BlitOp>(ZB_TRY(input().fuse(render_context)), target_);
}

bool BlitOp::hit_test(Point2f point, const Transform2&, std::vector<ImageRecipeHitTest>&) const {
  // True means a miss, as in the other ops' hit_test: a point outside the target's rectangle.
  return outside_of(point, working_space_bounds());
}

}  // namespace zanbrel
