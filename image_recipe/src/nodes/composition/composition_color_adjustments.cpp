// The colour adjustments of a composition: each reads its inputs in slot order, calls one
// builder (which converts to the representation its maths works in) and returns the new recipe
// marked with the node's id. Nothing is rendered; every run finishes without suspending.
#include <fmt/format.h>

#include <cmath>

#include "image_recipe/src/builders/color_adjust_builders.hpp"
#include "image_recipe/src/builders/color_space_builders.hpp"
#include "image_recipe/src/generated/node_runs.hpp"
#include "image_recipe/src/nodes/composition_values.hpp"

namespace zanbrel::node_runs {

Result<Type> run(const nodes::CompositionChromaOffset&, NodeRun& r) {
  const auto recipe = ZB_TRY(composition_input(r, 0));
  const Vector2f offset = ZB_TRY(r.input<TypeKind::Vector2f>(1));
  return composition_value(ZB_TRY(builders::chroma_offset(*recipe, r.context, offset)), r.id);
}

Result<Type> run(const nodes::CompositionGrayscale&, NodeRun& r) {
  const auto recipe = ZB_TRY(composition_input(r, 0));
  return composition_value(ZB_TRY(builders::grayscale(*recipe, r.context)), r.id);
}

Result<Type> run(const nodes::CompositionSaturationAdjust&, NodeRun& r) {
  return composition_float_run<&builders::saturation_adjust>(r);
}

Result<Type> run(const nodes::CompositionVibranceAdjustment&, NodeRun& r) {
  return composition_float_run<&builders::vibrance_adjustment>(r);
}

// Changes the profile only: the composition's own pixel encoding is kept, so a profile that
// cannot hold it fails with "Color Profile Does Not Support Encoding".
Result<Type> run(const nodes::CompositionColorConvert&, NodeRun& r) {
  const auto recipe = ZB_TRY(composition_input(r, 0));
  ColorProfile profile = ZB_TRY(r.input<TypeKind::ColorProfile>(1));
  const ColorRepresentation current = ZB_TRY(recipe->color_representation());
  const ColorRepresentation target =
      ZB_TRY(ColorRepresentation::create(std::move(profile), current.encoding()));
  return composition_value(
      ZB_TRY(builders::convert_to_color_representation(*recipe, r.context, target)), r.id);
}

// The white of the colour temperature (clamped to 1667..25000 K, the infinities included) at
// Y = 1, adapted to from D50. A temperature that is not a number has no white: NaN would pass the
// clamp and turn every pixel NaN, so it alone is refused.
Result<Type> run(const nodes::CompositionTargetWhiteKelvin&, NodeRun& r) {
  const auto recipe = ZB_TRY(composition_input(r, 0));
  const float kelvin = ZB_TRY(r.input<TypeKind::Float>(1));
  if (std::isnan(kelvin)) return invalid_input("kelvin must be a temperature, not NaN");
  const XYZ white = XYZ::whitepoint_from_kelvin(kelvin, 1.0f);
  return composition_value(ZB_TRY(builders::target_white(*recipe, r.context, white)), r.id);
}

}  // namespace zanbrel::node_runs
