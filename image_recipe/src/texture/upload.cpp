/*
 * Turns decoded image samples into one pooled GPU texture. bytes_to_texture picks a path from the
 * colour type and bit depth. Palette images and 1-, 2- or 4-bit grey images are first expanded on
 * the CPU to tightly packed 8-bit RGBA, and every path then goes through upload. upload does one
 * of three things: it reduces an image that is too large, passes 8-bit RGBA straight through when
 * its rows already fit the copy pitch, or converts the rows with convert_rows into padded RGBA8 or
 * half-float rows. generate_texture then checks the memory budget, pins the device, takes a pooled
 * texture, fills a staging buffer and submits one copy.
 */
#include "image_recipe/src/texture/upload.hpp"

#include <fmt/format.h>

#include <array>
#include <cstddef>
#include <string>

#include "gpu/src/encoder.hpp"
#include "image_recipe/src/pixel/decoded_samples.hpp"
#include "image_recipe/src/pixel/half_float.hpp"
#include "image_recipe/src/texture/allocation_guard.hpp"
#include "image_recipe/src/texture/downscale.hpp"
#include "image_recipe/src/texture/upload_budget.hpp"
#include "image_recipe/src/tracked_buffer.hpp"
#include "kit/src/context.hpp"
#include "kit/src/generated/error_variants.hpp"
#include "kit/src/gpu_error.hpp"

