// The neighbourhood filters of a composition: blurs, convolution, morphology and the detail and
// edge filters. Each run reads its inputs in slot order, brings the composition to linear RGB
// where the filter sums colours (bloom, the blurs, convolution), calls one builder and returns
// the new recipe marked with the node's id. Every limit on a number is the builder's, except the
// convolution kernel's length, which is checked here before anything is converted.
#include <cstdint>
#include <vector>

#include "graph/src/nodes/run_kinds.hpp"
#include "graph/src/value/typed_generic_list.hpp"
#include "image_recipe/src/builders/blur_builders.hpp"
#include "image_recipe/src/builders/color_space_builders.hpp"
#include "image_recipe/src/builders/detail_builders.hpp"
#include "image_recipe/src/builders/distortion_builders.hpp"
#include "image_recipe/src/generated/node_runs.hpp"
#include "image_recipe/src/image_recipe/neighbourhood_ops.hpp"
#include "image_recipe/src/nodes/composition_values.hpp"
#include "image_recipe/src/shaders/neighbourhood_limits.hpp"

namespace zanbrel::node_runs {

namespace {

// Reads slot 0 again on its own, so a caller can check slot 0 first, read its other inputs, and
// only then build the linear RGB conversion that the summing filters need.
Result<ImageRecipe> linear_input(const NodeRun& r) {
  const auto recipe = ZB_TRY(composition_input(r, 0));
  return builders::convert_to_rgb(*recipe, r.context, PixelEncoding::Linear);
}

using MorphologyBuilder = Result<ImageRecipe> (*)(const ImageRecipe&, int32_t);

// Morphological min and max share this run. It passes the recipe and the integer dimension, with
// no render context and no colour conversion.
template <MorphologyBuilder Build>
Result<Type> morphology_run(NodeRun& r) {
  const auto recipe = ZB_TRY(composition_input(r, 0));
  const int32_t dimension = ZB_TRY(r.input<kInt>(1));
  return composition_value(ZB_TRY(Build(*recipe, dimension)), r.id);
}

}  // namespace

Result<Type> run(const nodes::CompositionBoxBlur&, NodeRun& r) {
  // Slot 0 is read here only so that it fails first in slot order. The conversion waits until the
  // dimension has been read, so a bad dimension fails before any conversion is built.
  ZB_TRY_VOID(composition_input(r, 0));
  const int32_t dimension = ZB_TRY(r.input<kInt>(1));
  const ImageRecipe linear = ZB_TRY(linear_input(r));
  return composition_value(ZB_TRY(builders::box_blur(linear, r.context, dimension)), r.id);
}

Result<Type> run(const nodes::CompositionGaussianBlur&, NodeRun& r) {
  // Same ordering as the box blur: slot 0 is checked, sigma is read, and only then is the
  // composition converted.
  ZB_TRY_VOID(composition_input(r, 0));
  const float sigma = ZB_TRY(r.input<kFloat>(1));
  const ImageRecipe linear = ZB_TRY(linear_input(r));
  return composition_value(ZB_TRY(builders::gaussian_blur(linear, r.context, sigma)), r.id);
}

Result<Type> run(const nodes::CompositionConvolution&, NodeRun& r) {
  ZB_TRY_VOID(composition_input(r, 0));
  const GenericList list = ZB_TRY(r.input<TypeKind::FloatList>(1));
  const int32_t width = ZB_TRY(r.input<kInt>(2));
  const int32_t height = ZB_TRY(r.input<kInt>(3));
  // as_float_list fails when the list does not hold floats. The copied vector is later moved into
  // the builder.
  std::vector<float> kernel = ZB_TRY(list.as_float_list()).to_vec();
  // A kernel the pass could not read, or wider than a texture, is refused before any conversion.
  ZB_TRY_VOID(check_convolution_kernel(kernel.size(), width, height));
  // The limit comes from the render context, so the same kernel can pass with one device and be
  // refused with another.
  const uint32_t max_side = r.context.max_texture_dimensions();
  // The cast makes a negative side huge, so it cannot pass as small. For example, a width of -1
  // becomes 18446744073709551615, which is above any max_side.
  ZB_TRY_VOID(check_window_side("convolution kernel width", uint64_t(width), max_side));
  ZB_TRY_VOID(check_window_side("convolution kernel height", uint64_t(height), max_side));
  // The conversion is built only after every kernel check has passed.
  const ImageRecipe linear = ZB_TRY(linear_input(r));
  return composition_value(
      ZB_TRY(builders::convolution(linear, std::move(kernel), width, height, true)), r.id);
}

// Zoom blur, sharpen, emboss, Sobel and median pass the composition unconverted, together with the
// render context. Any colour conversion is the builder's.
Result<Type> run(const nodes::CompositionZoomBlur&, NodeRun& r) {
  const auto recipe = ZB_TRY(composition_input(r, 0));
  const Vector2f center = ZB_TRY(r.input<TypeKind::Vector2f>(1));
  const float strength = ZB_TRY(r.input<kFloat>(2));
  const float falloff = ZB_TRY(r.input<kFloat>(3));
  const float effect_radius = ZB_TRY(r.input<kFloat>(4));
  return composition_value(
      ZB_TRY(builders::zoom_blur(*recipe, r.context, center, strength, falloff, effect_radius)),
      r.id);
}

// As with the blurs, all three numbers are read before the linear conversion, so a bad number
// costs no conversion.
Result<Type> run(const nodes::CompositionBloom&, NodeRun& r) {
  ZB_TRY_VOID(composition_input(r, 0));
  const float threshold = ZB_TRY(r.input<kFloat>(1));
  const float sigma = ZB_TRY(r.input<kFloat>(2));
  const float intensity = ZB_TRY(r.input<kFloat>(3));
  const ImageRecipe linear = ZB_TRY(linear_input(r));
  return composition_value(ZB_TRY(builders::bloom(linear, r.context, threshold, sigma, intensity)),
                           r.id);
}

Result<Type> run(const nodes::CompositionSharpen&, NodeRun& r) {
  const auto recipe = ZB_TRY(composition_input(r, 0));
  const float radius = ZB_TRY(r.input<kFloat>(1));
  const float strength = ZB_TRY(r.input<kFloat>(2));
  return composition_value(ZB_TRY(builders::sharpen(*recipe, r.context, radius, strength)), r.id);
}

Result<Type> run(const nodes::CompositionEmboss&, NodeRun& r) {
  const auto recipe = ZB_TRY(composition_input(r, 0));
  const float angle = ZB_TRY(r.input<kFloat>(1));
  const float distance = ZB_TRY(r.input<kFloat>(2));
  const float amount = ZB_TRY(r.input<kFloat>(3));
  return composition_value(ZB_TRY(builders::emboss(*recipe, r.context, angle, distance, amount)),
                           r.id);
}

Result<Type> run(const nodes::CompositionSobelEdgeDetection&, NodeRun& r) {
  const auto recipe = ZB_TRY(composition_input(r, 0));
  return composition_value(ZB_TRY(builders::sobel_edge_detection(*recipe, r.context)), r.id);
}

// kernel_size is passed as read. Its limits are the builder's.
Result<Type> run(const nodes::CompositionMedian&, NodeRun& r) {
  const auto recipe = ZB_TRY(composition_input(r, 0));
  const int32_t kernel_size = ZB_TRY(r.input<kInt>(1));
  return composition_value(ZB_TRY(builders::median(*recipe, r.context, kernel_size)), r.id);
}

Result<Type> run(const nodes::CompositionMorphologicalMin&, NodeRun& r) {
  return morphology_run<&builders::morphological_min>(r);
}

Result<Type> run(const nodes::CompositionMorphologicalMax&, NodeRun& r) {
  return morphology_run<&builders::morphological_max>(r);
}

}  // namespace zanbrel::node_runs
