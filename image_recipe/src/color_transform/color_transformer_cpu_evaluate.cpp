// Colour-transform steps applied to one colour on the CPU, in single precision, in the same order
// of operations as the shader so that one colour and a rendered image agree.
#include <cmath>

#include "image_recipe/src/color_transform/color_step_arithmetic.hpp"
#include "image_recipe/src/color_transform/color_transformer_pass.hpp"
#include "kit/src/generated/error_variants.hpp"

namespace zanbrel {
namespace {

using Pass = ColorTransformerPass;

// Shaders treat alphas at or below this as fully transparent.
constexpr float kTransparentAlpha = 1e-6f;

Result<float> evaluate_channel(bool forward, const CurveType& curve, float x) {
  if (forward) {
    const MonotonicCurve* monotonic = ZB_TRY(curve.as_monotonic());
    return monotonic->evaluate(x);
  }
  const InvertibleCurve* invertible = ZB_TRY(curve.as_invertible());
  return invertible->evaluate_inverse(x);
}

RGBA apply_linear(const SquareMatrix4& m, const RGBA& c) {
  auto row = [&](size_t i) {
    return ((coefficient_times(m(i, 0), c.r) + coefficient_times(m(i, 1), c.g)) +
            coefficient_times(m(i, 2), c.b)) +
           coefficient_times(m(i, 3), c.a);
  };
  return {row(0), row(1), row(2), row(3)};
}

}  // namespace

Result<RGBA> ColorTransformerPass::cpu_evaluate(const RGBA& c) const {
  switch (kind()) {
    case Kind::Custom:
      return fail(errors::OpDoesNotSupportCPUEvaluation{});
    case Kind::LinearTransform:
      return apply_linear(get_if<LinearTransform>()->matrix, c);
    case Kind::ColorInvert:
      return RGBA{1.0f - c.r, 1.0f - c.g, 1.0f - c.b, c.a};
    case Kind::RGBCurve: {
      const RGBCurve& curves = *get_if<RGBCurve>();
      // Channels in order; the first failure stops before the later channels run.
      const float r = ZB_TRY(evaluate_channel(curves.forward, curves.red, c.r));
      const float g = ZB_TRY(evaluate_channel(curves.forward, curves.green, c.g));
      const float b = ZB_TRY(evaluate_channel(curves.forward, curves.blue, c.b));
      const float a = ZB_TRY(evaluate_channel(curves.forward, curves.alpha, c.a));
      return RGBA{r, g, b, a};
    }
    case Kind::ColorAdd: {
      const auto& o = get_if<ColorAdd>()->offset;
      return RGBA{c.r + o[0], c.g + o[1], c.b + o[2], c.a + o[3]};
    }
    case Kind::PremultiplyAlpha:
      return RGBA{c.r * c.a, c.g * c.a, c.b * c.a, c.a};
    case Kind::UnpremultiplyAlpha:
      // A NaN alpha fails the comparison and is divided by, as in the shader.
      if (c.a <= kTransparentAlpha) return RGBA{0.0f, 0.0f, 0.0f, 0.0f};
      return RGBA{c.r / c.a, c.g / c.a, c.b / c.a, c.a};
    case Kind::CubeRootSigned:
      return RGBA{std::cbrt(c.r), std::cbrt(c.g), std::cbrt(c.b), c.a};
    case Kind::Cubed:
      return RGBA{(c.r * c.r) * c.r, (c.g * c.g) * c.g, (c.b * c.b) * c.b, c.a};
  }
  return internal_error("unknown colour-transform step");
}

Result<RGBA> cpu_evaluate_passes(std::span<const ColorTransformerPass> passes, RGBA color) {
  for (const Pass& pass : passes) color = ZB_TRY(pass.cpu_evaluate(color));
  return color;
}

}  // namespace zanbrel
