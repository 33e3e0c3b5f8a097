// Render targets and results of the image engine: a pooled 2-D array texture, the list of tiles
// saying which rectangle of the image lies where in it, the uniform buffer that carries that
// list and the screen-to-texture transform to every tiled shader binding, and the transform.
//
// Three coordinate systems meet here: screen coordinates of the render; origin coordinates,
// reached from screen coordinates through `screen_to_texture_transform`; and texels of one
// array layer, reached from origin coordinates through a tile. A position no tile covers reads
// as transparent in the shaders.
//
// Threading: no locks of its own. Texture requests take the pool's lock; copies share the
// texture handle and uniform buffer through reference counts, released on any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "gpu/src/encoder.hpp"
#include "gpu/src/pipeline.hpp"
#include "gpu/src/texture.hpp"
#include "image_recipe/src/texture/texture_format.hpp"
#include "image_recipe/src/tracked_buffer.hpp"
#include "kit/src/error.hpp"
#include "kit/src/gpu_texture_device.hpp"
#include "kit/src/texture_kind.hpp"
#include "linalg/src/bounds.hpp"
#include "linalg/src/transform.hpp"

namespace zanbrel {

class Context;

// One rectangle of origin coordinates and where it is stored: origin pixel (x, y) inside the
// rectangle sits at texel (x - origin_x + texture_start_x, y - origin_y + texture_start_y) of
// `layer`. Laid out exactly as the shaders read it (32 bytes, little-endian).
struct Tile {
  int32_t origin_x = 0;
  int32_t origin_y = 0;
  int32_t width = 0;
  int32_t height = 0;
  uint32_t layer = 0;
  uint32_t texture_start_x = 0;
  uint32_t texture_start_y = 0;
  uint32_t _pad0 = 0;

  friend bool operator==(const Tile&, const Tile&) = default;
};
static_assert(sizeof(Tile) == 32);

// The tiles uniform: tile_count (u32) and three zero u32 at 0, 64 tile slots at 16, the forward
// matrix of the screen-to-texture transform as three std140 columns at 2064.
namespace tiles_uniform {
inline constexpr size_t max_tiles = 64;
inline constexpr size_t tiles_offset = 16;
inline constexpr size_t transform_offset = tiles_offset + max_tiles * sizeof(Tile);  // 2064
inline constexpr size_t size = transform_offset + 48;                                // 2112

// The uniform's bytes; slots past the list are zero. A list longer than max_tiles cannot be
// represented and is refused (InternalUnexpected) rather than cut short.
Result<std::array<std::byte, size>> bytes(std::span<const Tile> tiles,
                                          const Transform2& screen_to_texture);
}  // namespace tiles_uniform

class TiledTexture {
 public:
  using SharedTexture = std::shared_ptr<const TextureHandle>;

  // The record over a texture and tiles, with a new "Tiles Buffer" uniform. Fails only for more
  // than 64 tiles or when the device cannot make the buffer.
  static Result<TiledTexture> create(const Context& context, SharedTexture texture,
                                     std::vector<Tile> tiles,
                                     const Transform2& screen_to_texture_transform);
  // A pooled 1 x 1 rgba16float texture without tiles: reads as (0, 0, 0, 0) everywhere.
  static Result<TiledTexture> transparent(const Context& context);
  // One tile covering the whole texture, its origin at (0, 0).
  static Result<TiledTexture> new_for_raster_image(const Context& context, SharedTexture texture,
                                                   const Transform2& screen_to_texture_transform);
  // One tile covering the whole texture, its origin at `origin`.
  static Result<TiledTexture> new_raster_at_origin(const Context& context, SharedTexture texture,
                                                   const Transform2& screen_to_texture_transform,
                                                   Point<int32_t, 2> origin);
  // An empty render target over the pixels `screen_bounds` touch
  // (texture::bounds2f_to_2i_for_texture), one tile on layer 0, identity transform; no tile and a 1
  // x 1 request for an empty box. The pool may hand out a larger or used texture: a clear of the
  // whole texture is recorded on `encoder`, so no earlier render's pixels can show through.
  static Result<TiledTexture> new_to_render_in_screen_bounds(const Context& context,
                                                             const gpu::CommandEncoder& encoder,
                                                             const Bounds2f& screen_bounds,
                                                             TextureFormat format,
                                                             TextureKind kind);
  // What the three constructors ask the pool for: `transparent` exactly, the other two with
  // `get_texture_bigger_than`. Render-time memory estimates ask the pool's sizing for the same.
  static TextureKey transparent_request();
  static TextureKey render_request(const Bounds2f& screen_bounds, TextureFormat format,
                                   TextureKind kind);
  static TextureKey copy_request(const TextureKey& source, TextureFormat format, TextureKind kind);
  // What `untile` asks the pool for exactly when it makes a texture: a storage texture of
  // `format` over the bounds (1 x 1 for an empty box).
  static TextureKey untile_request(gpu::TextureFormat format, const Bounds2i& bounds);

