// Where a composition is visible: the box of the pixels whose alpha lies above a threshold.
#pragma once

#include "image_recipe/src/computations/composition_pixels.hpp"
#include "linalg/src/bounds.hpp"

namespace zanbrel {

// The working-space box around every pixel whose alpha is not at most `threshold` (so a NaN alpha
// or threshold counts as above), the maximum corner one past the last such pixel. InvalidInput
// "composition has no pixels above the alpha threshold" when there is none.
Result<Bounds2f> opaque_bounds(const CompositionPixels& pixels, float threshold);

// The composition in linear RGB, read back and measured as above.
Task<Result<Bounds2f>> composition_opaque_bounds(ImageRecipe recipe, Context context,
                                                 float threshold);

}  // namespace zanbrel
