// Staging and upload of colour lookup tables.
#include "image_recipe/src/shaders/color_lookup_table.hpp"

#include <fmt/format.h>

#include <bit>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "gpu/src/format.hpp"
#include "gpu/src/queue.hpp"
#include "kit/src/generated/error_variants.hpp"
#include "kit/src/gpu_error.hpp"

namespace zanbrel {

namespace {

// Each texel is four 4-byte floats (RGBA32Float). The texel offsets in make_staging and the
// texture format in upload both rely on this size.
constexpr uint64_t kTexelBytes = 16;

// grid_size^power, or nothing when it does not fit in 64 bits.
std::optional<uint64_t> checked_power(uint64_t base, int power) {
  uint64_t result = 1;
  // Multiplies one step at a time and refuses any step where result * base would pass the 64-bit
  // maximum; a power of 0 gives 1. For example, with base 65536 and power 4, three steps give
  // 2^48, which exceeds max / 65536 = 2^48 - 1, so nothing is returned.
  for (int i = 0; i < power; ++i) {
    if (base != 0 && result > std::numeric_limits<uint64_t>::max() / base) return std::nullopt;
    result *= base;
  }
  return result;
}

// `inputs` is 3 or 4: the rows are N or N^2 long runs of N^2 consecutive entries.
Result<ClutStaging> make_staging(uint32_t grid_size, std::span<const ClutEntry> entries,
                                 int inputs) {
  // Rejected first, so checked_power and the width below never see a zero grid.
  if (grid_size == 0)
    return invalid_input("colour lookup table grid size must be at least 1, got 0");
  std::optional<uint64_t> needed = checked_power(grid_size, inputs);
  // A power that overflowed can never be met by a real span, so it fails with the same message;
  // entries past N^inputs are ignored.
  if (!needed || entries.size() < *needed) {
    return invalid_input(
        fmt::format("colour lookup table of grid size {} needs {}^{} entries, got {}", grid_size,
                    grid_size, inputs, entries.size()));
  }
  // With enough entries present, N^2 * 16 bytes per row is far from overflowing.
  uint64_t width = uint64_t{grid_size} * grid_size;
  // Three inputs give N rows and four give N^2 rows, so a four-input table is N^2 texels on both
  // sides.
  uint64_t height = inputs == 3 ? grid_size : width;
  uint64_t row_bytes = width * kTexelBytes;
  // Rounds row_bytes up to a multiple of gpu::copy_row_alignment. With an alignment of 256, N = 2
  // gives 2^2 * 16 = 64 bytes, padded to 256.
  uint64_t bytes_per_row =
      (row_bytes + gpu::copy_row_alignment - 1) / gpu::copy_row_alignment * gpu::copy_row_alignment;
  // bytes_per_row is at least width * 16, and height never exceeds width. So passing this check
  // also makes the narrowing casts of width and height below lossless.
  if (bytes_per_row > std::numeric_limits<uint32_t>::max()) {
    return invalid_input(
        fmt::format("colour lookup table of grid size {} is too large to upload", grid_size));
  }

  ClutStaging staging;
  staging.width = static_cast<uint32_t>(width);
  staging.height = static_cast<uint32_t>(height);
  staging.bytes_per_row = static_cast<uint32_t>(bytes_per_row);
  staging.rows_per_image = staging.height;
  // Zero-filling first leaves the row padding and every texel's fourth float as zero bytes.
  staging.bytes.assign(bytes_per_row * height, std::byte{0});
  for (uint64_t row = 0; row < height; ++row) {
    std::byte* out = staging.bytes.data() + row * bytes_per_row;
    for (uint64_t column = 0; column < width; ++column) {
      // Row-major walk. For three inputs and N = 2, entry 5 (r 1, g 0, b 1) lands at row 1, column
      // 1.
      const ClutEntry& entry = entries[row * width + column];
      // The fourth channel stays 0: the sampling shader reads only red, green and blue.
      for (size_t c = 0; c < 3; ++c) {
        // Writing the float's bits lowest byte first makes the output little-endian on any host:
        // 1.0f (0x3F800000) becomes 00 00 80 3F at byte 4 * c of the texel.
        uint32_t bits = std::bit_cast<uint32_t>(entry[c]);
        for (int b = 0; b < 4; ++b)
          out[column * kTexelBytes + 4 * c + b] = static_cast<std::byte>(bits >> (8 * b));
      }
    }
  }
  return staging;
}

Result<gpu::Texture> upload(const gpu::Device& device, std::string_view label,
                            const ClutStaging& staging) {
  uint32_t max_side = device.limits().max_texture_dimension_2d;
  // Checked before create_texture, so an oversized table fails with TextureTooLarge rather than a
  // device error.
  if (staging.width > max_side || staging.height > max_side) {
    return fail(errors::TextureTooLarge{max_side, staging.width, staging.height});
  }
  gpu::TextureDesc desc;
  desc.label = std::string(label);
  desc.width = staging.width;
  desc.height = staging.height;
  desc.format = gpu::TextureFormat::RGBA32Float;
  desc.usage = gpu::texture_usage::copy_dst | gpu::texture_usage::texture_binding;
  auto texture = device.create_texture(desc);
  // Device errors from creation and from the write are reported with the texture's label.
  if (!texture) return fail(texture.error(), label);
  // The layout repeats the staging's padded row pitch and row count, starting at offset 0 of the
  // bytes.
  auto written = device.queue().write_texture(
      *texture, gpu::TextureOrigin{}, staging.bytes,
      gpu::BufferLayout{0, staging.bytes_per_row, staging.rows_per_image},
      gpu::Extent{staging.width, staging.height, 1});
  if (!written) return fail(written.error(), label);
  return std::move(*texture);
}

}  // namespace

Result<ClutStaging> make_clut_staging(uint32_t grid_size, std::span<const ClutEntry> entries) {
  return make_staging(grid_size, entries, 3);
}

Result<ClutStaging> make_clut4_channel_to_3_channel_staging(uint32_t grid_size,
                                                            std::span<const ClutEntry> entries) {
  return make_staging(grid_size, entries, 4);
}

Result<gpu::Texture> make_clut_texture(const gpu::Device& device, uint32_t grid_size,
                                       std::span<const ClutEntry> entries) {
  // A staging error returns here, before the device is touched.
  ClutStaging staging = ZB_TRY(make_clut_staging(grid_size, entries));
  return upload(device, "CLUT Data Texture", staging);
}

Result<gpu::Texture> make_clut4_channel_to_3_channel_texture(const gpu::Device& device,
                                                             uint32_t grid_size,
                                                             std::span<const ClutEntry> entries) {
  ClutStaging staging = ZB_TRY(make_clut4_channel_to_3_channel_staging(grid_size, entries));
  return upload(device, "4 Channel CLUT Data Texture", staging);
}

}  // namespace zanbrel
