// A source over an existing GPU texture: a whole texture handle (a video frame, an upload), or a
// tiled texture that fusion put in place of a sub-recipe whose rendering is cached.
#pragma once

#include <memory>
#include <variant>

#include "image_recipe/src/image_recipe/image_recipe.hpp"

namespace zanbrel {

using TiledOrHandle = std::variant<TiledTexture, TiledTexture::SharedTexture>;

class TextureRootOp final : public ImageRecipeOpOf<TextureRootOp, ImageRecipeKind::TextureRoot> {
 public:
  TextureRootOp(TiledOrHandle texture, ColorRepresentation representation)
      : texture_(std::move(texture)), representation_(std::move(representation)) {}

  const TiledOrHandle& texture() const { return texture_; }

  // Only the texture's identity: neither tiles, transform nor representation.
  void hash_internal_items(Hasher& h) const override;
  // A handle is wrapped as one tile under `transform`. A tiled texture comes back as it is when
  // `transform` equals its own exactly, else re-targeted to `transform`.
  Result<std::optional<TiledTexture>> perform_render_passes(
      RenderContext& render_context, std::span<const TiledTexture> inputs, const Bounds2f& bounds,
      const Transform2& transform) const override;
  TextureNeed texture_need(const StepTextures& step) const override;
  Result<ColorRepresentation> color_representation() const override { return representation_; }
  // The handle's whole extent, or the box around the tiles.
  Bounds2f working_space_bounds() const override;
  uint64_t own_held_bytes() const override;
  Result<ImageRecipe> fuse(const RenderContext& render_context) const override;
  bool hit_test(Point2f point, const Transform2& transform,
                std::vector<ImageRecipeHitTest>& hits) const override;
  bool output_space() const override { return true; }

 private:
  const TextureHandle& handle() const;

  TiledOrHandle texture_;
  ColorRepresentation representation_;
};

// (0, 0) to the texture's width and height.
Bounds2f texture_extent(const TextureHandle& texture);
// Whether a point lies outside a box; points on its edges are inside.
bool outside_of(Point2f point, const Bounds2f& box);

// Whether two transforms hold the same eighteen numbers; a NaN anywhere counts as different.
bool transforms_exactly_equal(const Transform2& a, const Transform2& b);

}  // namespace zanbrel
