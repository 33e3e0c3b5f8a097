// Colour representations: five fixed pairs, a profile paired with an encoding, and the profile
// of a representation. The ICC kinds copy their built-in profile per run.
#include "image_recipe/src/generated/node_runs.hpp"
#include "image_recipe/src/nodes/color_values.hpp"

namespace zanbrel::node_runs {

namespace {

Result<Type> icc_run(ICCProfile profile, PixelEncoding encoding) {
  return color_representation_value(
      ZB_TRY(ColorRepresentation::create(std::move(profile), encoding)));
}

}  // namespace

Result<Type> run(const nodes::ColorRepresentationSRGB&, NodeRun&) {
  return icc_run(ICCProfile::s_rgb(), PixelEncoding::Encoded);
}
Result<Type> run(const nodes::ColorRepresentationACEScg&, NodeRun&) {
  return icc_run(ICCProfile::aces_cg(), PixelEncoding::Linear);
}
Result<Type> run(const nodes::ColorRepresentationRGBBT2020&, NodeRun&) {
  return icc_run(ICCProfile::bt_2020(), PixelEncoding::Encoded);
}
Result<Type> run(const nodes::ColorRepresentationXYZA&, NodeRun&) {
  return color_representation_value(ColorRepresentation::xyza());
}
Result<Type> run(const nodes::ColorRepresentationOkLabA&, NodeRun&) {
  return color_representation_value(ColorRepresentation::oklaba());
}

// A pairing the profile cannot hold is InternalUnexpected "Color Profile Does Not Support
// Encoding"; callers match that text.
Result<Type> run(const nodes::ColorRepresentationFromColorProfileAndPixelEncoding&, NodeRun& r) {
  ColorProfile profile = ZB_TRY(r.input<TypeKind::ColorProfile>(0));
  const PixelEncoding encoding = ZB_TRY(r.input<TypeKind::PixelEncoding>(1));
  return color_representation_value(
      ZB_TRY(ColorRepresentation::create(std::move(profile), encoding)));
}

// The profile alone; the encoding is dropped.
Result<Type> run(const nodes::ColorRepresentationProfile&, NodeRun& r) {
  const ColorRepresentation representation = ZB_TRY(color_representation_input(r, 0));
  return Type::make<TypeKind::ColorProfile>(representation.profile());
}

}  // namespace zanbrel::node_runs
