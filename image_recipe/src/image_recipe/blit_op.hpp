// `BlitOp`: its input drawn, letterboxed, into a GPU texture supplied from outside. The pixels
// live in that target, so the render slot returns no texture. The target takes no part in the
// hash: no builder makes blits, and any that is added must tell targets apart before blit results
// can meet the rendered-texture cache.
#pragma once

#include "gpu/src/texture.hpp"
#include "image_recipe/src/image_recipe/unary_op.hpp"

namespace zanbrel {

class BlitOp final : public ImageRecipeUnaryOpOf<BlitOp, ImageRecipeKind::Blit> {
 public:
  // `target` is shared with whoever made it.
  BlitOp(ImageRecipe input, gpu::Texture target)
      : ImageRecipeUnaryOpOf(std::move(input)), target_(std::move(target)) {}

  const gpu::Texture& target() const { return target_; }

  Result<std::optional<TiledTexture>> perform_render_passes(
      RenderContext& render_context, std::span<const TiledTexture> inputs, const Bounds2f& bounds,
      const Transform2& transform) const override;
  TextureNeed texture_need(const StepTextures& step) const override;
  const ImageRecipe* color_representation_input() const override { return &input(); }
  // From the origin to the target's size.
  Bounds2f working_space_bounds() const override;
  Result<ImageRecipe> fuse(const RenderContext& render_context) const override;
  // Inside the target's rectangle is a hit; the input is not asked.
  bool hit_test(Point2f point, const Transform2& transform,
                std::vector<ImageRecipeHitTest>& hits) const override;
  void find_in_tree(u128, const Transform2&, std::vector<ImageRecipeTreeMatch>&) const override {}
  std::optional<ImageRecipe> search_ancestor_in_tree(u128, const ImageRecipeOpPredicate&,
                                                     std::vector<ImageRecipe>&) const override {
    return std::nullopt;
  }
  bool output_space() const override { return false; }

 private:
  gpu::Texture target_;
};

}  // namespace zanbrel