namespace zanbrel {
namespace {

constexpr const char* kBufferLabel = "Image Read Temp Buffer";
constexpr const char* kEncoderLabel = "Image Read Command Encoder";

// The number of interleaved samples per pixel in the input. Palette counts its single index. The
// final return covers enum values that the switch does not name.
uint32_t samples_per_pixel(ColorType type) {
  switch (type) {
    case ColorType::Grayscale:
      return 1;
    case ColorType::RGB:
      return 3;
    case ColorType::GrayscaleAlpha:
      return 2;
    case ColorType::RGBAlpha:
    case ColorType::CMYK:
      return 4;
    case ColorType::Palette:
      return 1;
  }
  return 1;
}

// Reads two bytes as a big-endian value, so bytes 0x12, 0x34 give 0x1234.
uint16_t be16(const uint8_t* p) { return uint16_t((uint16_t(p[0]) << 8) | p[1]); }

// Zero sides and short buffers are refused before any indexing: every conversion below reads
// height rows of `row_bytes` without further checks.
Result<void> check_samples(std::span<const uint8_t> bytes, uint32_t width, uint32_t height,
                           uint64_t row_bytes) {
  if (width == 0 || height == 0) {
    return invalid_input(fmt::format("cannot upload an image of {} x {} pixels", width, height));
  }
  // The required length is every row in full. For example, 3 rows of 12 bytes need 36 bytes, so a
  // 35-byte buffer is refused here.
  const uint64_t needed = saturating_product(row_bytes, height);
  if (bytes.size() < needed) {
    return invalid_input(
        fmt::format("image samples too short: {} bytes for {} x {} pixels, need {}", bytes.size(),
                    width, height, needed));
  }
  return {};
}

// The tRNS contents as raw 16-bit samples for the reduction: one grey value or R, G, B; empty
// when the chunk is too short for the colour type or the colour type has no such chunk.
std::vector<uint16_t> transparent_samples(ColorType type,
                                          std::optional<std::span<const uint8_t>> transparency) {
  if (!transparency) return {};
  const auto& t = *transparency;
  // A grey tRNS chunk needs 2 bytes and an RGB one 6 bytes. A shorter chunk yields an empty
  // vector, which the callers treat as "no transparent colour".
  if (type == ColorType::Grayscale && t.size() >= 2) return {be16(t.data())};
  if (type == ColorType::RGB && t.size() >= 6)
    return {be16(t.data()), be16(t.data() + 2), be16(t.data() + 4)};
  return {};
}

// Sample x of a row packed at `bit_depth` bits, leftmost pixel in the highest bits.
uint8_t packed_sample(const uint8_t* row, uint32_t x, uint8_t bit_depth) {
  // The sample's first bit offset in the row. With bit_depth 2 and x 5, bit is 10, so the sample
  // sits in byte 1. The shift is 8 − 2 − 2 = 4, and mask 3 keeps bits 5 and 4 of that byte.
  const uint64_t bit = uint64_t(x) * bit_depth;
  const uint8_t byte = row[bit / 8];
  // For bit_depth 8 the mask is 0xFF and the shift is 0, because bit % 8 is always 0 at that
  // depth.
  const uint8_t mask = uint8_t((1u << bit_depth) - 1);
  return uint8_t((byte >> (8 - bit_depth - bit % 8)) & mask);
}

// allow_eight is only set for palette indices. 8-bit grey never reaches here because it goes
// through convert_rows instead.
Result<void> check_packed_depth(uint8_t bit_depth, bool allow_eight) {
  if (bit_depth == 1 || bit_depth == 2 || bit_depth == 4 || (allow_eight && bit_depth == 8))
    return {};
  return fail(errors::UnexpectedBitDepth{bit_depth});
}

uint64_t packed_row_bytes(uint32_t width, uint8_t bit_depth) {
  // Rounds the bit count up to whole bytes, so 5 pixels at 2 bits take 10 bits and therefore 2
  // bytes. Every row starts on a byte boundary.
  return (uint64_t(width) * bit_depth + 7) / 8;
}

Result<UploadRows> convert_rows(std::span<const uint8_t> bytes, uint32_t width, uint32_t height,
                                ColorType type,
                                std::optional<std::span<const uint8_t>> transparency,
                                uint32_t sample_size) {
  // Palette indices carry no colour by themselves. Such images must already have been expanded by
  // expand_palette, and this path refuses them.
  if (type == ColorType::Palette) return fail(errors::UnsupportedColorFormat{to_string(type)});
  // Input bytes per pixel. For example, 16-bit RGB is 3 × 2 = 6 bytes.
  const uint32_t in_pixel = samples_per_pixel(type) * sample_size;
  ZB_TRY_VOID(check_samples(bytes, width, height, uint64_t(width) * in_pixel));
  // Four output channels per pixel, each either one byte or a two-byte half float.
  const uint32_t out_pixel = 4 * sample_size;
  // Pads the row to the copy pitch, a multiple of 256. For example, 100 RGBA8 pixels take 400
  // bytes, padded to 512. The result is empty when the padded length does not fit in 32 bits.
  const std::optional<uint32_t> row_bytes = padded_bytes_per_row(uint64_t(width) * out_pixel);
  if (!row_bytes) return invalid_input(fmt::format("image too wide to upload: {} pixels", width));

  const std::vector<uint16_t> clear = transparent_samples(type, transparency);
  UploadRows out{width, height, *row_bytes, {}};
  // Sized once, padding zeroed; each row is then written in place.
  out.rows.assign(size_t(*row_bytes) * height, 0);
  // The write cursor. It is reset at the start of every row before any push.
  uint8_t* at = nullptr;
  // Writes one output sample. 8-bit samples are copied as they are. 16-bit samples are scaled to
  // [0, 1] and stored as half-float bits, low byte first, so 65535 becomes 1.0, whose half bits
  // 0x3C00 are written as 0x00, 0x3C.
  auto push = [&](uint16_t raw) {
    if (sample_size == 1) {
      *at++ = uint8_t(raw);
    } else {
      const uint16_t h = float_to_half_bits(float(raw) / 65535.0f);
      *at++ = uint8_t(h & 0xFF);
      *at++ = uint8_t(h >> 8);
    }
  };
  // The alpha a transparency match produces, and full opacity, as raw samples of the output.
  const uint16_t opaque = sample_size == 1 ? 0xFF : 0xFFFF;
  for (uint32_t y = 0; y < height; ++y) {
    // Input rows have no padding, so the row stride is width × in_pixel.
    const uint8_t* row = bytes.data() + size_t(y) * width * in_pixel;
    // Output rows start at multiples of the padded pitch. The bytes after the last pixel keep the
    // zeros from the assign above.
    at = out.rows.data() + size_t(y) * *row_bytes;
    for (uint32_t x = 0; x < width; ++x) {
      const uint8_t* p = row + size_t(x) * in_pixel;
      // Sample i of the current pixel. At 16 bits each sample is a big-endian pair.
      auto s = [&](size_t i) -> uint16_t { return sample_size == 1 ? p[i] : be16(p + 2 * i); };
      switch (type) {
        case ColorType::Grayscale: {
          const uint16_t v = s(0);
          // Transparency compares raw samples before any conversion. A 16-bit tRNS grey is
          // therefore matched against the full 16-bit value.
          const bool transparent = !clear.empty() && clear[0] == v;
          push(v), push(v), push(v), push(transparent ? 0 : opaque);
          break;
        }
        case ColorType::RGB: {
          const uint16_t r = s(0), g = s(1), b = s(2);
          // An RGB pixel is transparent only when all three raw samples equal the tRNS colour.
          const bool transparent =
              !clear.empty() && clear[0] == r && clear[1] == g && clear[2] == b;
          push(r), push(g), push(b), push(transparent ? 0 : opaque);
          break;
        }
        case ColorType::GrayscaleAlpha:
          push(s(0)), push(s(0)), push(s(0)), push(s(1));
          break;
        // RGBAlpha and CMYK land here, and their four samples are copied in order.
        default:
          push(s(0)), push(s(1)), push(s(2)), push(s(3));
          break;
      }
    }
  }
  return out;
}

Result<UploadRows> direct_rows(std::span<const uint8_t> bytes, uint32_t width, uint32_t height,
                               ColorType type, std::optional<std::span<const uint8_t>> transparency,
                               uint32_t sample_size) {
  // The conversion allocates the full padded image. It runs inside guard_allocation with the
  // image's width and height, and its Result is passed on unchanged.
  return guard_allocation(width, height, [&] {
    return convert_rows(bytes, width, height, type, transparency, sample_size);
  });
}

Result<TextureHandle> upload(const Context& context, std::span<const uint8_t> bytes, uint32_t width,
                             uint32_t height, ColorType type,
                             std::optional<std::span<const uint8_t>> transparency,
                             uint32_t sample_size) {
  const uint32_t max = context.max_texture_dimensions();
  // Output sample bits are 8 × sample_size: 8 gives RGBA8Unorm and 16 gives RGBA16Float.
  const TextureFormat format = upload_format(uint8_t(8 * sample_size));
  // The same extent test that check_upload_fits_budget uses. When a side exceeds max, the scaled
  // converters build smaller rows and those are uploaded instead of the full-size image.
  if (upload_extent(width, height, max).reduced) {
    const std::vector<uint16_t> clear = transparent_samples(type, transparency);
    ScaledRows reduced = ZB_TRY(
        sample_size == 1 ? rgba8unorm_scaled_to_texture(bytes, width, height, type, clear, max)
                         : rgbaf16_scaled_to_texture(bytes, width, height, type, clear, max));
    return generate_texture(context, reduced.rows, format, reduced.width, reduced.height,
                            reduced.bytes_per_row);
  }
  // 8-bit RGBA rows whose length is already the copy's row pitch go to the GPU as they are,
  // without a converted copy of the image.
  const uint64_t rgba8_row_bytes = uint64_t(width) * 4;
  // The pass-through needs width × 4 to equal its padded length. A width of 64 gives 256 bytes and
  // qualifies. A width of 100 gives 400 bytes, which pads to 512, so it falls through to
  // conversion.
  if (sample_size == 1 && type == ColorType::RGBAlpha &&
      padded_bytes_per_row(rgba8_row_bytes) == rgba8_row_bytes) {
    // No conversion reads these bytes first, so their length is checked here before
    // generate_texture copies them.
    ZB_TRY_VOID(check_samples(bytes, width, height, rgba8_row_bytes));
    return generate_texture(context, bytes, format, width, height, uint32_t(rgba8_row_bytes));
  }
  UploadRows rows = ZB_TRY(direct_rows(bytes, width, height, type, transparency, sample_size));
  return generate_texture(context, rows.rows, format, rows.width, rows.height, rows.bytes_per_row);
}

}  // namespace

// Output is four bytes per pixel with no row padding. upload pads it later as 8-bit RGBA.
Result<std::vector<uint8_t>> expand_low_bit_grey(
    std::span<const uint8_t> bytes, uint32_t width, uint32_t height, uint8_t bit_depth,
    std::optional<std::span<const uint8_t>> transparency) {
  ZB_TRY_VOID(check_packed_depth(bit_depth, false));
  const uint64_t row_bytes = packed_row_bytes(width, bit_depth);
  ZB_TRY_VOID(check_samples(bytes, width, height, row_bytes));
  // The largest raw sample, used to stretch samples to 0–255.
  const uint32_t mask = (1u << bit_depth) - 1;
  const std::optional<uint16_t> clear = transparency && transparency->size() >= 2
                                            ? std::optional(be16(transparency->data()))
                                            : std::nullopt;
  std::vector<uint8_t> out;
  out.reserve(size_t(width) * height * 4);
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* row = bytes.data() + size_t(y) * row_bytes;
    for (uint32_t x = 0; x < width; ++x) {
      const uint8_t sample = packed_sample(row, x, bit_depth);
      // Scales by 255 / mask. For example, a 2-bit sample of 2 gives 2 × 255 / 3 = 170, and a
      // 1-bit sample of 1 gives 255.
      const uint8_t v = uint8_t(sample * 255u / mask);
      // Alpha compares the raw sample, not the scaled one. A 2-bit tRNS value of 1 matches sample
      // 1, not the scaled value 85.
      out.insert(out.end(), {v, v, v, uint8_t(clear == sample ? 0 : 255)});
    }
  }
  return out;
}

