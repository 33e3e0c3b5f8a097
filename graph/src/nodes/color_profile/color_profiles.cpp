// The fixed colour profiles: four built-in ICC profiles (each run copies the profile's bytes)
// and the data-less forms. The ICC sRGB profile and PNG's implied sRGB stay distinct values.
#include "color/src/color_profile.hpp"
#include "graph/src/generated/node_runs.hpp"

namespace zanbrel::node_runs {

namespace {

Type profile_value(ColorProfile profile) {
  return Type::make<TypeKind::ColorProfile>(std::move(profile));
}

}  // namespace

Result<Type> run(const nodes::ColorProfileSRGB&, NodeRun&) {
  return profile_value(ICCProfile::s_rgb());
}
Result<Type> run(const nodes::ColorProfileP3&, NodeRun&) {
  return profile_value(ICCProfile::display_p3());
}
Result<Type> run(const nodes::ColorProfileBT709&, NodeRun&) {
  return profile_value(ICCProfile::bt_709());
}
Result<Type> run(const nodes::ColorProfileACEScg&, NodeRun&) {
  return profile_value(ICCProfile::aces_cg());
}
Result<Type> run(const nodes::ColorProfilePNGSRGB&, NodeRun&) {
  return profile_value(ColorProfile::PNGSRGB{});
}
Result<Type> run(const nodes::ColorProfileOkLabA&, NodeRun&) {
  return profile_value(ColorProfile::OkLab{});
}
Result<Type> run(const nodes::ColorProfileXYZ&, NodeRun&) {
  return profile_value(ColorProfile::XYZ{});
}

}  // namespace zanbrel::node_runs
