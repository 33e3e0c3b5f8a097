// Markers: `PassthroughOp` (identity) and `MarkColorRepresentationOp` (declares another colour
// representation for the same pixels). Fusion removes both, so they never reach the GPU; the
// declared representation does its work before the render, when conversions are planned and
// the render output's representation is read.
#pragma once

#include "image_recipe/src/image_recipe/unary_op.hpp"

namespace zanbrel {

class PassthroughOp final
    : public ImageRecipeUnaryOpOf<PassthroughOp, ImageRecipeKind::Passthrough> {
 public:
  using ImageRecipeUnaryOpOf::ImageRecipeUnaryOpOf;

  Result<std::optional<TiledTexture>> perform_render_passes(
      RenderContext& render_context, std::span<const TiledTexture> inputs, const Bounds2f& bounds,
      const Transform2& transform) const override;
  TextureNeed texture_need(const StepTextures& step) const override;
  const ImageRecipe* color_representation_input() const override { return &input(); }
  Result<ImageRecipe> fuse(const RenderContext& render_context) const override;
  bool output_space() const override { return input().output_space(); }
  Result<ProfiledColor> cpu_evaluate() const override { return input().cpu_evaluate(); }
};

class MarkColorRepresentationOp final
    : public ImageRecipeUnaryOpOf<MarkColorRepresentationOp,
                                  ImageRecipeKind::MarkColorRepresentation> {
 public:
  MarkColorRepresentationOp(ImageRecipe input, ColorRepresentation representation)
      : ImageRecipeUnaryOpOf(std::move(input)), representation_(std::move(representation)) {}

  const ColorRepresentation& declared() const { return representation_; }

  void hash_internal_items(Hasher& h) const override { representation_.hash(h); }
  Result<std::optional<TiledTexture>> perform_render_passes(
      RenderContext& render_context, std::span<const TiledTexture> inputs, const Bounds2f& bounds,
      const Transform2& transform) const override;
  TextureNeed texture_need(const StepTextures& step) const override;
  Result<ColorRepresentation> color_representation() const override { return representation_; }
  Result<ImageRecipe> fuse(const RenderContext& render_context) const override;
  bool output_space() const override { return input().output_space(); }
  // The input's components, declared to be in this node's representation.
  Result<ProfiledColor> cpu_evaluate() const override;

 private:
  ColorRepresentation representation_;
};

}  // namespace zanbrel