Result<std::vector<uint8_t>> expand_palette(std::span<const uint8_t> bytes, uint32_t width,
                                            uint32_t height, uint8_t bit_depth,
                                            std::span<const uint8_t> palette,
                                            std::optional<std::span<const uint8_t>> transparency) {
  // Unlike grey, palette indices may also be 8 bits wide.
  ZB_TRY_VOID(check_packed_depth(bit_depth, true));
  const uint64_t row_bytes = packed_row_bytes(width, bit_depth);
  ZB_TRY_VOID(check_samples(bytes, width, height, row_bytes));
  // An index past the palette reads 0 instead of going out of bounds. For example, with a 2-entry
  // (6-byte) palette, index 3 asks for bytes 9 to 11 and gets 0, 0, 0.
  auto channel = [&](size_t at) -> uint8_t { return at < palette.size() ? palette[at] : 0; };
  std::vector<uint8_t> out;
  out.reserve(size_t(width) * height * 4);
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* row = bytes.data() + size_t(y) * row_bytes;
    for (uint32_t x = 0; x < width; ++x) {
      // 8-bit indices are whole bytes and are read directly from the row.
      const size_t i = bit_depth == 8 ? row[x] : packed_sample(row, x, bit_depth);
      // tRNS holds one alpha byte per palette index. Indices beyond its length are opaque.
      const uint8_t alpha = transparency && i < transparency->size() ? (*transparency)[i] : 255;
      out.insert(out.end(), {channel(3 * i), channel(3 * i + 1), channel(3 * i + 2), alpha});
    }
  }
  return out;
}

