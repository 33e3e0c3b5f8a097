// The transparent source and the single-colour root.
#include "image_recipe/src/image_recipe/transparent_op.hpp"

#include "image_recipe/src/image_recipe/render_context.hpp"

namespace zanbrel {

Result<std::optional<TiledTexture>> TransparentOp::perform_render_passes(
    RenderContext& render_context, std::span<const TiledTexture>, const Bounds2f&,
    const Transform2&) const {
  // Ignores inputs, bounds and transform: every transparent node renders the same empty tiled
  // texture.
  return std::optional<TiledTexture>(ZB_TRY(TiledTexture::transparent(render_context.context())));
}

TextureNeed TransparentOp::texture_need(const StepTextures& step) const {
  // The plan takes one pooled texture for this step that matches the transparent request exactly.
  return TextureNeed::taken(step.pooled(TiledTexture::transparent_request(), TextureFit::Exact));
}

Result<ColorRepresentation> TransparentOp::color_representation() const {
  return ColorRepresentation::create(ColorProfile(ColorProfile::Unmanaged{}),
                                     PixelEncoding::Linear);
}

Result<ImageRecipe> TransparentOp::fuse(const RenderContext&) const {
  return ImageRecipe::make<TransparentOp>();
}

// Only the colour is hashed, so two roots with equal colours hash alike.
void ProfiledColorRoot::hash_internal_items(Hasher& h) const { color_.hash(h); }

Result<std::optional<TiledTexture>> ProfiledColorRoot::perform_render_passes(
    RenderContext&, std::span<const TiledTexture>, const Bounds2f&, const Transform2&) const {
  // This root carries one colour read through cpu_evaluate; reaching the render path is reported
  // as an internal error instead of drawing anything.
  return internal_error("ProfiledColorRoot is not intended to be rendered.");
}

TextureNeed ProfiledColorRoot::texture_need(const StepTextures&) const {
  // Since it is never rendered, the plan reserves no texture for it.
  return TextureNeed::nothing();
}

Result<ImageRecipe> ProfiledColorRoot::fuse(const RenderContext&) const {
  return internal_error(
      "ProfiledColorRoot is not intended to be fused because it is not intended to be rendered.");
}

}  // namespace zanbrel
