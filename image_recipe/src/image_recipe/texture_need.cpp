// Sizing the textures a planned step takes, through the pool's own sizing.
#include "image_recipe/src/image_recipe/texture_need.hpp"

#include "image_recipe/src/texture/tiled_texture.hpp"

namespace zanbrel {

// Hands the request and this step's device to the pool's own sizing, so the key matches what the
// pool would create.
TextureKey StepTextures::pooled(const TextureKey& requested, TextureFit fit) const {
  return TexturePool::pooled_texture_key(requested, fit, device_);
}

TextureKey StepTextures::rendered_in(const Bounds2f& screen_bounds, TextureFormat format,
                                     TextureKind kind) const {
  // Rounded up as a new render target is, so the estimate counts the larger pooled size.
  return pooled(TiledTexture::render_request(screen_bounds, format, kind), TextureFit::BiggerThan);
}

TextureKey StepTextures::copy_of(const TextureKey& source, TextureFormat format,
                                 TextureKind kind) const {
  // Sized like the render target above: the copy's request, rounded up by the pool.
  return pooled(TiledTexture::copy_request(source, format, kind), TextureFit::BiggerThan);
}

uint64_t pooled_bytes(const gpu::Device& device, const TextureKey& key) {
  // The fit is exact because `key` already names a pooled texture, so no further rounding applies.
  return TexturePool::pooled_texture_bytes(key, TextureFit::Exact, GpuTextureDevice{device});
}

}  // namespace zanbrel
