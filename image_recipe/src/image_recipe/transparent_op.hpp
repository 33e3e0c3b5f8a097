// Sources without pixels of their own: `TransparentOp`, an empty, fully transparent image (the
// background that transforms are blended over), and `ProfiledColorRoot`, one colour evaluated
// on the CPU only.
#pragma once

#include "image_recipe/src/image_recipe/image_recipe.hpp"

namespace zanbrel {

class TransparentOp final : public ImageRecipeOpOf<TransparentOp, ImageRecipeKind::Transparent> {
 public:
  // Every transparent node hashes alike: nothing of its own is fed.
  Result<std::optional<TiledTexture>> perform_render_passes(
      RenderContext& render_context, std::span<const TiledTexture> inputs, const Bounds2f& bounds,
      const Transform2& transform) const override;
  TextureNeed texture_need(const StepTextures& step) const override;
  // Unmanaged values, linear: a profile that supports every encoding.
  Result<ColorRepresentation> color_representation() const override;
  Bounds2f working_space_bounds() const override { return {}; }
  Result<ImageRecipe> fuse(const RenderContext& render_context) const override;
  bool output_space() const override { return true; }
};

class ProfiledColorRoot final
    : public ImageRecipeOpOf<ProfiledColorRoot, ImageRecipeKind::ProfiledColorRoot> {
 public:
  explicit ProfiledColorRoot(ProfiledColor color) : color_(std::move(color)) {}

  const ProfiledColor& color() const { return color_; }

  // The four components' bit patterns, the profile's hash, the encoding as 8 bytes.
  void hash_internal_items(Hasher& h) const override;
  Result<std::optional<TiledTexture>> perform_render_passes(
      RenderContext& render_context, std::span<const TiledTexture> inputs, const Bounds2f& bounds,
      const Transform2& transform) const override;
  TextureNeed texture_need(const StepTextures& step) const override;
  Result<ColorRepresentation> color_representation() const override {
    return color_.color_representation();
  }
  Bounds2f working_space_bounds() const override { return {}; }
  Result<ImageRecipe> fuse(const RenderContext& render_context) const override;
  bool output_space() const override { return true; }
  Result<ProfiledColor> cpu_evaluate() const override { return color_; }

 private:
  ProfiledColor color_;
};

}  // namespace zanbrel
