// Decoded image samples into one pooled GPU texture the renderer samples as RGBA: samples of
// 8 bits or fewer become an rgba8unorm texture, 16-bit samples an rgba16float texture. Grey,
// grey-alpha, RGB, RGBA, CMYK and palette layouts are expanded on the CPU, a PNG transparency
// chunk becomes alpha, and an image with a side above the context's maximum is reduced first.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "color/src/icc/color_type.hpp"
#include "image_recipe/src/texture/texture_format.hpp"
#include "kit/src/error.hpp"
#include "kit/src/gpu_texture_device.hpp"

namespace zanbrel {

class Context;

// Rows of RGBA pixels ready for one buffer-to-texture copy; each row `bytes_per_row` long (a
// multiple of 256) with zeros after the pixels.
struct UploadRows {
  uint32_t width{};
  uint32_t height{};
  uint32_t bytes_per_row{};
  std::vector<uint8_t> rows;
};

// `bytes`: rows top to bottom without padding; 16-bit samples big-endian; 1-, 2- and 4-bit
// samples packed most significant first, each row starting on a byte boundary. `palette` and
// `transparency` are the PNG PLTE and tRNS contents. JPEG images pass bit depth 8 and neither.
//
// Fails with UnexpectedBitDepth for a bit depth the colour type does not allow, with
// UnsupportedColorFormat for a palette image without a palette, and with InvalidInput for a zero
// side or a sample buffer shorter than height rows of the layout.
Result<TextureHandle> bytes_to_texture(const Context& context, std::span<const uint8_t> bytes,
                                       uint32_t width, uint32_t height, ColorType color_type,
                                       uint8_t bit_depth,
                                       std::optional<std::span<const uint8_t>> palette,
                                       std::optional<std::span<const uint8_t>> transparency);

// 8-bit samples of any colour type but Palette.
Result<TextureHandle> rgba8unorm_to_texture(const Context& context, std::span<const uint8_t> bytes,
                                            uint32_t width, uint32_t height, ColorType color_type,
                                            std::optional<std::span<const uint8_t>> transparency);
// 16-bit big-endian samples of any colour type but Palette.
Result<TextureHandle> rgbaf16_to_texture(const Context& context, std::span<const uint8_t> bytes,
                                         uint32_t width, uint32_t height, ColorType color_type,
                                         std::optional<std::span<const uint8_t>> transparency);

// Writes prepared rows into a new pooled storage texture of the given size with one copy
// command, submitted before returning; the caller does not wait for the GPU. Every step uses the
// device generation current at its start. BufferTooLarge when the rows exceed the device's
// buffer limit; InvalidInput when the texture and the rows together exceed the context's GPU
// memory budget; the device-lost error of Context::check_device when that device is lost
// before the copy is submitted.
Result<TextureHandle> generate_texture(const Context& context, std::span<const uint8_t> rows,
                                       TextureFormat format, uint32_t width, uint32_t height,
                                       uint32_t bytes_per_row);

namespace upload_testing {
// When set, generate_texture calls it between taking the texture from the pool and writing it,
// on whichever thread uploads, so that a test can lose the device in the middle of an upload.
// Set and cleared by a test while no upload runs.
inline std::function<void()> between_steps;
}  // namespace upload_testing

// The CPU halves of the upload, apart so that they can run without a device.

// 1-, 2- or 4-bit grey samples to tightly packed RGBA bytes, scaled to the full byte range; a
// pixel whose raw sample equals the tRNS grey value is transparent.
Result<std::vector<uint8_t>> expand_low_bit_grey(
    std::span<const uint8_t> bytes, uint32_t width, uint32_t height, uint8_t bit_depth,
    std::optional<std::span<const uint8_t>> transparency);
// Palette indices of 1, 2, 4 or 8 bits to tightly packed RGBA bytes. Channels past the end of
// the palette are 0; alpha comes from tRNS where it covers the index, else 255.
Result<std::vector<uint8_t>> expand_palette(std::span<const uint8_t> bytes, uint32_t width,
                                            uint32_t height, uint8_t bit_depth,
                                            std::span<const uint8_t> palette,
                                            std::optional<std::span<const uint8_t>> transparency);
// Full-size conversion of 8-bit samples to padded RGBA8 rows.
Result<UploadRows> rgba8unorm_rows(std::span<const uint8_t> bytes, uint32_t width, uint32_t height,
                                   ColorType color_type,
                                   std::optional<std::span<const uint8_t>> transparency);
// Full-size conversion of 16-bit samples to padded rows of little-endian half floats, each
// sample ÷ 65535 rounded to the nearest half, ties to even.
Result<UploadRows> rgbaf16_rows(std::span<const uint8_t> bytes, uint32_t width, uint32_t height,
                                ColorType color_type,
                                std::optional<std::span<const uint8_t>> transparency);

}  // namespace zanbrel
