// Geometry, orientation and opacity of a composition: cropping, placing by a transform, flips and
// quarter turns, a 4x4 linear map of the RGBA values and opacity scaling. Each run reads its
// inputs in slot order, calls one builder (after a conversion where its maths needs one) and
// returns the new recipe marked with the node's id.
#include "image_recipe/src/builders/color_space_builders.hpp"
#include "image_recipe/src/builders/color_step_builders.hpp"
#include "image_recipe/src/builders/geometry_builders.hpp"
#include "image_recipe/src/generated/node_runs.hpp"
#include "image_recipe/src/nodes/composition_values.hpp"

namespace zanbrel::node_runs {

namespace {

template <OrientationChange Change>
Result<Type> orientation_run(NodeRun& r) {
  const auto recipe = ZB_TRY(composition_input(r, 0));
  return composition_value(builders::modify_orientation(*recipe, Change), r.id);
}

}  // namespace

Result<Type> run(const nodes::CompositionCrop&, NodeRun& r) {
  const auto recipe = ZB_TRY(composition_input(r, 0));
  const Bounds2f rect = ZB_TRY(r.input<TypeKind::Bounds2f>(1));
  return composition_value(ZB_TRY(builders::cropped(*recipe, r.context, rect)), r.id);
}

Result<Type> run(const nodes::CompositionTransform&, NodeRun& r) {
  const auto recipe = ZB_TRY(composition_input(r, 0));
  const Transform2 transform = ZB_TRY(r.input<TypeKind::Transform2>(1));
  return composition_value(ZB_TRY(builders::transform(*recipe, transform)), r.id);
}

// The entry in row r, column c (slot 1 + 4r + c) weighs input channel r in output channel c: the
// colour as a row vector times the entries, so the pass's matrix is their transpose.
Result<Type> run(const nodes::CompositionLinearTransform&, NodeRun& r) {
  const auto recipe = ZB_TRY(composition_input(r, 0));
  SquareMatrix4 matrix;
  for (size_t row = 0; row < 4; ++row) {
    for (size_t col = 0; col < 4; ++col)
      matrix(col, row) = ZB_TRY(r.input<TypeKind::Float>(1 + 4 * row + col));
  }
  const ImageRecipe linear =
      ZB_TRY(builders::convert_to_rgb(*recipe, r.context, PixelEncoding::Linear));
  return composition_value(builders::linear_transform(linear, matrix), r.id);
}

// Alpha times the scale; the gamma-encoded colour is left as it is.
Result<Type> run(const nodes::CompositionOpacityScale&, NodeRun& r) {
  const auto recipe = ZB_TRY(composition_input(r, 0));
  const float scale = ZB_TRY(r.input<TypeKind::Float>(1));
  const ImageRecipe encoded =
      ZB_TRY(builders::convert_to_rgb(*recipe, r.context, PixelEncoding::Encoded));
  SquareMatrix4 matrix = SquareMatrix4::identity();
  matrix(3, 3) = scale;
  return composition_value(builders::linear_transform(encoded, matrix), r.id);
}

Result<Type> run(const nodes::CompositionFlipHorizontal&, NodeRun& r) {
  return orientation_run<OrientationChange::FlipHorizontal>(r);
}

Result<Type> run(const nodes::CompositionRotate180&, NodeRun& r) {
  return orientation_run<OrientationChange::Rotate180>(r);
}

Result<Type> run(const nodes::CompositionFlipVertical&, NodeRun& r) {
  return orientation_run<OrientationChange::FlipVertical>(r);
}

Result<Type> run(const nodes::CompositionRotate90Clockwise&, NodeRun& r) {
  return orientation_run<OrientationChange::Rotate90Clockwise>(r);
}

Result<Type> run(const nodes::CompositionRotate90CounterClockwise&, NodeRun& r) {
  return orientation_run<OrientationChange::Rotate90CounterClockwise>(r);
}

}  // namespace zanbrel::node_runs
