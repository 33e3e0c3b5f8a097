// Curve components and the uniform and parameter buffers of RGB curve passes.
#include "image_recipe/src/shaders/rgb_curve_buffer.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <limits>
#include <span>
#include <string_view>
#include <variant>

#include "gpu/src/format.hpp"
#include "kit/src/generated/error_variants.hpp"
#include "kit/src/gpu_error.hpp"

namespace zanbrel {

namespace {

// An s15Fixed16 value as a float: exact in double, then rounded once.
float from_s15_fixed16(int32_t v) { return static_cast<float>(static_cast<double>(v) / 65536.0); }

// Writes the four bytes lowest first whatever the host byte order, so the shader reads
// little-endian u32 or f32. Floats go through bit_cast bit for bit: 1u becomes 01 00 00 00.
template <class T>
void store_le(std::byte* out, T value) {
  static_assert(sizeof(T) == 4);
  uint32_t bits = std::bit_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::byte>((bits >> (8 * i)) & 0xFF);
}

// Gathers one lambda per curve alternative into a single callable for std::visit.
template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};

}  // namespace

Result<CurveComp> make_curve_comp(const CurveType& curve, bool inverse) {
  return std::visit(
      Overloaded{
          [](const Gamma& c) -> Result<CurveComp> {
            // A gamma curve is treated as the first parametric form with its exponent as the only
            // parameter.
            return CurveComp{RgbCurveMode::Parametric1, {c.gamma}};
          },
          [](const ParametricCurve& c) -> Result<CurveComp> {
            if (c.function_type > ParametricCurve::max_function_type) {
              // The type is clamped to the u16 maximum so that a larger value still fits the
              // error's field.
              return fail(errors::ICCUnexpectedParametricCurveType{static_cast<uint16_t>(
                  std::min<uint32_t>(c.function_type, std::numeric_limits<uint16_t>::max()))});
            }
            // Each mode value is the function type plus one, so type 0 gives Parametric1.
            CurveComp comp{static_cast<RgbCurveMode>(c.function_type + 1), {}};
            // The type sets how many of the stored values are used. Each one is s15Fixed16, so
            // 65536 becomes 1.0f.
            size_t count = ParametricCurve::parameter_count(c.function_type);
            for (size_t i = 0; i < count; ++i)
              comp.params.push_back(from_s15_fixed16(c.parameters[i]));
            return comp;
          },
          [inverse](const MonotoneSampledCurve& c) -> Result<CurveComp> {
            // Sampled curves are the only kind inverted here, by inverting the samples before they
            // are flattened to floats.
            return CurveComp{RgbCurveMode::Sampled,
                             inverse ? c.inverse().to_floats() : c.to_floats()};
          },
          [](const IdentityCurve&) -> Result<CurveComp> {
            return CurveComp{RgbCurveMode::Identity, {}};
          },
          [](const SCurve& c) -> Result<CurveComp> {
            return CurveComp{RgbCurveMode::SCurve, {c.pivot, c.slope, c.toe, c.shoulder}};
          },
          [](const PivotedSigmoid& c) -> Result<CurveComp> {
            return CurveComp{RgbCurveMode::PivotedSigmoid, {c.pivot, c.slope}};
          },
          // Path segments cannot be evaluated as tone curves; report what the CPU evaluation does.
          [inverse](const auto&) -> Result<CurveComp> {
            if (inverse) return fail(errors::CurveNotInvertible{});
            return fail(errors::CurveNotMonotonic{});
          },
      },
      curve.variant());
}

Result<RgbCurveLayout> make_rgb_curve_layout(const CurveType& red, const CurveType& green,
                                             const CurveType& blue, const CurveType& alpha,
                                             bool inverse) {
  std::array<CurveComp, 4> comps = {
      ZB_TRY(make_curve_comp(red, inverse)),
      ZB_TRY(make_curve_comp(green, inverse)),
      ZB_TRY(make_curve_comp(blue, inverse)),
      ZB_TRY(make_curve_comp(alpha, inverse)),
  };
  size_t total = 0;
  for (const auto& comp : comps) total += comp.params.size();
  // The total is checked before anything is packed, so the writes below stay inside the 4096-float
  // block.
  if (total > kRgbCurveMaxParams) {
    return fail(errors::UserInputError{fmt::format(
        "RGB curve parameters exceed supported uniform capacity ({} floats)", kRgbCurveMaxParams)});
  }

  RgbCurveLayout layout;
  // The block is zero-filled to full capacity, so floats past the last channel's parameters read
  // as zero.
  layout.params.assign(kRgbCurveParamsBytes, std::byte{0});
  // Offset and length count floats, not bytes, and the offset is a running sum over the channels.
  uint32_t offset = 0;
  for (size_t channel = 0; channel < comps.size(); ++channel) {
    const CurveComp& comp = comps[channel];
    auto length = static_cast<uint32_t>(comp.params.size());
    std::byte* block = layout.uniforms[channel].data();
    // Example: red sampled with 256 values, green identity and blue gamma give the blocks red (0,
    // 0, 256, 0), green (7, 256, 0, 0) and blue (1, 256, 1, 0). Alpha starts at offset 257.
    store_le(block, static_cast<uint32_t>(comp.mode));
    store_le(block + 4, offset);
    store_le(block + 8, length);
    // The fourth word pads each block to 16 bytes.
    store_le(block + 12, uint32_t{0});
    for (uint32_t i = 0; i < length; ++i)
      store_le(layout.params.data() + 4 * (offset + i), comp.params[i]);
    offset += length;
  }
  return layout;
}

Result<RgbCurveBuffers> make_rgb_curve_buffers(const gpu::Device& device, const CurveType& red,
                                               const CurveType& green, const CurveType& blue,
                                               const CurveType& alpha, bool inverse) {
  RgbCurveLayout layout = ZB_TRY(make_rgb_curve_layout(red, green, blue, alpha, inverse));
  // The copy-destination usage lets the buffers be rewritten after creation.
  constexpr gpu::BufferUsageFlags usage = gpu::buffer_usage::uniform | gpu::buffer_usage::copy_dst;
  auto create = [&](std::string_view label,
                    std::span<const std::byte> bytes) -> Result<gpu::Buffer> {
    auto buffer = device.create_buffer_init(label, usage, bytes);
    // The label is attached to the error, so it shows which of the five buffers failed.
    if (!buffer) return fail(buffer.error(), label);
    return std::move(*buffer);
  };
  RgbCurveBuffers buffers;
  // Buffers are made in binding order. A failure returns at once, and the buffers made before it
  // are not returned.
  buffers.red_uniforms = ZB_TRY(create("Red Uniforms Buffer", layout.uniforms[0]));
  buffers.green_uniforms = ZB_TRY(create("Green Uniforms Buffer", layout.uniforms[1]));
  buffers.blue_uniforms = ZB_TRY(create("Blue Uniforms Buffer", layout.uniforms[2]));
  buffers.alpha_uniforms = ZB_TRY(create("Alpha Uniforms Buffer", layout.uniforms[3]));
  buffers.params = ZB_TRY(create("RGB Curve Params Buffer", layout.params));
  return buffers;
}

}  // namespace zanbrel
