/*
 * Builds and uses tiled textures, each a pooled texture paired with a tile list, a uniform buffer
 * encoding those tiles and the screen-to-texture transform, and the transform itself. Constructors
 * derive a TextureKey, obtain a texture from the context's pool, clear it on the caller's encoder
 * where it may hold old pixels, and then go through `create`, which packs the uniform with
 * `tiles_uniform::bytes` and uploads it. `untile` copies the parts of each tile inside given
 * bounds into one single-layer texture. The pass helpers build bind groups from an input's and
 * output's textures and uniforms and record compute or render passes. `clear_texture` zeroes a
 * texture either with clearing render passes or with copies from a zeroed buffer.
 */
#include "image_recipe/src/texture/tiled_texture.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <map>
#include <optional>

#include "image_recipe/src/gpu_buffer.hpp"
#include "image_recipe/src/texture/texture_bounds.hpp"
#include "kit/src/context.hpp"
#include "kit/src/gpu_error.hpp"

namespace zanbrel {

namespace {

// Writes `v` little-endian: byte i holds bits 8i to 8i+7, so 0x01020304 is written as 04 03 02 01.
// `at + 4` must not exceed `out.size()`.
void put_u32(std::span<std::byte> out, size_t at, uint32_t v) {
  for (size_t i = 0; i < 4; ++i) out[at + i] = static_cast<std::byte>((v >> (8 * i)) & 0xFF);
}

Result<TrackedBuffer> make_tiles_buffer(const Context& context, std::span<const Tile> tiles,
                                        const Transform2& transform) {
  // A list of more than 64 tiles fails here, before any device call.
  auto image = ZB_TRY(tiles_uniform::bytes(tiles, transform));
  auto buffer = context.device().create_buffer_init(
      "Tiles Buffer", gpu::buffer_usage::uniform | gpu::buffer_usage::copy_dst, image);
  if (!buffer) return fail(buffer.error());
  return ZB_TRACKED_BUFFER(std::move(*buffer), "Tiles Buffer");
}

TextureKey key_of(TextureKind kind, gpu::TextureFormat format, uint32_t width, uint32_t height,
                  uint32_t layers) {
  return TextureKey{kind, format, width, height, layers};
}

// Origin rectangle of a tile with each axis ordered, in 64 bits so that no sum wraps.
struct Rect64 {
  int64_t x0, y0, x1, y1;
};
// Width and height may be negative, so each axis is ordered. For example, origin_x 10 with width
// -4 gives x0 6 and x1 10. The 64-bit sum keeps origin_x near INT32_MAX plus a positive width from
// wrapping.
Rect64 origin_rect(const Tile& t) {
  int64_t ax = t.origin_x, bx = int64_t{t.origin_x} + t.width;
  int64_t ay = t.origin_y, by = int64_t{t.origin_y} + t.height;
  return {std::min(ax, bx), std::min(ay, by), std::max(ax, bx), std::max(ay, by)};
}

}  // namespace

Result<std::array<std::byte, tiles_uniform::size>> tiles_uniform::bytes(
    std::span<const Tile> tiles, const Transform2& screen_to_texture) {
  if (tiles.size() > max_tiles) {
    return internal_error(
        fmt::format("A tile list of {} tiles cannot be represented; the tiles uniform holds {}.",
                    tiles.size(), max_tiles));
  }
  // Value-initialised, so the three words after tile_count and every slot past the list stay zero.
  std::array<std::byte, size> out{};
  put_u32(out, 0, static_cast<uint32_t>(tiles.size()));
  for (size_t i = 0; i < tiles.size(); ++i) {
    const Tile& t = tiles[i];
    // `bit_cast` keeps the two's-complement bits of the signed fields; an origin_x of -1 is
    // written as 0xFFFFFFFF.
    const uint32_t fields[8] = {std::bit_cast<uint32_t>(t.origin_x),
                                std::bit_cast<uint32_t>(t.origin_y),
                                std::bit_cast<uint32_t>(t.width),
                                std::bit_cast<uint32_t>(t.height),
                                t.layer,
                                t.texture_start_x,
                                t.texture_start_y,
                                t._pad0};
    // Tile i starts at 16 + 32i. For example, tile 2's layer (field 4) lands at 16 + 64 + 16 = 96.
    for (size_t f = 0; f < 8; ++f) put_u32(out, tiles_offset + i * sizeof(Tile) + 4 * f, fields[f]);
  }
  // Twelve floats, three columns of four, fill the 48 bytes from 2064 to the uniform's end at
  // 2112.
  std::array<float, 12> columns = screen_to_texture.matrix.to_std140_columns();
  for (size_t i = 0; i < columns.size(); ++i)
    put_u32(out, transform_offset + 4 * i, std::bit_cast<uint32_t>(columns[i]));
  return out;
}

Result<TiledTexture> TiledTexture::create(const Context& context, SharedTexture texture,
                                          std::vector<Tile> tiles,
                                          const Transform2& screen_to_texture_transform) {
  // The buffer is made first, so a failure returns no record and the moved-in texture is released
  // with the arguments.
  TrackedBuffer buffer = ZB_TRY(make_tiles_buffer(context, tiles, screen_to_texture_transform));
  return TiledTexture(std::move(texture), std::move(tiles), std::move(buffer),
                      screen_to_texture_transform);
}

TextureKey TiledTexture::transparent_request() {
  // A 1 x 1, one-layer RGBA16Float render texture, asked for exactly by `transparent`.
  return key_of(TextureKind::render(1), gpu::TextureFormat::RGBA16Float, 1, 1, 1);
}

TextureKey TiledTexture::render_request(const Bounds2f& screen_bounds, TextureFormat format,
                                        TextureKind kind) {
  const Bounds2i r = texture::bounds2f_to_2i_for_texture(screen_bounds);
  // Ordered, so both differences are non-negative; 64 bits because they may exceed i32. A side
  // larger than any device texture is kept at UINT32_MAX for the pool to refuse.
  const int64_t w = int64_t{r.max.x} - r.min.x;
  const int64_t h = int64_t{r.max.y} - r.min.y;
  // Example: bounds whose integer box is (5, 5)-(5, 9) give w = 0, so a 1 x 1, one-layer key is
  // requested.
  if (w <= 0 || h <= 0) return key_of(kind, gpu_format(format), 1, 1, 1);
  return key_of(kind, gpu_format(format), static_cast<uint32_t>(std::min<int64_t>(w, UINT32_MAX)),
                static_cast<uint32_t>(std::min<int64_t>(h, UINT32_MAX)), 1);
}

TextureKey TiledTexture::copy_request(const TextureKey& source, TextureFormat format,
                                      TextureKind kind) {
  // Only kind and format come from the arguments; width, height and layer count are copied from
  // `source`.
  return key_of(kind, gpu_format(format), source.width, source.height, source.layers);
}

TextureKey TiledTexture::untile_request(gpu::TextureFormat format, const Bounds2i& bounds) {
  const int64_t bw = int64_t{bounds.max.x} - bounds.min.x;
  const int64_t bh = int64_t{bounds.max.y} - bounds.min.y;
  // Uses the same rule as `render_request`: a non-positive side becomes 1 and a side past
  // UINT32_MAX is held there. The result is always one layer of storage kind.
  const uint32_t width = bw <= 0 ? 1 : static_cast<uint32_t>(std::min<int64_t>(bw, UINT32_MAX));
  const uint32_t height = bh <= 0 ? 1 : static_cast<uint32_t>(std::min<int64_t>(bh, UINT32_MAX));
  return key_of(TextureKind::storage(), format, width, height, 1);
}

Result<TiledTexture> TiledTexture::transparent(const Context& context) {
  // Exact size gives a 1 x 1 texture. It is not cleared: with no tiles, the shaders never read its
  // texel.
  TextureHandle handle = ZB_TRY(context.get_texture_exact(transparent_request()));
  return create(context, std::make_shared<const TextureHandle>(std::move(handle)), {},
                Transform2::identity());
}

Result<TiledTexture> TiledTexture::new_for_raster_image(
    const Context& context, SharedTexture texture, const Transform2& screen_to_texture_transform) {
  return new_raster_at_origin(context, std::move(texture), screen_to_texture_transform,
                              Point<int32_t, 2>(0, 0));
}

Result<TiledTexture> TiledTexture::new_raster_at_origin(
    const Context& context, SharedTexture texture, const Transform2& screen_to_texture_transform,
    Point<int32_t, 2> origin) {
  const gpu::Texture& t = texture->texture();
  // The tile covers the texture's full size from texel (0, 0) of layer 0.
  Tile tile{
      origin.x, origin.y, static_cast<int32_t>(t.width()), static_cast<int32_t>(t.height()), 0, 0,
      0,        0};
  return create(context, std::move(texture), {tile}, screen_to_texture_transform);
}

Result<TiledTexture> TiledTexture::new_to_render_in_screen_bounds(
    const Context& context, const gpu::CommandEncoder& encoder, const Bounds2f& screen_bounds,
    TextureFormat format, TextureKind kind) {
  // Converted the same way `render_request` converts it, so the tile and the requested size agree.
  const Bounds2i r = texture::bounds2f_to_2i_for_texture(screen_bounds);
  const TextureKey request = render_request(screen_bounds, format, kind);
  std::vector<Tile> tiles;
  // An empty box is requested at 1 x 1 and gets no tile.
  if (r.max.x > r.min.x && r.max.y > r.min.y) {
    // The tile takes the requested size, not the handed-out texture's, so extra texels of a bigger
    // texture lie outside every tile. For example, box (10, 20)-(110, 70) gives a tile at origin
    // (10, 20), 100 x 50, stored from texel (0, 0).
    tiles.push_back(Tile{r.min.x, r.min.y, static_cast<int32_t>(request.width),
                         static_cast<int32_t>(request.height), 0, 0, 0, 0});
  }
  TextureHandle handle = ZB_TRY(context.get_texture_bigger_than(request));
  // The clear is recorded before the record exists, so any later pass on `encoder` that renders
  // into it runs after the clear.
  ZB_TRY_VOID(clear_texture(context.device(), encoder, handle.texture()));
  return create(context, std::make_shared<const TextureHandle>(std::move(handle)), std::move(tiles),
                Transform2::identity());
}

Result<TiledTexture> TiledTexture::copy_for_invariant_transformation(
    const Context& context, const gpu::CommandEncoder& encoder, TextureFormat format,
    TextureKind kind) const {
  // The key is built from the texture actually held, which may exceed what was first requested.
  // The copy then has the same texel layout and the copied tiles still address valid texels.
  const gpu::Texture& source = gpu_texture();
  TextureHandle handle = ZB_TRY(context.get_texture_bigger_than(
      copy_request(key_of(kind, source.format(), source.width(), source.height(), source.layers()),
                   format, kind)));
  ZB_TRY_VOID(clear_texture(context.device(), encoder, handle.texture()));
  return create(context, std::make_shared<const TextureHandle>(std::move(handle)), tiles_,
                screen_to_texture_transform_);
}

Result<TiledTexture> TiledTexture::clone_with_screen_to_texture_transform(
    const Context& context, const Transform2& transform) const {
  // The shared texture handle is reused; a new uniform is built because the transform is encoded
  // into it.
  return create(context, texture_, tiles_, transform);
}

Result<TiledTexture::SharedTexture> TiledTexture::untile(const Context& context,
                                                         const gpu::CommandEncoder& encoder,
                                                         const Bounds2i& bounds) const {
  const gpu::Texture& source = gpu_texture();
  int64_t bw = int64_t{bounds.max.x} - bounds.min.x;
  int64_t bh = int64_t{bounds.max.y} - bounds.min.y;
  // The shortcut checks only the texture's size and layer count against the bounds, and returns
  // the existing texture with nothing copied.
  if (source.layers() == 1 && bounds.min.x == 0 && bounds.min.y == 0 &&
      bw == int64_t{source.width()} && bh == int64_t{source.height()}) {
    return texture_;
  }
  // Zero-sized bounds pass this check: they get a 1 x 1 texture, and every tile intersection is
  // then empty.
  if (bw < 0 || bh < 0)
    return internal_error(
        fmt::format("Cannot untile into bounds with negative size ({} x {}).", bw, bh));
  // Exact size, so texel (0, 0) of the new texture is origin pixel `bounds.min`.
  TextureHandle handle = ZB_TRY(context.get_texture_exact(untile_request(source.format(), bounds)));
  // Tiles need not cover the bounds; the rest must read as transparent, not as whatever the
  // pooled texture held before.
  ZB_TRY_VOID(clear_texture(context.device(), encoder, handle.texture()));
  const Rect64 b{bounds.min.x, bounds.min.y, bounds.max.x, bounds.max.y};
  for (const Tile& tile : tiles_) {
    Rect64 t = origin_rect(tile);
    Rect64 i{std::max(t.x0, b.x0), std::max(t.y0, b.y0), std::min(t.x1, b.x1),
             std::min(t.y1, b.y1)};
    if (i.x1 <= i.x0 || i.y1 <= i.y0) continue;
    // Example: a tile at origin (100, 50), 40 x 30, stored from texel (8, 0) of layer 2, with
    // bounds (120, 60)-(200, 200). Then t = (100, 50, 140, 80) and i = (120, 60, 140, 80), so the
    // copy reads from (28, 10, layer 2), writes to (0, 0), and spans 20 x 20.
    gpu::TextureOrigin from{static_cast<uint32_t>(i.x0 - t.x0 + tile.texture_start_x),
                            static_cast<uint32_t>(i.y0 - t.y0 + tile.texture_start_y), tile.layer,
                            0};
    gpu::TextureOrigin to{static_cast<uint32_t>(i.x0 - b.x0), static_cast<uint32_t>(i.y0 - b.y0), 0,
                          0};
    encoder.copy_texture_to_texture(
        source, from, handle.texture(), to,
        gpu::Extent{static_cast<uint32_t>(i.x1 - i.x0), static_cast<uint32_t>(i.y1 - i.y0), 1});
  }
  return std::make_shared<const TextureHandle>(std::move(handle));
}

Bounds2f TiledTexture::working_space_bounds_for_tiles(std::span<const Tile> tiles) {
  // A default-constructed Bounds2f is the (0, 0)-(0, 0) box the header describes.
  if (tiles.empty()) return Bounds2f{};
  std::optional<Bounds2f> merged;
  for (const Tile& t : tiles) {
    // Sums in 32-bit integers, as the shaders compute them.
    float ax = static_cast<float>(t.origin_x);
    // The sum wraps as unsigned and is read back as signed. For example, origin_x INT32_MAX with
    // width 1 gives -2147483648, which the ordering below then takes as x0.
    float bx = static_cast<float>(
        static_cast<int32_t>(static_cast<uint32_t>(t.origin_x) + static_cast<uint32_t>(t.width)));
    float ay = static_cast<float>(t.origin_y);
    float by = static_cast<float>(
        static_cast<int32_t>(static_cast<uint32_t>(t.origin_y) + static_cast<uint32_t>(t.height)));
    Bounds2f rect{{std::min(ax, bx), std::min(ay, by)}, {std::max(ax, bx), std::max(ay, by)}};
    // The first tile's rectangle seeds the box; each later one expands it.
    merged = merged ? merged->expanding_with_bounds(rect) : rect;
  }
  return *merged;
}

Result<gpu::BindGroup> TiledTexture::make_tile_bind_group_with_dimension(
    const Context& context, const gpu::BindGroupLayout& layout,
    gpu::ViewDimension dimension) const {
  gpu::TextureViewDesc desc;
  desc.dimension = dimension;
  auto view = gpu_texture().create_view(desc);
  if (!view) return fail(view.error());
  gpu::BindGroupEntry entries[] = {{0, std::move(*view)},
                                   {1, gpu::BufferBinding{tiles_buffer_.buffer()}}};
  auto group = context.device().create_bind_group("Tiled texture input", layout, entries);
  if (!group) return fail(group.error());
  return std::move(*group);
}

Result<gpu::BindGroup> TiledTexture::make_render_output_bind_group(
    const Context& context, const gpu::BindGroupLayout& layout, uint32_t layer) const {
  std::byte layer_bytes[4];
  // The layer index is written as 4 little-endian bytes, the same encoding the tiles uniform uses.
  put_u32(layer_bytes, 0, layer);
  // A new buffer is made on each call, so `make_render_pass` creates one per layer it draws.
  TrackedBuffer layer_buffer =
      ZB_TRY(gpu_buffer::create_uniform_buffer(context.device(), "Layer Buffer", layer_bytes));
  gpu::BindGroupEntry entries[] = {{0, gpu::BufferBinding{tiles_buffer_.buffer()}},
                                   {1, gpu::BufferBinding{layer_buffer.buffer()}}};
  auto group = context.device().create_bind_group("Tiled texture input", layout, entries);
  if (!group) return fail(group.error());
  return std::move(*group);
}

namespace {
gpu::ViewDimension input_dimension(const TiledTexture& input) {
  // A one-layer texture cannot be bound as an array on OpenGL ES.
  return input.gpu_texture().layers() < 2 ? gpu::ViewDimension::D2 : gpu::ViewDimension::D2Array;
}
}  // namespace

Result<gpu::ComputePassEncoder> TiledTexture::make_compute_pass(
    const Context& context, const gpu::CommandEncoder& encoder,
    const gpu::ComputePipeline& pipeline, const TiledTexture& input, const TiledTexture& output) {
  auto layout0 = pipeline.bind_group_layout(0);
  if (!layout0) return fail(layout0.error());
  auto layout1 = pipeline.bind_group_layout(1);
  if (!layout1) return fail(layout1.error());
  // The input's view dimension follows its layer count, while the output is always bound as a 2-D
  // array.
  gpu::BindGroup group0 =
      ZB_TRY(input.make_tile_bind_group_with_dimension(context, *layout0, input_dimension(input)));
  gpu::BindGroup group1 = ZB_TRY(
      output.make_tile_bind_group_with_dimension(context, *layout1, gpu::ViewDimension::D2Array));
  // The pass is returned still open; ending it is left to the caller.
  gpu::ComputePassEncoder pass = encoder.begin_compute_pass("Tiled texture compute pass");
  pass.set_pipeline(pipeline);
  pass.set_bind_group(0, group0);
  pass.set_bind_group(1, group1);
  return pass;
}

Result<void> TiledTexture::make_render_pass(
    const Context& context, const gpu::CommandEncoder& encoder, const gpu::RenderPipeline& pipeline,
    const TiledTexture& input, const TiledTexture& output,
    const std::function<void(const gpu::RenderPassEncoder&)>& bind_extra) {
  std::map<uint32_t, Bounds2i> used;  // ascending layers
  // Areas are measured in texels from texture_start, not in origin coordinates. For example,
  // layer-0 tiles of 64 x 64 from (0, 0) and 32 x 64 from (64, 0) merge to (0, 0)-(96, 64).
  for (const Tile& t : output.tiles()) {
    Bounds2i area = Bounds2i::new_from_point_with_size(
        Point<int32_t, 2>(static_cast<int32_t>(t.texture_start_x),
                          static_cast<int32_t>(t.texture_start_y)),
        Vector<int32_t, 2>(t.width, t.height));
    auto [it, inserted] = used.try_emplace(t.layer, area);
    if (!inserted) it->second = it->second.expanding_with_bounds(area);
  }
  // With no tiles, the function returns before any layout query or bind group.
  if (used.empty()) return {};
  auto layout0 = pipeline.bind_group_layout(0);
  if (!layout0) return fail(layout0.error());
  auto layout1 = pipeline.bind_group_layout(1);
  if (!layout1) return fail(layout1.error());
  // The input group is built once and set on every layer's pass; the output group is rebuilt per
  // layer because it carries the layer index.
  gpu::BindGroup group0 =
      ZB_TRY(input.make_tile_bind_group_with_dimension(context, *layout0, input_dimension(input)));
  for (const auto& [layer, a] : used) {
    gpu::BindGroup group1 = ZB_TRY(output.make_render_output_bind_group(context, *layout1, layer));
    gpu::TextureViewDesc view_desc;
    view_desc.label = "Tiled Texture Render View";
    // A single-layer 2-D view, because the colour attachment is one layer of the array.
    view_desc.dimension = gpu::ViewDimension::D2;
    view_desc.base_layer = layer;
    view_desc.layer_count = 1;
    auto view = output.gpu_texture().create_view(view_desc);
    if (!view) return fail(view.error());
    gpu::RenderPassDesc desc;
    desc.label = "Tiled texture render pass";
    desc.color_attachments.push_back(
        gpu::ColorAttachment{std::move(*view), {}, gpu::LoadOp::Clear, gpu::StoreOp::Store, {}});
    gpu::RenderPassEncoder pass = encoder.begin_render_pass(desc);
    pass.set_pipeline(pipeline);
    const float ax0 = static_cast<float>(a.min.x), ay0 = static_cast<float>(a.min.y);
    // The viewport and scissor both cover the layer's used area, so the six-vertex quad lands only
    // there.
    pass.set_viewport(ax0, ay0, static_cast<float>(a.max.x) - ax0,
                      static_cast<float>(a.max.y) - ay0, 0.0f, 1.0f);
    pass.set_scissor_rect(static_cast<uint32_t>(a.min.x), static_cast<uint32_t>(a.min.y),
                          static_cast<uint32_t>(a.max.x - a.min.x),
                          static_cast<uint32_t>(a.max.y - a.min.y));
    pass.set_bind_group(0, group0);
    pass.set_bind_group(1, group1);
    if (bind_extra) bind_extra(pass);
    pass.draw(6, 1, 0, 0);
    // Each pass is ended before the next begins, because an encoder records one pass at a time.
    pass.end();
  }
  return {};
}

Result<void> clear_texture(const gpu::Device& device, const gpu::CommandEncoder& encoder,
                           const gpu::Texture& texture) {
  // Render-attachment textures are cleared by an empty pass per layer whose load operation clears
  // it.
  if (texture.usage() & gpu::texture_usage::render_attachment) {
    for (uint32_t layer = 0; layer < texture.layers(); ++layer) {
      auto view = texture.create_layer_view(layer);
      if (!view) return fail(view.error());
      gpu::RenderPassDesc desc;
      desc.label = "Clear pooled texture";
      desc.color_attachments.push_back(
          gpu::ColorAttachment{std::move(*view), {}, gpu::LoadOp::Clear, gpu::StoreOp::Store, {}});
      encoder.begin_render_pass(desc).end();
    }
    return {};
  }
  if (!(texture.usage() & gpu::texture_usage::copy_dst)) {
    return internal_error(
        "A texture that is neither a render attachment nor a copy destination cannot be cleared.");
  }
  // A zero texel size means the format is refused rather than cleared.
  const uint32_t texel = gpu::bytes_per_texel(texture.format());
  if (texel == 0)
    return internal_error(
        fmt::format("Cannot clear a texture of format {}.", gpu::format_name(texture.format())));
  // Rows are padded as buffer-to-texture copies require; the buffer's row pitch uses this padded
  // size.
  const uint32_t row = gpu::padded_bytes_per_row(texture.width() * texel);
  // New buffers start zeroed; a bounded strip of rows is copied repeatedly so that a large
  // texture does not need an equally large buffer.
  const uint32_t strip_rows = std::clamp<uint32_t>((1u << 20) / row, 1u, texture.height());
  gpu::BufferDesc desc;
  desc.label = "Zero rows for clearing";
  // At most 1 MiB, or one padded row when a single row is larger.
  desc.size = uint64_t{row} * strip_rows;
  desc.usage = gpu::buffer_usage::copy_src;
  auto zeros = device.create_buffer(desc);
  if (!zeros) return fail(zeros.error());
  for (uint32_t layer = 0; layer < texture.layers(); ++layer) {
    for (uint32_t y = 0; y < texture.height(); y += strip_rows) {
      // Only the last strip of a layer can be shorter than `strip_rows`.
      uint32_t rows = std::min(strip_rows, texture.height() - y);
      // The same zeroed buffer is read from offset 0 for every strip of every layer.
      encoder.copy_buffer_to_texture(*zeros, gpu::BufferLayout{0, row, rows}, texture,
                                     gpu::TextureOrigin{0, y, layer, 0},
                                     gpu::Extent{texture.width(), rows, 1});
    }
  }
  return {};
}

}  // namespace zanbrel
