/*
 * Wraps an existing GPU texture, either a tiled texture or a shared whole handle, as a recipe
 * source. Both alternatives resolve through handle() to one TextureHandle, which supplies the byte
 * count, the hash identity and the extent. Rendering turns it into a tiled texture under the
 * requested transform and copies only when that transform differs. Planning names the existing
 * texture by its key instead of asking for a new one.
 */
#include "image_recipe/src/image_recipe/texture_root_op.hpp"

#include "image_recipe/src/image_recipe/render_context.hpp"

namespace zanbrel {

bool transforms_exactly_equal(const Transform2& a, const Transform2& b) {
  for (size_t i = 0; i < a.matrix.entries.size(); ++i) {
    if (!(a.matrix.entries[i] == b.matrix.entries[i])) return false;
    if (!(a.inverse.entries[i] == b.inverse.entries[i])) return false;
  }
  return true;
}

Bounds2f texture_extent(const TextureHandle& texture) {
  const gpu::Texture& t = texture.texture();
  return Bounds2f{{0.0f, 0.0f}, {static_cast<float>(t.width()), static_cast<float>(t.height())}};
}

bool outside_of(Point2f point, const Bounds2f& box) {
  return point.x < box.min.x || point.y < box.min.y || point.x > box.max.x || point.y > box.max.y;
}

const TextureHandle& TextureRootOp::handle() const {
  // A tiled texture reaches its handle through texture(); a shared handle is dereferenced
  // directly.
  if (const auto* tiled = std::get_if<TiledTexture>(&texture_)) return *tiled->texture();
  return *std::get<TiledTexture::SharedTexture>(texture_);
}

uint64_t TextureRootOp::own_held_bytes() const { return handle().bytes(); }

void TextureRootOp::hash_internal_items(Hasher& h) const { handle().id().hash(h); }

Result<std::optional<TiledTexture>> TextureRootOp::perform_render_passes(
    RenderContext& render_context, std::span<const TiledTexture>, const Bounds2f&,
    const Transform2& transform) const {
  if (const auto* shared = std::get_if<TiledTexture::SharedTexture>(&texture_)) {
    return std::optional<TiledTexture>(
        ZB_TRY(render_context.new_tiled_texture_for_raster_image(*shared, transform)));
  }
  const TiledTexture& tiled = std::get<TiledTexture>(texture_);
  // An exact match reuses the tiled texture as it is, with no GPU copy; any difference, however
  // small, goes through clone_with_screen_to_texture_transform.
  if (transforms_exactly_equal(transform, tiled.screen_to_texture_transform())) {
    return std::optional<TiledTexture>(tiled);
  }
  return std::optional<TiledTexture>(
      ZB_TRY(tiled.clone_with_screen_to_texture_transform(render_context.context(), transform)));
}

// The texture exists already; the step only places it.
TextureNeed TextureRootOp::texture_need(const StepTextures&) const {
  // The plan is pointed at the texture already held, by its key, so no new allocation is counted
  // for this step.
  if (const auto* shared = std::get_if<TiledTexture::SharedTexture>(&texture_))
    return TextureNeed::existing((*shared)->key());
  return TextureNeed::existing(std::get<TiledTexture>(texture_).texture()->key());
}

Bounds2f TextureRootOp::working_space_bounds() const {
  if (const auto* tiled = std::get_if<TiledTexture>(&texture_)) {
    return TiledTexture::working_space_bounds_for_tiles(tiled->tiles());
  }
  return texture_extent(handle());
}

Result<ImageRecipe> TextureRootOp::fuse(const RenderContext&) const {
  return ImageRecipe::make<TextureRootOp>(*this);
}

bool TextureRootOp::hit_test(Point2f point, const Transform2&,
                             std::vector<ImageRecipeHitTest>&) const {
  // Returns whether the point lies outside the bounds, edges counting as inside; nothing is added
  // to `hits`.
  return outside_of(point, working_space_bounds());
}

}  // namespace zanbrel
