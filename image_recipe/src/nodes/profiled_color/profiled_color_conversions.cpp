// A profiled colour's components read in OkLab, XYZ, LMS or a chosen RGB profile; the
// conversion is planned as for an image and evaluated on the CPU.
#include <fmt/format.h>

#include <array>
#include <string_view>

#include "image_recipe/src/generated/node_runs.hpp"
#include "image_recipe/src/nodes/color_values.hpp"

namespace zanbrel::node_runs {

namespace {

using Conversion = Result<std::array<float, 4>> (ProfiledColor::*)(const Context&) const;

template <TypeKind Out, Conversion Convert>
Result<Type> conversion_run(NodeRun& r) {
  const ProfiledColor color = ZB_TRY(profiled_color_input(r, 0));
  const std::array<float, 4> c = ZB_TRY((color.*Convert)(r.context));
  return Type::make<Out>(PayloadOf<Out>{c[0], c[1], c[2], c[3]});
}

// The target profile must describe RGB values; that is checked before the profile is paired
// with the encoding, so OkLab (which takes encoded values) is refused with the node's own text.
Result<Type> rgb_run(NodeRun& r, PixelEncoding encoding, std::string_view node_name) {
  const ProfiledColor color = ZB_TRY(profiled_color_input(r, 0));
  ColorProfile profile = ZB_TRY(r.input<TypeKind::ColorProfile>(1));
  r.inputs.clear();
  if (ZB_TRY(profile.color_profile_type()) != ColorProfileType::RGBA) {
    return internal_error(fmt::format("{} requires an RGB color profile", node_name));
  }
  const ColorRepresentation target =
      ZB_TRY(ColorRepresentation::create(std::move(profile), encoding));
  const std::array<float, 4> c = ZB_TRY(color.to_rgb(r.context, target));
  return Type::make<TypeKind::RGBAColor>(RGBA{c[0], c[1], c[2], c[3]});
}

}  // namespace

Result<Type> run(const nodes::ProfiledColorToLMSA&, NodeRun& r) {
  return conversion_run<TypeKind::LMSA, &ProfiledColor::to_lmsa>(r);
}
Result<Type> run(const nodes::ProfiledColorToOkLabA&, NodeRun& r) {
  return conversion_run<TypeKind::OkLabA, &ProfiledColor::to_oklaba>(r);
}
Result<Type> run(const nodes::ProfiledColorToXyzA&, NodeRun& r) {
  return conversion_run<TypeKind::XYZA, &ProfiledColor::to_xyza>(r);
}

Result<Type> run(const nodes::ProfiledColorToRgbLinearWithColorProfile&, NodeRun& r) {
  return rgb_run(r, PixelEncoding::Linear, "ProfiledColorToRgbLinearWithColorProfile");
}
Result<Type> run(const nodes::ProfiledColorToRgbEncodedWithColorProfile&, NodeRun& r) {
  return rgb_run(r, PixelEncoding::Encoded, "ProfiledColorToRgbEncodedWithColorProfile");
}

}  // namespace zanbrel::node_runs
