// Profiled colours and colour representations as graph values: how a node run reads them from
// its inputs and wraps the ones it made.
#pragma once

#include <cstddef>

#include "graph/src/nodes/node_run.hpp"
#include "image_recipe/src/image_recipe/color_representation.hpp"
#include "image_recipe/src/profiled_color/profiled_color.hpp"

namespace zanbrel {

// A copy of the colour in input `slot`: InvalidInput "expected type ProfiledColor" for another
// variant.
Result<ProfiledColor> profiled_color_input(const NodeRun& run, size_t slot);
Type profiled_color_value(ProfiledColor color);

// A copy of the representation in input `slot`: InvalidInput "expected type
// ColorRepresentation" for another variant.
Result<ColorRepresentation> color_representation_input(const NodeRun& run, size_t slot);
Type color_representation_value(ColorRepresentation representation);

}  // namespace zanbrel
