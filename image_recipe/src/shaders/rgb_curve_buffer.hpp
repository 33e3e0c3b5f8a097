// RGB curve passes on the GPU: each channel's tone curve as a mode and parameters, packed into
// four per-channel uniform blocks and one shared parameter block.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "curve/src/curve_type.hpp"
#include "gpu/src/buffer.hpp"
#include "gpu/src/device.hpp"
#include "kit/src/error.hpp"

namespace zanbrel {

// Which evaluator the curve shader runs; the values are the WGSL constants' values.
enum class RgbCurveMode : uint32_t {
  Sampled = 0,
  Parametric1 = 1,
  Parametric2 = 2,
  Parametric3 = 3,
  Parametric4 = 4,
  Parametric5 = 5,
  SCurve = 6,
  Identity = 7,
  PivotedSigmoid = 8,
};

// One channel's curve as the shader sees it.
struct CurveComp {
  RgbCurveMode mode = RgbCurveMode::Identity;
  std::vector<float> params;
};

// The parameter block holds 1024 vec4 values.
inline constexpr size_t kRgbCurveMaxParams = 4096;
inline constexpr size_t kRgbCurveParamsBytes = kRgbCurveMaxParams * 4;
inline constexpr size_t kRgbCurveUniformBytes = 16;

// The curve as a component. Only sampled curves are inverted here (`inverse`); the shader inverts
// the formula of every other kind. Path segments (line, quadratic Bezier, cardinal spline) have no
// component: CurveNotMonotonic forward, CurveNotInvertible inverse, as on the CPU. A parametric
// curve of an unknown function type fails with ICCUnexpectedParametricCurveType.
Result<CurveComp> make_curve_comp(const CurveType& curve, bool inverse);

// The bytes of the five buffers: per channel (red, green, blue, alpha) the block
// (mode, offset, length, 0) as little-endian u32, and 16384 bytes of parameters, little-endian
// f32, the channels' parameters back to back from byte 0 and zero after them.
struct RgbCurveLayout {
  std::array<std::array<std::byte, kRgbCurveUniformBytes>, 4> uniforms{};
  std::vector<std::byte> params;
};

// Fails with the curve's error, or with UserInputError when the four curves need more than 4096
// parameters together.
Result<RgbCurveLayout> make_rgb_curve_layout(const CurveType& red, const CurveType& green,
                                             const CurveType& blue, const CurveType& alpha,
                                             bool inverse);

// The GPU buffers of one RGB curve pass, in binding order.
struct RgbCurveBuffers {
  gpu::Buffer red_uniforms;
  gpu::Buffer green_uniforms;
  gpu::Buffer blue_uniforms;
  gpu::Buffer alpha_uniforms;
  gpu::Buffer params;
};

// The layout above in uniform buffers (usages uniform and copy destination). No buffer is created
// when the layout fails.
Result<RgbCurveBuffers> make_rgb_curve_buffers(const gpu::Device& device, const CurveType& red,
                                               const CurveType& green, const CurveType& blue,
                                               const CurveType& alpha, bool inverse);

}  // namespace zanbrel
