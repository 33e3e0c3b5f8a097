/*
 * Scans the read-back pixels for alpha above a threshold and keeps the smallest and largest
 * positions found. It turns them into a working-space box moved by the composition's origin.
 */
#include "image_recipe/src/computations/opaque_bounds.hpp"

#include <algorithm>
#include <limits>
#include <utility>

namespace zanbrel {

Result<Bounds2f> opaque_bounds(const CompositionPixels& pixels, float threshold) {
  int32_t min_x = std::numeric_limits<int32_t>::max();
  int32_t min_y = std::numeric_limits<int32_t>::max();
  int32_t max_x = std::numeric_limits<int32_t>::min();
  int32_t max_y = std::numeric_limits<int32_t>::min();
  bool found = false;
  for (uint32_t y = 0; y < pixels.height; ++y) {
    for (uint32_t x = 0; x < pixels.width; ++x) {
      if (pixels.at(x, y)[3] <= threshold) continue;
      found = true;
      min_x = std::min(min_x, int32_t(x));
      min_y = std::min(min_y, int32_t(y));
      max_x = std::max(max_x, int32_t(x));
      max_y = std::max(max_y, int32_t(y));
    }
  }
  // Without a hit, the sentinel values would give an inverted box, so found is checked instead.
  if (!found) return invalid_input("composition has no pixels above the alpha threshold");
  const float ox = float(pixels.origin.x);
  const float oy = float(pixels.origin.y);
  // The maximum corner adds one so the box covers the whole last pixel: one lit pixel at (3, 4)
  // with origin (0, 0) gives (3, 4) to (4, 5).
  const Bounds2f box{{float(min_x) + ox, float(min_y) + oy},
                     {float(max_x + 1) + ox, float(max_y + 1) + oy}};
  return Bounds2f{{std::min(box.min.x, box.max.x), std::min(box.min.y, box.max.y)},
                  {std::max(box.min.x, box.max.x), std::max(box.min.y, box.max.y)}};
}

Task<Result<Bounds2f>> composition_opaque_bounds(ImageRecipe recipe, Context context,
                                                 float threshold) {
  Result<CompositionPixels> pixels = co_await read_back_linear_rgb(std::move(recipe), context);
  if (!pixels) co_return std::unexpected(std::move(pixels).error());
  co_return opaque_bounds(*pixels, threshold);
}

}  // namespace zanbrel