Result<UploadRows> rgba8unorm_rows(std::span<const uint8_t> bytes, uint32_t width, uint32_t height,
                                   ColorType color_type,
                                   std::optional<std::span<const uint8_t>> transparency) {
  return direct_rows(bytes, width, height, color_type, transparency, 1);
}

Result<UploadRows> rgbaf16_rows(std::span<const uint8_t> bytes, uint32_t width, uint32_t height,
                                ColorType color_type,
                                std::optional<std::span<const uint8_t>> transparency) {
  return direct_rows(bytes, width, height, color_type, transparency, 2);
}

Result<TextureHandle> rgba8unorm_to_texture(const Context& context, std::span<const uint8_t> bytes,
                                            uint32_t width, uint32_t height, ColorType color_type,
                                            std::optional<std::span<const uint8_t>> transparency) {
  return upload(context, bytes, width, height, color_type, transparency, 1);
}

Result<TextureHandle> rgbaf16_to_texture(const Context& context, std::span<const uint8_t> bytes,
                                         uint32_t width, uint32_t height, ColorType color_type,
                                         std::optional<std::span<const uint8_t>> transparency) {
  return upload(context, bytes, width, height, color_type, transparency, 2);
}

Result<TextureHandle> bytes_to_texture(const Context& context, std::span<const uint8_t> bytes,
                                       uint32_t width, uint32_t height, ColorType color_type,
                                       uint8_t bit_depth,
                                       std::optional<std::span<const uint8_t>> palette,
                                       std::optional<std::span<const uint8_t>> transparency) {
  // Depths that only palette and grey images can use here. Other colour types at these depths fall
  // through to the final failure.
  const bool low = bit_depth == 1 || bit_depth == 2 || bit_depth == 4;
  if (color_type == ColorType::Palette) {
    if (!low && bit_depth != 8) return fail(errors::UnexpectedBitDepth{bit_depth});
    if (!palette) {
      return fail(errors::UnsupportedColorFormat{"Indexed PNG is missing its palette (PLTE)"});
    }
    // The expanded bytes already carry alpha, so the upload continues as RGBAlpha with no
    // transparency chunk.
    const std::vector<uint8_t> rgba = ZB_TRY(guard_allocation(width, height, [&] {
      return expand_palette(bytes, width, height, bit_depth, *palette, transparency);
    }));
    return rgba8unorm_to_texture(context, rgba, width, height, ColorType::RGBAlpha, std::nullopt);
  }
  if (color_type == ColorType::Grayscale && low) {
    const std::vector<uint8_t> rgba = ZB_TRY(guard_allocation(width, height, [&] {
      return expand_low_bit_grey(bytes, width, height, bit_depth, transparency);
    }));
    return rgba8unorm_to_texture(context, rgba, width, height, ColorType::RGBAlpha, std::nullopt);
  }
  // 8-bit and 16-bit samples of the remaining colour types go to upload without CPU expansion.
  if (bit_depth == 8)
    return rgba8unorm_to_texture(context, bytes, width, height, color_type, transparency);
  if (bit_depth == 16)
    return rgbaf16_to_texture(context, bytes, width, height, color_type, transparency);
  return fail(errors::UnexpectedBitDepth{bit_depth});
}