  // An empty target (cleared on `encoder`) with this texture's size, layers, tiles and transform,
  // for per-pixel passes that leave every pixel in place.
  Result<TiledTexture> copy_for_invariant_transformation(const Context& context,
                                                         const gpu::CommandEncoder& encoder,
                                                         TextureFormat format,
                                                         TextureKind kind) const;
  // The same texture and tiles under another transform (with its own uniform buffer).
  Result<TiledTexture> clone_with_screen_to_texture_transform(const Context& context,
                                                              const Transform2& transform) const;

  // One single-layer texture whose texel (0, 0) is origin pixel bounds.min; texels no tile
  // covers are transparent. The texture itself when it already is exactly that image.
  Result<SharedTexture> untile(const Context& context, const gpu::CommandEncoder& encoder,
                               const Bounds2i& bounds) const;

  // The record over parts that already exist, sharing `tiles_buffer` instead of making a new
  // uniform; the buffer must hold exactly these tiles and this transform (the rendered-texture
  // cache rebuilds its entries this way).
  static TiledTexture from_parts(SharedTexture texture, std::vector<Tile> tiles,
                                 TrackedBuffer tiles_buffer,
                                 const Transform2& screen_to_texture_transform) {
    return TiledTexture(std::move(texture), std::move(tiles), std::move(tiles_buffer),
                        screen_to_texture_transform);
  }

  // The smallest box holding every tile's origin rectangle; (0, 0)-(0, 0) without tiles.
  static Bounds2f working_space_bounds_for_tiles(std::span<const Tile> tiles);

  // Binding 0 = a view of all layers with `dimension`, binding 1 = the tiles uniform.
  Result<gpu::BindGroup> make_tile_bind_group_with_dimension(const Context& context,
                                                             const gpu::BindGroupLayout& layout,
                                                             gpu::ViewDimension dimension) const;
  // Binding 0 = the tiles uniform, binding 1 = a "Layer Buffer" uniform holding `layer`.
  Result<gpu::BindGroup> make_render_output_bind_group(const Context& context,
                                                       const gpu::BindGroupLayout& layout,
                                                       uint32_t layer) const;
  // A compute pass with the pipeline and bind groups 0 (input) and 1 (output, 2-D array) set;
  // the caller binds its further groups, dispatches and ends it.
  static Result<gpu::ComputePassEncoder> make_compute_pass(const Context& context,
                                                           const gpu::CommandEncoder& encoder,
                                                           const gpu::ComputePipeline& pipeline,
                                                           const TiledTexture& input,
                                                           const TiledTexture& output);
  // One complete render pass per array layer the output's tiles use, each drawing the shared
  // six-vertex quad over that layer's used area; `bind_extra` sets further groups on each pass.
  // An output without tiles records nothing.
  static Result<void> make_render_pass(
      const Context& context, const gpu::CommandEncoder& encoder,
      const gpu::RenderPipeline& pipeline, const TiledTexture& input, const TiledTexture& output,
      const std::function<void(const gpu::RenderPassEncoder&)>& bind_extra);

  const std::vector<Tile>& tiles() const { return tiles_; }
  const SharedTexture& texture() const { return texture_; }
  const gpu::Texture& gpu_texture() const { return texture_->texture(); }
  const TrackedBuffer& tiles_buffer() const { return tiles_buffer_; }
  const Transform2& screen_to_texture_transform() const { return screen_to_texture_transform_; }

 private:
  TiledTexture(SharedTexture texture, std::vector<Tile> tiles, TrackedBuffer tiles_buffer,
               const Transform2& transform)
      : tiles_(std::move(tiles)),
        texture_(std::move(texture)),
        tiles_buffer_(std::move(tiles_buffer)),
        screen_to_texture_transform_(transform) {}

  std::vector<Tile> tiles_;
  SharedTexture texture_;
  TrackedBuffer tiles_buffer_;
  Transform2 screen_to_texture_transform_;
};

// Records on `encoder` a clear of every texel of every layer of `texture` to zero: a clearing
// render pass per layer where the texture is a render attachment, else copies from a zeroed
// buffer.
Result<void> clear_texture(const gpu::Device& device, const gpu::CommandEncoder& encoder,
                           const gpu::Texture& texture);

}  // namespace zanbrel
