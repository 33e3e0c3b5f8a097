// CompositionSegment: the segmentation server's mask for a prompt and click points, in the mask
// convention, placed over the composition like the foreground masks (a mask left at the
// origin would miss a composition that does not start there).
#include "image_recipe/src/nodes/composition_values.hpp"
#include "inference/src/foreground.hpp"
#include "inference/src/generated/node_runs.hpp"
#include "inference/src/segmentation_call.hpp"

namespace zanbrel::node_runs {

Task<Result<Type>> run(const nodes::CompositionSegment&, NodeRun& r) {
  Result<inference::SegmentationInputs> inputs = inference::segmentation_inputs(r);
  if (!inputs) co_return std::unexpected(std::move(inputs).error());
  const std::shared_ptr<const ImageRecipe> source = inputs->composition;
  Result<inference::SAM3ImageResult> result =
      co_await inference::segment_composition(std::move(*inputs), r.context);
  if (!result) co_return std::unexpected(std::move(result).error());
  Result<ImageRecipe> mask = inference::mask_from_image_bytes(r.context, result->mask);
  if (!mask) co_return std::unexpected(std::move(mask).error());
  Result<ImageRecipe> placed = inference::placed_over(*mask, *source);
  if (!placed) co_return std::unexpected(std::move(placed).error());
  co_return composition_value(*placed, r.id);
}

}  // namespace zanbrel::node_runs