Result<TextureHandle> generate_texture(const Context& unpinned, std::span<const uint8_t> rows,
                                       TextureFormat format, uint32_t width, uint32_t height,
                                       uint32_t bytes_per_row) {
  // The copy reads height full pitch rows, padding included.
  const uint64_t byte_count = uint64_t(bytes_per_row) * height;
  if (rows.size() < byte_count) {
    return invalid_input(
        fmt::format("texture rows too short: {} bytes, need {}", rows.size(), byte_count));
  }
  // The budget is checked before the device is pinned or a texture is taken from the pool, so a
  // refused upload takes nothing.
  ZB_TRY_VOID(check_upload_gpu_memory(unpinned, format, width, height, bytes_per_row));
  // Every step works on the device the upload started on, even if it is replaced meanwhile.
  const Context context = unpinned.pinned_to_device();
  // Refuses early when the pinned device is already lost, before the pool is touched.
  ZB_TRY_VOID(context.check_device());
  // The texture must match exactly: storage kind, the GPU form of the format, this size, and one
  // layer.
  TextureHandle handle = ZB_TRY(context.get_texture_exact(
      TextureKey{TextureKind::storage(), gpu_format(format), width, height, 1}));
  if (handle.texture().width() != width) return internal_error("width not expected");
  if (handle.texture().height() != height) return internal_error("height not expected");
  // A test hook between taking the texture and writing it. Nothing runs here when it is unset.
  if (upload_testing::between_steps) upload_testing::between_steps();

  const gpu::Device device = context.device();
  const uint64_t max_size = device.limits().max_buffer_size;
  // The staging buffer holds all byte_count bytes, so it must fit the device's per-buffer limit.
  if (max_size < byte_count) return fail(errors::BufferTooLarge{max_size, byte_count});

  // A buffer the CPU may map for writing is filled in place; any other buffer mapped at creation
  // gets a staging copy of its own from the driver, a second full-size buffer for the upload.
  auto buffer = device.create_buffer_init(
      kBufferLabel, gpu::buffer_usage::copy_src | gpu::buffer_usage::map_write,
      std::as_bytes(rows.first(size_t(byte_count))));
  // Only the first byte_count bytes of rows are written into the buffer, so a longer span is
  // accepted. Creation failure is returned as is.
  if (!buffer) return fail(buffer.error());
  // Registers the buffer with the tracker for the totals. The entry is released when tracked is
  // destroyed at return.
  const TrackedBuffer tracked = ZB_TRACKED_BUFFER(std::move(*buffer), kBufferLabel);

  const gpu::CommandEncoder encoder = device.create_command_encoder(kEncoderLabel);
  // The buffer layout starts at offset 0, with a row pitch of bytes_per_row and height rows per
  // image. Only width × height texels are written.
  encoder.copy_buffer_to_texture(tracked.buffer(), gpu::BufferLayout{0, bytes_per_row, height},
                                 handle.texture(), gpu::TextureOrigin{},
                                 gpu::Extent{width, height, 1});
  // Encoding and submission errors are returned before the device check.
  auto commands = encoder.finish();
  if (!commands) return fail(commands.error());
  auto submitted = context.queue().submit(*commands);
  if (!submitted) return fail(submitted.error());
  // A lost device ignores the copy without saying so: the texture would hold nothing.
  ZB_TRY_VOID(context.check_device());
  return handle;
}

}  // namespace zanbrel
