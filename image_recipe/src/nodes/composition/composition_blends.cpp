// The blend nodes: a foreground placed by a transform over a background, merged by one blend
// mode. All but the stencil first bring the background to RGB (linear, or gamma-encoded for the
// nonlinear alpha blend) and the foreground to the background's representation; the stencil
// uses only the foreground's alpha, so it converts neither.
#include "image_recipe/src/builders/color_space_builders.hpp"
#include "image_recipe/src/builders/geometry_builders.hpp"
#include "image_recipe/src/generated/node_runs.hpp"
#include "image_recipe/src/nodes/composition_values.hpp"

namespace zanbrel::node_runs {

namespace {

template <BlendMode Mode, PixelEncoding Encoding>
Result<Type> converting_blend_run(NodeRun& r) {
  const auto foreground = ZB_TRY(composition_input(r, 0));
  const auto background = ZB_TRY(composition_input(r, 1));
  const Transform2 transform = ZB_TRY(r.input<TypeKind::Transform2>(2));
  ImageRecipe converted_background =
      ZB_TRY(builders::convert_to_rgb(*background, r.context, Encoding));
  ColorRepresentation target = ZB_TRY(converted_background.color_representation());
  const ImageRecipe converted_foreground =
      ZB_TRY(builders::convert_to_color_representation(*foreground, r.context, target));
  return composition_value(
      builders::blend(converted_foreground, std::move(converted_background), transform, Mode),
      r.id);
}

constexpr PixelEncoding kLinear = PixelEncoding::Linear;

}  // namespace

Result<Type> run(const nodes::CompositionBlendAdd&, NodeRun& r) {
  return converting_blend_run<BlendMode::Add, kLinear>(r);
}

Result<Type> run(const nodes::CompositionBlendSubtract&, NodeRun& r) {
  return converting_blend_run<BlendMode::Subtract, kLinear>(r);
}

Result<Type> run(const nodes::CompositionBlendMax&, NodeRun& r) {
  return converting_blend_run<BlendMode::Max, kLinear>(r);
}

Result<Type> run(const nodes::CompositionBlendMin&, NodeRun& r) {
  return converting_blend_run<BlendMode::Min, kLinear>(r);
}

Result<Type> run(const nodes::CompositionBlendMultiply&, NodeRun& r) {
  return converting_blend_run<BlendMode::Multiply, kLinear>(r);
}

Result<Type> run(const nodes::CompositionBlendAlpha&, NodeRun& r) {
  return converting_blend_run<BlendMode::Alpha, kLinear>(r);
}

Result<Type> run(const nodes::CompositionNonlinearRGBBlendAlpha&, NodeRun& r) {
  return converting_blend_run<BlendMode::Alpha, PixelEncoding::Encoded>(r);
}

Result<Type> run(const nodes::CompositionBlendStencil&, NodeRun& r) {
  const auto foreground = ZB_TRY(composition_input(r, 0));
  const auto background = ZB_TRY(composition_input(r, 1));
  const Transform2 transform = ZB_TRY(r.input<TypeKind::Transform2>(2));
  return composition_value(builders::blend(*foreground, *background, transform, BlendMode::Stencil),
                           r.id);
}

}  // namespace zanbrel::node_runs
