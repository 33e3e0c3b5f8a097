// The profiled-colour adjustments: the colour goes through the image builder of the matching
// composition effect and comes back in that effect's working representation (OkLab; linear RGB
// for exposure; XYZ for the white point), never converted back. Values are applied as given.
#include <utility>

#include "image_recipe/src/generated/node_runs.hpp"
#include "image_recipe/src/nodes/color_values.hpp"

namespace zanbrel::node_runs {

namespace {

template <TypeKind K, class Adjust>
Result<Type> adjust_run(NodeRun& r, Adjust&& adjust) {
  const ProfiledColor color = ZB_TRY(profiled_color_input(r, 0));
  auto parameter = ZB_TRY(r.input<K>(1));
  r.inputs.clear();
  return profiled_color_value(ZB_TRY(adjust(color, std::move(parameter))));
}

}  // namespace

Result<Type> run(const nodes::ProfiledColorBrightnessAdjust&, NodeRun& r) {
  return adjust_run<TypeKind::Float>(r, [&](const ProfiledColor& c, float offset) {
    return c.brightness_adjust(r.context, offset);
  });
}

Result<Type> run(const nodes::ProfiledColorExposureAdjust&, NodeRun& r) {
  return adjust_run<TypeKind::Float>(
      r, [&](const ProfiledColor& c, float steps) { return c.exposure_adjust(r.context, steps); });
}

Result<Type> run(const nodes::ProfiledColorSaturationAdjust&, NodeRun& r) {
  return adjust_run<TypeKind::Float>(r, [&](const ProfiledColor& c, float scale) {
    return c.saturation_adjust(r.context, scale);
  });
}

Result<Type> run(const nodes::ProfiledColorChromaOffset&, NodeRun& r) {
  return adjust_run<TypeKind::Vector2f>(r, [&](const ProfiledColor& c, Vector2f offset) {
    return c.chroma_offset(r.context, offset);
  });
}

Result<Type> run(const nodes::ProfiledColorLightnessCurve&, NodeRun& r) {
  return adjust_run<TypeKind::Curve>(r, [&](const ProfiledColor& c, CurveType curve) {
    return c.lightness_curve(r.context, std::move(curve));
  });
}

// Only the chromaticity of the target white matters: both whites are brought to Y = 1.
Result<Type> run(const nodes::ProfiledColorTargetWhite&, NodeRun& r) {
  return adjust_run<TypeKind::XYZ>(
      r, [&](const ProfiledColor& c, XYZ white) { return c.target_white(r.context, white); });
}

Result<Type> run(const nodes::ProfiledColorGrayscale&, NodeRun& r) {
  const ProfiledColor color = ZB_TRY(profiled_color_input(r, 0));
  r.inputs.clear();
  return profiled_color_value(ZB_TRY(color.grayscale(r.context)));
}

}  // namespace zanbrel::node_runs
