// `PainterOp`: a vector drawing as an image source. Its working space is the painter's own
// coordinates and its bounds the painter's; it is told apart by the painter's id, which every
// change renews, so the hash follows the drawing without reading it.
#pragma once

#include "image_recipe/src/image_recipe/image_recipe.hpp"
#include "image_recipe/src/painter/painter.hpp"

namespace zanbrel {

class PainterOp final : public ImageRecipeOpOf<PainterOp, ImageRecipeKind::Painter> {
 public:
  explicit PainterOp(Painter painter) : painter_(std::move(painter)) {}

  const Painter& painter() const { return painter_; }

  // The painter's id, 16 bytes.
  void hash_internal_items(Hasher& h) const override { painter_.hash(h); }
  // The painter drawn into a new texture covering `bounds`.
  Result<std::optional<TiledTexture>> perform_render_passes(
      RenderContext& render_context, std::span<const TiledTexture> inputs, const Bounds2f& bounds,
      const Transform2& transform) const override;
  TextureNeed texture_need(const StepTextures& step) const override;
  // ACEScg, linear, premultiplied alpha.
  Result<ColorRepresentation> color_representation() const override;
  Bounds2f working_space_bounds() const override { return painter_.bounds(); }
  uint64_t own_held_bytes() const override { return painter_.held_bytes(); }
  Result<ImageRecipe> fuse(const RenderContext& render_context) const override;
  bool hit_test(Point2f point, const Transform2& transform,
                std::vector<ImageRecipeHitTest>& hits) const override;
  bool output_space() const override { return false; }

 private:
  Painter painter_;
};

}  // namespace zanbrel
