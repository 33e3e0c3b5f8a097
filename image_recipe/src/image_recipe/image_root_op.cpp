/*
 * Answers for the image source: rendering wraps the image's existing texture as a tiled texture
 * under the transform, the texture need names that same texture's key, and fusing builds a new
 * node over the same shared image.
 */
#include "image_recipe/src/image_recipe/image_root_op.hpp"

#include "image_recipe/src/image_recipe/render_context.hpp"

namespace zanbrel {

Result<std::optional<TiledTexture>> ImageRootOp::perform_render_passes(
    RenderContext& render_context, std::span<const TiledTexture>, const Bounds2f&,
    const Transform2& transform) const {
  return std::optional<TiledTexture>(
      ZB_TRY(render_context.new_tiled_texture_for_raster_image(image_->texture(), transform)));
}

// The image's texture exists already; the step only places it.
TextureNeed ImageRootOp::texture_need(const StepTextures&) const {
  return TextureNeed::existing(image_->texture()->key());
}

Result<ColorRepresentation> ImageRootOp::color_representation() const {
  ColorProfile profile = image_->color_profile();
  // A profile whose linearity cannot be read fails the whole call; no encoding is assumed.
  const bool linear = ZB_TRY(profile.is_linear());
  return ColorRepresentation::create(std::move(profile),
                                     linear ? PixelEncoding::Linear : PixelEncoding::Encoded);
}

Result<ImageRecipe> ImageRootOp::fuse(const RenderContext&) const {
  return ImageRecipe::make<ImageRootOp>(image_);
}

}  // namespace zanbrel
