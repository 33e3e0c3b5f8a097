// `CropOp`: the part of its input inside a rectangle. The rectangle is the node's working-space
// bounds, kept in the input's own coordinates. Under the identity render transform the region
// is copied out of the input; under any other transform the crop masks the input with a
// painted rectangle (a stencil blend), which is rendered as the crop's second input.
#pragma once

#include <optional>

#include "image_recipe/src/image_recipe/unary_op.hpp"

namespace zanbrel {

// Tree queries pass through to the input only, never to the mask.
class CropOp final : public ImageRecipeUnaryOpOf<CropOp, ImageRecipeKind::Crop> {
 public:
  // The crop of `input` to `rect` (stored as given, not ordered), with its mask: a painter
  // filling the rect opaque white. The fill's colour conversion error, unchanged.
  static Result<CropOp> create(const Context& context, ImageRecipe input, const Bounds2f& rect);
  // The three values kept as given; fusion rebuilds crops this way without painting again.
  static CropOp with_mask(ImageRecipe input, const Bounds2f& rect, std::optional<ImageRecipe> mask);

  const std::optional<ImageRecipe>& mask() const { return mask_; }
  const Bounds2f& rect() const { return rect_; }

  // The four rect floats: min x, min y, max x, max y.
  void hash_internal_items(Hasher& h) const override;
  // The input, then the mask when there is one, both with the identity transform.
  std::vector<ImageRecipeDependency> dependencies() const override;
  Result<std::optional<TiledTexture>> perform_render_passes(
      RenderContext& render_context, std::span<const TiledTexture> inputs, const Bounds2f& bounds,
      const Transform2& transform) const override;
  TextureNeed texture_need(const StepTextures& step) const override;
  const ImageRecipe* color_representation_input() const override { return &input(); }
  Bounds2f working_space_bounds() const override { return rect_; }
  Result<ImageRecipe> fuse(const RenderContext& render_context) const override;
  // A point outside the rect (each axis ordered) misses; any other is passed to the input as is.
  bool hit_test(Point2f point, const Transform2& transform,
                std::vector<ImageRecipeHitTest>& hits) const override;
  bool output_space() const override { return false; }

 private:
  CropOp(ImageRecipe input, const Bounds2f& rect, std::optional<ImageRecipe> mask)
      : ImageRecipeUnaryOpOf(std::move(input)), mask_(std::move(mask)), rect_(rect) {}

  std::optional<ImageRecipe> mask_;
  Bounds2f rect_;
};

// The integer region an identity-transform crop copies: each coordinate cut toward zero
// (saturated, NaN giving 0), then each axis ordered.
Bounds2i crop_integer_box(const Bounds2f& rect);

}  // namespace zanbrel
