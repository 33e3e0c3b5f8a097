/*
 * Turns a segmentation node's inputs into one server call. segmentation_inputs reads the four
 * slots; segment_composition then renders the composition, converts both point lists to plain
 * points and passes everything to the process-wide segmentation client. Each error is returned as
 * it arrives.
 */
#include "inference/src/segmentation_call.hpp"

#include "image_recipe/src/builders/recipe_output.hpp"
#include "image_recipe/src/nodes/composition_values.hpp"
#include "inference/src/sam3_server.hpp"

namespace zanbrel::inference {

namespace {

Result<std::vector<Point2i>> points_of(const GenericList& list) {
  std::vector<Point2i> points;
  // The vector is sized for the whole list up front; the first item that is not a Point2i ends the
  // conversion with its error.
  points.reserve(list.size());
  for (const Type& item : list) points.push_back(ZB_TRY(item.as<TypeKind::Point2i>()));
  return points;
}

}  // namespace

Result<SegmentationInputs> segmentation_inputs(const NodeRun& r) {
  SegmentationInputs inputs;
  inputs.composition = ZB_TRY(composition_input(r, 0));
  inputs.prompt = ZB_TRY(r.input<TypeKind::String>(1));
  inputs.positive_points = ZB_TRY(r.input<TypeKind::Point2iList>(2));
  inputs.negative_points = ZB_TRY(r.input<TypeKind::Point2iList>(3));
  return inputs;
}

Task<Result<SAM3ImageResult>> segment_composition(SegmentationInputs inputs, Context context) {
  // Rendering comes first, so a bad point list is reported only after the render has run.
  Result<std::vector<uint8_t>> png =
      co_await render_recipe_to_png_bytes(*inputs.composition, context);
  if (!png) co_return std::unexpected(std::move(png).error());
  Result<std::vector<Point2i>> positive = points_of(inputs.positive_points);
  if (!positive) co_return std::unexpected(std::move(positive).error());
  Result<std::vector<Point2i>> negative = points_of(inputs.negative_points);
  if (!negative) co_return std::unexpected(std::move(negative).error());
  std::optional<std::string> prompt;
  // The prompt is set only when it is non-empty, so the client receives no prompt at all rather
  // than "".
  if (!inputs.prompt.empty()) prompt = std::move(inputs.prompt);
  Result<SAM3ImageResult> result = co_await sam3_server::segment_image(
      std::move(*png), std::move(*positive), std::move(*negative), std::move(prompt));
  co_return std::move(result);
}

}  // namespace zanbrel::inference
