// The profiled-colour constructors: components stored unchanged (no clamping or validation) in
// a fixed representation; nothing is converted. The RGBA kinds copy one built-in ICC profile
// per run.
#include <fmt/format.h>

#include <optional>
#include <string>

#include "image_recipe/src/generated/node_runs.hpp"
#include "image_recipe/src/nodes/color_values.hpp"
#include "kit/src/generated/error_variants.hpp"
#include "kit/src/text_util.hpp"

namespace zanbrel::node_runs {

namespace {

Result<Type> rgba_in(const RGBA& c, ICCProfile profile, PixelEncoding encoding) {
  ColorRepresentation representation =
      ZB_TRY(ColorRepresentation::create(std::move(profile), encoding));
  return profiled_color_value(
      ZB_TRY(ProfiledColor::new_rgba({c.r, c.g, c.b, c.a}, std::move(representation))));
}

Result<Type> rgba_run(NodeRun& r, ICCProfile profile, PixelEncoding encoding) {
  return rgba_in(ZB_TRY(r.input<TypeKind::RGBAColor>(0)), std::move(profile), encoding);
}

Result<float> float_input(const NodeRun& r) { return r.input<TypeKind::Float>(0); }

Type xyza_value(const XYZ& xyz) {
  return profiled_color_value(ProfiledColor::new_xyza({xyz.x, xyz.y, xyz.z, 1.0f}));
}

}  // namespace

Result<Type> run(const nodes::ProfiledColorFromRgbaSrgb&, NodeRun& r) {
  return rgba_run(r, ICCProfile::s_rgb(), PixelEncoding::Encoded);
}
Result<Type> run(const nodes::ProfiledColorFromRgbaSrgbLinear&, NodeRun& r) {
  return rgba_run(r, ICCProfile::s_rgb(), PixelEncoding::Linear);
}
Result<Type> run(const nodes::ProfiledColorFromRgbaP3&, NodeRun& r) {
  return rgba_run(r, ICCProfile::display_p3(), PixelEncoding::Encoded);
}
Result<Type> run(const nodes::ProfiledColorFromRgbaAcesCg&, NodeRun& r) {
  return rgba_run(r, ICCProfile::aces_cg(), PixelEncoding::Linear);
}

// "#f80", "ff8800cc" and the like, surrounding white space allowed; a rejected text is repeated
// escaped and cut, as text from outside is.
Result<Type> run(const nodes::ProfiledColorFromSrgbHex&, NodeRun& r) {
  const std::string text = ZB_TRY(r.input<TypeKind::String>(0));
  const std::optional<RGBA> parsed = RGBA::from_hex(text);
  if (!parsed)
    return fail(errors::UserInputError{
        fmt::format("invalid sRGB hex color: {}", outside_text_shown(text))});
  return rgba_in(*parsed, ICCProfile::s_rgb(), PixelEncoding::Encoded);
}

Result<Type> run(const nodes::ProfiledColorFromXyzA&, NodeRun& r) {
  const XYZA c = ZB_TRY(r.input<TypeKind::XYZA>(0));
  return profiled_color_value(ProfiledColor::new_xyza({c.x, c.y, c.z, c.alpha}));
}
Result<Type> run(const nodes::ProfiledColorFromOkLabA&, NodeRun& r) {
  const OkLabA c = ZB_TRY(r.input<TypeKind::OkLabA>(0));
  return profiled_color_value(ProfiledColor::new_oklaba({c.l, c.a, c.b, c.alpha}));
}
Result<Type> run(const nodes::ProfiledColorFromLMSA&, NodeRun& r) {
  const LMSA c = ZB_TRY(r.input<TypeKind::LMSA>(0));
  return profiled_color_value(ProfiledColor::new_lmsa({c.l, c.m, c.s, c.alpha}));
}

// Monochromatic light: black outside 360..830 nm and for NaN.
Result<Type> run(const nodes::ProfiledColorFromWavelengthNm&, NodeRun& r) {
  return xyza_value(XYZ::spectrum(ZB_TRY(float_input(r))));
}

// A black body normalised to Y = 1. Below about 24 K every term of the sum underflows and X
// and Z are 0/0; that is the colour's own answer, not a refused input.
Result<Type> run(const nodes::ProfiledColorBlackbody&, NodeRun& r) {
  return xyza_value(XYZ::blackbody(ZB_TRY(float_input(r))));
}

}  // namespace zanbrel::node_runs
