// Test helpers for checking rendered pixels: small RGBA PNG files from pixel lists, PNG files
// read back as normalised pixels, and reference colour maths (PNG's and the ICC profile's sRGB
// curves, OkLab from its published matrices) computed independently of the engine.
#pragma once

#include <gtest/gtest.h>
#include <png.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "image_recipe/src/png/png_decode.hpp"
#include "image_recipe/tests/png_test_files.hpp"

namespace zanbrel::testing {

using Pixel = std::array<float, 4>;

// A one-row RGBA PNG whose samples are `pixels` (0..1) at `bit_depth` 8 or 16.
inline std::vector<uint8_t> rgba_png(std::span<const Pixel> pixels, int bit_depth = 8) {
  PngSpec spec;
  spec.width = uint32_t(pixels.size());
  spec.height = 1;
  spec.bit_depth = bit_depth;
  const float max = bit_depth == 16 ? 65535.0f : 255.0f;
  for (const Pixel& p : pixels) {
    for (float c : p) {
      const auto v = uint32_t(std::lround(c * max));
      if (bit_depth == 16) spec.rows.push_back(uint8_t(v >> 8));
      spec.rows.push_back(uint8_t(v));
    }
  }
  return make_png(spec);
}

// The pixels of an RGB or RGBA PNG of 8 or 16 bits, row by row, normalised to 0..1 (opaque when
// the file has no alpha). Empty, with a test failure, for anything else.
inline std::vector<Pixel> png_pixels(std::span<const uint8_t> file) {
  auto decoded = decode_png(file);
  EXPECT_TRUE(decoded) << (decoded ? "" : decoded.error().message());
  if (!decoded) return {};
  const DecodedSamples& s = decoded->samples;
  const bool alpha = s.color_type == ColorType::RGBAlpha;
  EXPECT_TRUE(alpha || s.color_type == ColorType::RGB);
  const size_t channels = alpha ? 4 : 3;
  const size_t bytes_per_sample = s.bit_depth == 16 ? 2 : 1;
  const float max = s.bit_depth == 16 ? 65535.0f : 255.0f;
  std::vector<Pixel> out;
  for (size_t i = 0; i < size_t(s.width) * s.height; ++i) {
    Pixel p{0, 0, 0, 1};
    for (size_t c = 0; c < channels; ++c) {
      const size_t at = (i * channels + c) * bytes_per_sample;
      const uint32_t v =
          bytes_per_sample == 2 ? (uint32_t(s.bytes[at]) << 8 | s.bytes[at + 1]) : s.bytes[at];
      p[c] = float(v) / max;
    }
    out.push_back(p);
  }
  return out;
}

// PNG files without colour chunks are read as PNG's sRGB: a pure power of 1 / 0.45455.
inline float png_srgb_to_linear(float v) { return std::pow(v, 1.0f / 0.45455f); }
inline float linear_to_png_srgb(float v) { return std::pow(v, 0.45455f); }
// The sRGB ICC profile's piecewise curve, in which OkLab and XYZ results are written.
inline float linear_to_srgb(float v) {
  return v <= 0.0031308f ? v * 12.92f : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
}

// Linear RGB in the sRGB primaries (alpha untouched) to OkLab (L, a, b, alpha), and back.
inline Pixel linear_to_oklab(const Pixel& p) {
  const float l = std::cbrt(0.4122214708f * p[0] + 0.5363325363f * p[1] + 0.0514459929f * p[2]);
  const float m = std::cbrt(0.2119034982f * p[0] + 0.6806995451f * p[1] + 0.1073969566f * p[2]);
  const float s = std::cbrt(0.0883024619f * p[0] + 0.2817188376f * p[1] + 0.6299787005f * p[2]);
  return {0.2104542553f * l + 0.7936177850f * m - 0.0040720468f * s,
          1.9779984951f * l - 2.4285922050f * m + 0.4505937099f * s,
          0.0259040371f * l + 0.7827717662f * m - 0.8086757660f * s, p[3]};
}
inline Pixel oklab_to_linear(const Pixel& lab) {
  const float l = std::pow(lab[0] + 0.3963377774f * lab[1] + 0.2158037573f * lab[2], 3.0f);
  const float m = std::pow(lab[0] - 0.1055613458f * lab[1] - 0.0638541728f * lab[2], 3.0f);
  const float s = std::pow(lab[0] - 0.0894841775f * lab[1] - 1.2914855480f * lab[2], 3.0f);
  return {4.0767416621f * l - 3.3077115913f * m + 0.2309699292f * s,
          -1.2684380046f * l + 2.6097574011f * m - 0.3413193965f * s,
          -0.0041960863f * l - 0.7034186147f * m + 1.7076147010f * s, lab[3]};
}

// A source pixel (PNG's sRGB) in OkLab, and an OkLab result as a file receives it (sRGB ICC).
inline Pixel source_to_oklab(const Pixel& p) {
  return linear_to_oklab(
      {png_srgb_to_linear(p[0]), png_srgb_to_linear(p[1]), png_srgb_to_linear(p[2]), p[3]});
}
inline Pixel oklab_to_output(const Pixel& lab) {
  const Pixel rgb = oklab_to_linear(lab);
  return {linear_to_srgb(rgb[0]), linear_to_srgb(rgb[1]), linear_to_srgb(rgb[2]), rgb[3]};
}

// Applies `f` to the linear values of r, g and b of a source pixel; the result stays in PNG's
// sRGB.
template <class F>
Pixel in_linear_source(const Pixel& p, F f) {
  return {linear_to_png_srgb(f(png_srgb_to_linear(p[0]))),
          linear_to_png_srgb(f(png_srgb_to_linear(p[1]))),
          linear_to_png_srgb(f(png_srgb_to_linear(p[2]))), p[3]};
}

inline Pixel clamped(Pixel p) {
  for (float& c : p) c = std::fmin(1.0f, std::fmax(0.0f, c));
  return p;
}

// `f` of each pixel, clamped to 0..1 as a PNG file stores it.
template <class F>
std::vector<Pixel> mapped(std::span<const Pixel> pixels, F f) {
  std::vector<Pixel> out;
  for (const Pixel& p : pixels) out.push_back(clamped(f(p)));
  return out;
}

inline void expect_pixels_near(const std::vector<Pixel>& actual, const std::vector<Pixel>& expected,
                               float tolerance, const std::string& what) {
  ASSERT_EQ(actual.size(), expected.size()) << what;
  for (size_t i = 0; i < actual.size(); ++i)
    for (size_t c = 0; c < 4; ++c)
      EXPECT_NEAR(actual[i][c], expected[i][c], tolerance)
          << what << ": pixel " << i << " channel " << c;
}

}  // namespace zanbrel::testing
