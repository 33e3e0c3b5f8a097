// What the segmentation nodes share: reading their four inputs, and the call to the
// segmentation server with the composition rendered as PNG.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "graph/src/nodes/node_run.hpp"
#include "image_recipe/src/image_recipe/image_recipe.hpp"
#include "inference/src/sam3_image_result.hpp"

namespace zanbrel::inference {

struct SegmentationInputs {
  std::shared_ptr<const ImageRecipe> composition;
  std::string prompt;
  GenericList positive_points;
  GenericList negative_points;
};

// Slots composition, prompt, positive points, negative points; the first of another variant
// fails with InvalidInput "expected type X".
Result<SegmentationInputs> segmentation_inputs(const NodeRun& r);

// Renders the composition to PNG, reads the point lists (InvalidInput "expected type Point2i"
// for an item of another variant), and asks the segmentation server, whose failure keeps its
// kind (inference/src/failure.hpp). An empty prompt is sent as none.
Task<Result<SAM3ImageResult>> segment_composition(SegmentationInputs inputs, Context context);

}  // namespace zanbrel::inference
