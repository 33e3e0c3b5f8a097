// CompositionLocate: the boxes of the objects the segmentation server detects in the rendered
// composition, in the rendered image's pixel coordinates and the server's order.
#include <cmath>

#include "inference/src/generated/node_runs.hpp"
#include "inference/src/segmentation_call.hpp"
#include "kit/src/context.hpp"

namespace zanbrel::node_runs {

namespace {

// The rectangle spanning the two corners, whichever order they come in; a NaN coordinate
// yields to the other corner's.
Bounds2f box_of(const inference::SAM3ImageDetection& d) {
  const float x = static_cast<float>(std::fmin(d.bbox[0], d.bbox[2]));
  const float y = static_cast<float>(std::fmin(d.bbox[1], d.bbox[3]));
  const float w = std::fabs(static_cast<float>(d.bbox[2] - d.bbox[0]));
  const float h = std::fabs(static_cast<float>(d.bbox[3] - d.bbox[1]));
  return Bounds2fWrapped(x, y, w, h).bounds;
}

}  // namespace

Task<Result<Type>> run(const nodes::CompositionLocate&, NodeRun& r) {
  Result<inference::SegmentationInputs> inputs = inference::segmentation_inputs(r);
  if (!inputs) co_return std::unexpected(std::move(inputs).error());
  Result<inference::SAM3ImageResult> result =
      co_await inference::segment_composition(std::move(*inputs), r.context);
  if (!result) co_return std::unexpected(std::move(result).error());
  GenericList::Builder boxes;
  for (const inference::SAM3ImageDetection& detection : result->detections)
    boxes.push_back(Type::make<TypeKind::Bounds2f>(box_of(detection)));
  co_return Type::make<TypeKind::Bounds2fList>(std::move(boxes).finish());
}

}  // namespace zanbrel::node_runs
