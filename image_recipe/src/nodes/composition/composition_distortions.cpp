// The stylize and distortion effects of a composition. Each run reads its inputs in slot order
// and hands every value unchanged to one builder; limits, clamps and colour conversions are the
// builder's. The result is marked with the node's id.
#include "graph/src/nodes/run_kinds.hpp"
#include "image_recipe/src/builders/distortion_builders.hpp"
#include "image_recipe/src/generated/node_runs.hpp"
#include "image_recipe/src/nodes/composition_values.hpp"

namespace zanbrel::node_runs {

namespace {

// Gives a short name to the kind for the several Vector2f inputs read below.
constexpr TypeKind kVector2f = TypeKind::Vector2f;

// Swirl and fisheye: a centre, a radius and one strength.
using PointDistortion = Result<ImageRecipe> (*)(const ImageRecipe&, Vector2f, float, float);

// Build is a compile-time function pointer, so each instantiation is bound to one builder. Unlike
// most runs in this file, it passes no render context.
template <PointDistortion Build>
Result<Type> point_distortion_run(NodeRun& r) {
  // Inputs are read in slot order and the first failure ends the run. A bad centre is therefore
  // reported before a bad radius or strength, and the builder is never called.
  const auto recipe = ZB_TRY(composition_input(r, 0));
  const Vector2f center = ZB_TRY(r.input<kVector2f>(1));
  const float radius = ZB_TRY(r.input<kFloat>(2));
  const float strength = ZB_TRY(r.input<kFloat>(3));
  return composition_value(ZB_TRY(Build(*recipe, center, radius, strength)), r.id);
}

}  // namespace

Result<Type> run(const nodes::CompositionSwirl&, NodeRun& r) {
  return point_distortion_run<&builders::swirl>(r);
}

Result<Type> run(const nodes::CompositionFisheye&, NodeRun& r) {
  return point_distortion_run<&builders::fisheye>(r);
}

// The segment count arrives as a Float, not an Int. Any rounding or limit on it is left to the
// builder.
Result<Type> run(const nodes::CompositionKaleidoscope&, NodeRun& r) {
  const auto recipe = ZB_TRY(composition_input(r, 0));
  const float segments = ZB_TRY(r.input<kFloat>(1));
  const float rotation = ZB_TRY(r.input<kFloat>(2));
  const float warp = ZB_TRY(r.input<kFloat>(3));
  const float warp_frequency = ZB_TRY(r.input<kFloat>(4));
  return composition_value(
      ZB_TRY(builders::kaleidoscope(*recipe, r.context, segments, rotation, warp, warp_frequency)),
      r.id);
}

Result<Type> run(const nodes::CompositionHalftone&, NodeRun& r) {
  const auto recipe = ZB_TRY(composition_input(r, 0));
  const int32_t pixel_size = ZB_TRY(r.input<TypeKind::Int>(1));
  // Slots 2 and 3 are read as ProfiledColor handles. The objects they hold are passed to the
  // builder by dereferencing the handles below.
  const auto foreground = ZB_TRY(r.input<TypeKind::ProfiledColor>(2));
  const auto background = ZB_TRY(r.input<TypeKind::ProfiledColor>(3));
  return composition_value(ZB_TRY(builders::halftone(*recipe, r.context, pixel_size,
                                                     *foreground.get(), *background.get())),
                           r.id);
}

// Liquify, pixelate and scanlines pass no render context to their builders, so any colour
// conversion they need happens inside the builder without one.
Result<Type> run(const nodes::CompositionLiquify&, NodeRun& r) {
  const auto recipe = ZB_TRY(composition_input(r, 0));
  const float amplitude = ZB_TRY(r.input<kFloat>(1));
  const float frequency = ZB_TRY(r.input<kFloat>(2));
  return composition_value(ZB_TRY(builders::liquify(*recipe, amplitude, frequency)), r.id);
}

// pixel_size is passed exactly as read. Zero or negative sizes are for the builder to refuse or
// clamp.
Result<Type> run(const nodes::CompositionPixelate&, NodeRun& r) {
  const auto recipe = ZB_TRY(composition_input(r, 0));
  const int32_t pixel_size = ZB_TRY(r.input<TypeKind::Int>(1));
  return composition_value(ZB_TRY(builders::pixelate(*recipe, pixel_size)), r.id);
}

// The four floats in slots 1 to 4 go to the builder in the same order.
Result<Type> run(const nodes::CompositionScanlines&, NodeRun& r) {
  const auto recipe = ZB_TRY(composition_input(r, 0));
  const float size = ZB_TRY(r.input<kFloat>(1));
  const float beam_power = ZB_TRY(r.input<kFloat>(2));
  const float line_offset = ZB_TRY(r.input<kFloat>(3));
  const float intensity = ZB_TRY(r.input<kFloat>(4));
  return composition_value(
      ZB_TRY(builders::scanlines(*recipe, size, beam_power, line_offset, intensity)), r.id);
}

// Slots 1 to 5 (centre, two radii, softness, strength) go to the builder in slot order, together
// with the render context.
Result<Type> run(const nodes::CompositionVignette&, NodeRun& r) {
  const auto recipe = ZB_TRY(composition_input(r, 0));
  const Vector2f center = ZB_TRY(r.input<kVector2f>(1));
  const float radius_x = ZB_TRY(r.input<kFloat>(2));
  const float radius_y = ZB_TRY(r.input<kFloat>(3));
  const float softness = ZB_TRY(r.input<kFloat>(4));
  const float strength = ZB_TRY(r.input<kFloat>(5));
  return composition_value(ZB_TRY(builders::vignette(*recipe, r.context, center, radius_x, radius_y,
                                                     softness, strength)),
                           r.id);
}

Result<Type> run(const nodes::CompositionFilmGrain&, NodeRun& r) {
  const auto recipe = ZB_TRY(composition_input(r, 0));
  // values[i] holds slot i + 1. For example, values[0] is slot 1 and values[6] is slot 7, and they
  // are passed to the builder by position.
  float values[7];
  // Any failing slot ends the run before the builder is called, leaving the later slots unread.
  for (size_t slot = 1; slot <= 7; ++slot) values[slot - 1] = ZB_TRY(r.input<kFloat>(slot));
  return composition_value(
      ZB_TRY(builders::film_grain(*recipe, r.context, values[0], values[1], values[2], values[3],
                                  values[4], values[5], values[6])),
      r.id);
}

}  // namespace zanbrel::node_runs
