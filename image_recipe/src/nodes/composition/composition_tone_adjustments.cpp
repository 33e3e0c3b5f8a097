// The tone adjustments of a composition: each reads its inputs in slot order, converts the
// composition where its maths needs linear or encoded RGB, calls one builder and returns the
// new recipe marked with the node's id. Nothing is rendered; every run finishes without
// suspending.
#include "graph/src/nodes/run_kinds.hpp"
#include "image_recipe/src/builders/color_adjust_builders.hpp"
#include "image_recipe/src/builders/color_space_builders.hpp"
#include "image_recipe/src/builders/color_step_builders.hpp"
#include "image_recipe/src/builders/tone_builders.hpp"
#include "image_recipe/src/generated/node_runs.hpp"
#include "image_recipe/src/nodes/composition_values.hpp"

namespace zanbrel::node_runs {

namespace {

constexpr TypeKind kCurve = TypeKind::Curve;

// The contrast curve: a sigmoid through (0, 0), (0.5, 0.5) and (1, 1) in linear light; a slope
// of magnitude below 1e-6 is the identity.
CurveType contrast_curve(float contrast) { return CurveType(PivotedSigmoid(0.5f, contrast)); }

}  // namespace

Result<Type> run(const nodes::CompositionBrightnessAdjust&, NodeRun& r) {
  return composition_float_run<&builders::brightness_adjust>(r);
}

Result<Type> run(const nodes::CompositionExposureAdjust&, NodeRun& r) {
  return composition_float_run<&builders::exposure_adjust>(r);
}

Result<Type> run(const nodes::CompositionLightnessThreshold&, NodeRun& r) {
  return composition_float_run<&builders::lightness_threshold>(r);
}

Result<Type> run(const nodes::CompositionContrastAdjustment&, NodeRun& r) {
  const auto recipe = ZB_TRY(composition_input(r, 0));
  const float contrast = ZB_TRY(r.input<kFloat>(1));
  const ImageRecipe linear =
      ZB_TRY(builders::convert_to_rgb(*recipe, r.context, PixelEncoding::Linear));
  const CurveType curve = contrast_curve(contrast);
  return composition_value(builders::rgb_curve(linear, curve, curve, curve, CurveType::identity()),
                           r.id);
}

Result<Type> run(const nodes::CompositionLCurve&, NodeRun& r) {
  const auto recipe = ZB_TRY(composition_input(r, 0));
  CurveType l_curve = ZB_TRY(r.input<kCurve>(1));
  return composition_value(
      ZB_TRY(builders::lightness_curve(*recipe, r.context, std::move(l_curve))), r.id);
}

Result<Type> run(const nodes::CompositionRGBCurve&, NodeRun& r) {
  const auto recipe = ZB_TRY(composition_input(r, 0));
  CurveType red = ZB_TRY(r.input<kCurve>(1));
  CurveType green = ZB_TRY(r.input<kCurve>(2));
  CurveType blue = ZB_TRY(r.input<kCurve>(3));
  const ImageRecipe linear =
      ZB_TRY(builders::convert_to_rgb(*recipe, r.context, PixelEncoding::Linear));
  return composition_value(builders::rgb_curve(linear, std::move(red), std::move(green),
                                               std::move(blue), CurveType::identity()),
                           r.id);
}

Result<Type> run(const nodes::CompositionColorThreshold&, NodeRun& r) {
  const auto recipe = ZB_TRY(composition_input(r, 0));
  const float threshold = ZB_TRY(r.input<kFloat>(1));
  const ImageRecipe linear =
      ZB_TRY(builders::convert_to_rgb(*recipe, r.context, PixelEncoding::Linear));
  return composition_value(ZB_TRY(builders::color_threshold(linear, threshold)), r.id);
}

Result<Type> run(const nodes::CompositionAbsoluteValue&, NodeRun& r) {
  const auto image = ZB_TRY(composition_input(r, 0));
  return composition_value(ZB_TRY(builders::absolute_value(*image)), r.id);
}

// Inverts the values as stored in the image's own curve (a photographic negative).
Result<Type> run(const nodes::CompositionNegative&, NodeRun& r) {
  const auto recipe = ZB_TRY(composition_input(r, 0));
  const ImageRecipe encoded =
      ZB_TRY(builders::convert_to_rgb(*recipe, r.context, PixelEncoding::Encoded));
  return composition_value(builders::color_invert(encoded), r.id);
}

// Inverts linear light.
Result<Type> run(const nodes::CompositionColorInvert&, NodeRun& r) {
  const auto recipe = ZB_TRY(composition_input(r, 0));
  const ImageRecipe linear =
      ZB_TRY(builders::convert_to_rgb(*recipe, r.context, PixelEncoding::Linear));
  return composition_value(builders::color_invert(linear), r.id);
}

}  // namespace zanbrel::node_runs
