// The separate blobs of a mask: one box per group of lit pixels (red above one half) joined
// through edges or corners.
#pragma once

#include <vector>

#include "image_recipe/src/computations/composition_pixels.hpp"
#include "linalg/src/bounds.hpp"

namespace zanbrel {

// One working-space box per 8-connected group of pixels whose red value is above 0.5 (NaN is
// not), both corners inclusive pixel positions, in the order a raster scan first meets each
// group. An explicit stack and a byte per pixel of memory, so large blobs cannot exhaust the
// thread's stack.
std::vector<Bounds2i> connected_component_boxes(const CompositionPixels& pixels);

// The composition in linear RGB, read back and searched as above.
Task<Result<std::vector<Bounds2i>>> composition_connected_component_boxes(ImageRecipe recipe,
                                                                          Context context);

}  // namespace zanbrel
