// `BlendOp`: a foreground placed by a transform over an untransformed background, composited in
// one of the seven blend modes. It is also how a recipe is moved, scaled or rotated: an Alpha
// blend over a transparent background. The executor renders the foreground already placed, so
// the blend pass applies no transform of its own.
#pragma once

#include <memory>
#include <utility>

#include "image_recipe/src/image_recipe/image_recipe.hpp"
#include "image_recipe/src/shaders/pass_pipeline_keys.hpp"

namespace zanbrel {

class BlendOp final : public ImageRecipeOpOf<BlendOp, ImageRecipeKind::Blend> {
 public:
  BlendOp(ImageRecipe foreground, ImageRecipe background, const Transform2& transform,
          BlendMode mode)
      : inputs_(std::move(foreground), std::move(background)), transform_(transform), mode_(mode) {}

  const ImageRecipe& foreground() const { return inputs_.first; }
  const ImageRecipe& background() const { return inputs_.second; }
  const Transform2& transform() const { return transform_; }
  BlendMode mode() const { return mode_; }

  // The transform's nine matrix entries (not the inverse), then the mode as 8 bytes.
  void hash_internal_items(Hasher& h) const override;
  // (foreground, transform), then (background, identity).
  std::vector<ImageRecipeDependency> dependencies() const override;
  Result<std::optional<TiledTexture>> perform_render_passes(
      RenderContext& render_context, std::span<const TiledTexture> inputs, const Bounds2f& bounds,
      const Transform2& transform) const override;
  TextureNeed texture_need(const StepTextures& step) const override;
  // The background's, whatever the foreground's.
  const ImageRecipe* color_representation_input() const override { return &background(); }
  // The union of the placed foreground's box and the background's box.
  Bounds2f working_space_bounds() const override;
  Result<ImageRecipe> fuse(const RenderContext& render_context) const override;
  // Both inputs are always tested; a miss only when both miss.
  bool hit_test(Point2f point, const Transform2& transform,
                std::vector<ImageRecipeHitTest>& hits) const override;
  void find_in_tree(u128 node_id, const Transform2& transform,
                    std::vector<ImageRecipeTreeMatch>& matches) const override;
  // A node inside the background never finds the blend as its ancestor; one in the foreground
  // does.
  std::optional<ImageRecipe> search_ancestor_in_tree(
      u128 node_id, const ImageRecipeOpPredicate& predicate,
      std::vector<ImageRecipe>& ancestors) const override;
  bool output_space() const override { return false; }

 private:
  std::pair<ImageRecipe, ImageRecipe> inputs_;
  Transform2 transform_;
  BlendMode mode_;
};

}  // namespace zanbrel
