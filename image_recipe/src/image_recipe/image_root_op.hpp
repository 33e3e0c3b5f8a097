// A source over a decoded image: its texture as one tile, its colour profile, its identity.
// It keeps the image alive, and counts what the image holds.
#pragma once

#include "image_recipe/src/image/image.hpp"
#include "image_recipe/src/image_recipe/image_held_bytes.hpp"
#include "image_recipe/src/image_recipe/image_recipe.hpp"
#include "image_recipe/src/image_recipe/texture_root_op.hpp"

namespace zanbrel {

class ImageRootOp final : public ImageRecipeOpOf<ImageRootOp, ImageRecipeKind::ImageRoot> {
 public:
  explicit ImageRootOp(SharedImage image) : image_(std::move(image)) {}

  const SharedImage& image() const { return image_; }

  // The image's identity: equal pixels in two images still hash apart.
  void hash_internal_items(Hasher& h) const override { image_->id().hash(h); }
  // The image's own texture wrapped as one tile under `transform`; no pass is recorded.
  Result<std::optional<TiledTexture>> perform_render_passes(
      RenderContext& render_context, std::span<const TiledTexture> inputs, const Bounds2f& bounds,
      const Transform2& transform) const override;
  TextureNeed texture_need(const StepTextures& step) const override;
  // The image's profile, linear straight alpha when the profile is linear, else encoded.
  Result<ColorRepresentation> color_representation() const override;
  Bounds2f working_space_bounds() const override { return texture_extent(*image_->texture()); }
  uint64_t own_held_bytes() const override { return image_held_bytes(*image_); }
  Result<ImageRecipe> fuse(const RenderContext& render_context) const override;
  bool hit_test(Point2f point, const Transform2&, std::vector<ImageRecipeHitTest>&) const override {
    return outside_of(point, working_space_bounds());
  }
  bool output_space() const override { return true; }

 private:
  SharedImage image_;
};

}  // namespace zanbrel
