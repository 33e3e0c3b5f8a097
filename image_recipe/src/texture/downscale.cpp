/*
 * Reduces a decoded image on the CPU to a smaller RGBA texture layout. The two public entry points
 * differ only in sample size (1 or 2 bytes per sample), and both run `scale` inside
 * guard_allocation. `scale` first checks the colour type, the sides and the buffer length. It then
 * gets the target size from scaled_size and the row length from padded_bytes_per_row, and maps
 * each output pixel back to a fractional source position. `Source` decodes up to four neighbouring
 * pixels of any non-palette colour type into floats in 0..1, `lerp` blends them, and the result is
 * written as 8-bit or half-float channels.
 */
#include "image_recipe/src/texture/downscale.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "image_recipe/src/pixel/decoded_samples.hpp"
#include "image_recipe/src/pixel/half_float.hpp"
#include "image_recipe/src/texture/allocation_guard.hpp"
#include "kit/src/generated/error_variants.hpp"

namespace zanbrel {
namespace {

// Float to i32 as a saturating cast does it: NaN gives 0.
int32_t saturating_i32(float v) {
  // -2^31 and 2^31 are exact floats, so these comparisons are exact; every value strictly between
  // them fits after truncation.
  if (std::isnan(v)) return 0;
  if (v <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
  if (v >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(v);
}

uint32_t saturating_u32(float v) {
  // Negative values and NaN both give 0; 2^32 and above give the maximum.
  if (std::isnan(v) || v <= 0.0f) return 0;
  if (v >= 4294967296.0f) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(v);
}

// Clamp that lets NaN through, so a 0 ÷ 0 position later lands on index 0 without blending.
float clamp_keep_nan(float v, float hi) {
  // NaN fails both comparisons and comes back unchanged, so floor and ceil are both NaN,
  // saturating_i32 turns them into 0, and x0 == x1 (or y0 == y1) picks a branch that skips that
  // axis's blend.
  if (v < 0.0f) return 0.0f;
  if (v > hi) return hi;
  return v;
}

// Palette gives 0 bytes per pixel, but scale rejects Palette before any Source is built.
uint32_t source_pixel_bytes(ColorType type, uint32_t sample_size) {
  switch (type) {
    case ColorType::Grayscale:
      return 1 * sample_size;
    case ColorType::RGB:
      return 3 * sample_size;
    case ColorType::GrayscaleAlpha:
      return 2 * sample_size;
    case ColorType::RGBAlpha:
    // CMYK counts as four samples and is read by fetch's default branch as four channels stored
    // straight into R, G, B, A.
    case ColorType::CMYK:
      return 4 * sample_size;
    case ColorType::Palette:
      return 0;
  }
  return 0;
}

using Rgba = std::array<float, 4>;

class Source {
 public:
  Source(std::span<const uint8_t> samples, uint32_t width, uint32_t height, ColorType type,
         uint32_t sample_size, std::span<const uint16_t> transparent)
      : samples_(samples),
        width_(width),
        height_(height),
        type_(type),
        sample_size_(sample_size),
        pixel_bytes_(source_pixel_bytes(type, sample_size)) {
    // A transparent colour shorter than the colour type needs is ignored, and the image stays
    // fully opaque.
    if (type == ColorType::Grayscale && transparent.size() >= 1) {
      transparent_ = {transparent[0], 0, 0};
    } else if (type == ColorType::RGB && transparent.size() >= 3) {
      transparent_ = {transparent[0], transparent[1], transparent[2]};
    }
  }

  Rgba fetch(int32_t x, int32_t y) const {
    // Coordinates are clamped to the edge, so a saturated or out-of-range index still reads a real
    // pixel; the byte offset is computed in size_t.
    const int64_t cx = std::clamp<int64_t>(x, 0, int64_t(width_) - 1);
    const int64_t cy = std::clamp<int64_t>(y, 0, int64_t(height_) - 1);
    const size_t at = (size_t(cy) * width_ + size_t(cx)) * pixel_bytes_;
    const uint8_t* p = samples_.data() + at;
    switch (type_) {
      case ColorType::Grayscale: {
        const uint16_t g = raw(p, 0);
        // The transparent colour is compared with raw samples before scaling, so 16-bit images
        // match on full 16-bit values.
        const bool clear = transparent_ && (*transparent_)[0] == g;
        return {unit(g), unit(g), unit(g), clear ? 0.0f : 1.0f};
      }
      case ColorType::RGB: {
        const uint16_t r = raw(p, 0), g = raw(p, 1), b = raw(p, 2);
        const bool clear = transparent_ && (*transparent_)[0] == r && (*transparent_)[1] == g &&
                           (*transparent_)[2] == b;
        return {unit(r), unit(g), unit(b), clear ? 0.0f : 1.0f};
      }
      case ColorType::GrayscaleAlpha: {
        const float g = unit(raw(p, 0));
        return {g, g, g, unit(raw(p, 1))};
      }
      default:
        return {unit(raw(p, 0)), unit(raw(p, 1)), unit(raw(p, 2)), unit(raw(p, 3))};
    }
  }

 private:
  uint16_t raw(const uint8_t* p, size_t i) const {
    if (sample_size_ == 1) return p[i];
    // 16-bit samples are big-endian: the high byte comes first.
    return uint16_t((uint16_t(p[2 * i]) << 8) | p[2 * i + 1]);
  }
  float unit(uint16_t v) const {
    // Maps the raw sample to 0..1 using the full range of its size: 255 for 8 bits, 65535 for 16
    // bits.
    return sample_size_ == 1 ? float(v) / 255.0f : float(v) / 65535.0f;
  }

  std::span<const uint8_t> samples_;
  uint32_t width_, height_;
  ColorType type_;
  uint32_t sample_size_;
  uint32_t pixel_bytes_;
  std::optional<std::array<uint16_t, 3>> transparent_;
};

// Every channel, alpha included, is blended alike; colours are not premultiplied by alpha.
Rgba lerp(const Rgba& a, const Rgba& b, float t) {
  Rgba out;
  for (size_t c = 0; c < 4; ++c) out[c] = (1.0f - t) * a[c] + t * b[c];
  return out;
}

Result<ScaledRows> scale(std::span<const uint8_t> samples, uint32_t width, uint32_t height,
                         ColorType color_type, std::span<const uint16_t> transparent, uint32_t max,
                         uint32_t sample_size) {
  if (color_type == ColorType::Palette) {
    return fail(errors::UnsupportedColorFormat{to_string(color_type)});
  }
  if (width == 0 || height == 0) {
    return invalid_input(fmt::format("cannot reduce an image of {} x {} pixels", width, height));
  }
  // The pixel count is formed in 64 bits, so width × height cannot wrap before the check against
  // the buffer length.
  const uint64_t needed =
      saturating_product(uint64_t(width) * height, source_pixel_bytes(color_type, sample_size));
  if (samples.size() < needed) {
    return invalid_input(
        fmt::format("image samples too short: {} bytes for {} x {} pixels, need {}", samples.size(),
                    width, height, needed));
  }
  const ScaledSize size = scaled_size(width, height, max);
  // One side being far longer than `max` times the other truncates the short side to 0. Example:
  // 100000 × 1 with max 16384 gives scale 0.16384 and a height of 0.16384, which truncates to 0.
  if (size.width == 0 || size.height == 0) {
    return fail(errors::TextureTooLarge{max, width, height});
  }
  // Four channels of sample_size bytes each: 4 bytes for 8-bit output, 8 bytes for half floats.
  const uint32_t out_pixel_bytes = 4 * sample_size;
  const std::optional<uint32_t> row_bytes =
      padded_bytes_per_row(uint64_t(size.width) * out_pixel_bytes);
  if (!row_bytes) return fail(errors::TextureTooLarge{max, width, height});

  const Source source(samples, width, height, color_type, sample_size, transparent);
  ScaledRows out{size.width, size.height, *row_bytes, {}};
  // The whole output is reserved at once, so any allocation failure comes before the loop and the
  // buffer never regrows.
  out.rows.reserve(size_t(*row_bytes) * size.height);

  const float last_x = float(width - 1);
  const float last_y = float(height - 1);
  for (uint32_t y = 0; y < size.height; ++y) {
    // Example: height 1000 and max 500 give exact_height 500; y = 499 maps to 499 / 499 × 1000 =
    // 1000, which the clamp brings back to 999. When exact_height is 1, y = 0 gives 0 ÷ 0, which
    // is NaN.
    const float sy = clamp_keep_nan(float(y) / (size.exact_height - 1.0f) * float(height), last_y);
    const int32_t y0 = saturating_i32(std::floor(sy));
    // y0 equals y1 exactly when sy is a whole number, and then no vertical blend is needed.
    const int32_t y1 = saturating_i32(std::ceil(sy));
    const size_t row_start = out.rows.size();
    for (uint32_t x = 0; x < size.width; ++x) {
      const float sx = clamp_keep_nan(float(x) / (size.exact_width - 1.0f) * float(width), last_x);
      const int32_t x0 = saturating_i32(std::floor(sx));
      const int32_t x1 = saturating_i32(std::ceil(sx));
      const float tx = sx - float(x0);
      const float ty = sy - float(y0);
      Rgba px;
      // Choosing a branch by equal ends avoids fetching the same pixel twice, and it never uses a
      // NaN fraction from an axis that collapsed to index 0.
      if (x0 == x1 && y0 == y1) {
        px = source.fetch(x0, y0);
      } else if (x0 == x1) {
        px = lerp(source.fetch(x0, y0), source.fetch(x0, y1), ty);
      } else if (y0 == y1) {
        px = lerp(source.fetch(x0, y0), source.fetch(x1, y0), tx);
      } else {
        const Rgba top = lerp(source.fetch(x0, y0), source.fetch(x1, y0), tx);
        const Rgba bottom = lerp(source.fetch(x0, y1), source.fetch(x1, y1), tx);
        px = lerp(top, bottom, ty);
      }
      for (float c : px) {
        // Rounding in the blends can overshoot slightly, so each channel is clamped to 0..1 before
        // encoding.
        const float v = std::clamp(c, 0.0f, 1.0f);
        if (sample_size == 1) {
          out.rows.push_back(uint8_t(std::round(v * 255.0f)));
        } else {
          const uint16_t h = float_to_half_bits(v);
          // The half float is written little-endian: low byte first.
          out.rows.push_back(uint8_t(h & 0xFF));
          out.rows.push_back(uint8_t(h >> 8));
        }
      }
    }
    // Fills the rest of the row with zeros up to bytes_per_row; row_start was taken before this
    // row's pixels were written.
    out.rows.resize(row_start + *row_bytes, 0);
  }
  return out;
}

}  // namespace

std::optional<uint32_t> padded_bytes_per_row(uint64_t pixel_bytes) {
  // Example: 300 pixels × 4 bytes = 1200 bytes, which rounds up to 1280.
  const uint64_t padded = (pixel_bytes + 255) / 256 * 256;
  if (padded > std::numeric_limits<uint32_t>::max()) return std::nullopt;
  return uint32_t(padded);
}

ScaledSize scaled_size(uint32_t width, uint32_t height, uint32_t max) {
  // The smaller of the two ratios bounds both sides. Example: 2000 × 1000 with max 500 gives 0.25
  // and 0.5; 0.25 is chosen, so the result is 500 × 250.
  const float q1 = float(max) / float(width);
  const float q2 = float(max) / float(height);
  const float s = std::isnan(q2) ? q1 : std::fmin(q1, q2);
  const float w = s * float(width);
  const float h = s * float(height);
  // The exact float products are kept because scale divides by them minus 1 when mapping output
  // pixels back.
  return {saturating_u32(w), saturating_u32(h), w, h};
}

Result<ScaledRows> rgba8unorm_scaled_to_texture(std::span<const uint8_t> samples, uint32_t width,
                                                uint32_t height, ColorType color_type,
                                                std::span<const uint16_t> transparent,
                                                uint32_t max) {
  return guard_allocation(width, height, [&] {
    // A sample size of 1 gives RGBA8 output, 4 bytes per pixel.
    return scale(samples, width, height, color_type, transparent, max, 1);
  });
}

Result<ScaledRows> rgbaf16_scaled_to_texture(std::span<const uint8_t> samples, uint32_t width,
                                             uint32_t height, ColorType color_type,
                                             std::span<const uint16_t> transparent, uint32_t max) {
  return guard_allocation(width, height, [&] {
    // A sample size of 2 reads big-endian 16-bit samples and writes four half floats per pixel.
    return scale(samples, width, height, color_type, transparent, max, 2);
  });
}

}  // namespace zanbrel
