/*
 * Finds the 8-connected blobs of lit pixels in a read-back mask and returns one working-space box
 * per blob. A raster scan marks each pixel visited as it passes it. The first lit pixel not yet
 * visited starts Search::traverse, which flood-fills through a reused stack and grows a box over
 * every lit pixel it reaches. The scan and every traverse share one visited table, so no pixel
 * starts or joins a second blob.
 */
#include "image_recipe/src/computations/connected_component_boxes.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace zanbrel {

namespace {

struct Pixel {
  int32_t x;
  int32_t y;
};

class Search {
 public:
  explicit Search(const CompositionPixels& pixels)
      : pixels_(pixels), visited_(size_t{pixels.width} * pixels.height, 0) {}

  // There is no bounds check here; callers pass only positions inside the image.
  bool hit(Pixel p) const { return pixels_.at(uint32_t(p.x), uint32_t(p.y))[0] > 0.5f; }

  // Marks p visited; false when it already was.
  bool visit(Pixel p) {
    // Same row-major index as CompositionPixels::at.
    uint8_t& seen = visited_[size_t(p.y) * pixels_.width + size_t(p.x)];
    if (seen) return false;
    seen = 1;
    return true;
  }

  // The box of the blob holding `start`, a hit already marked visited. Points are marked when
  // pushed, so none is pushed twice and the stack never outgrows the image.
  Bounds2i traverse(Pixel start) {
    Bounds2i box{{start.x, start.y}, {start.x, start.y}};
    stack_.clear();
    stack_.push_back(start);
    // The four diagonals make the fill 8-connected: lit pixels at (0, 0) and (1, 1) form one blob.
    static constexpr Pixel kNeighbours[] = {{0, -1}, {0, 1},  {-1, 0}, {1, 0},
                                            {1, 1},  {1, -1}, {-1, 1}, {-1, -1}};
    while (!stack_.empty()) {
      const Pixel p = stack_.back();
      stack_.pop_back();
      // Unlit neighbours are also marked and pushed, then dropped here; being marked, they are
      // skipped by the outer scan, and an unlit pixel could not start a blob anyway.
      if (!hit(p)) continue;
      box.min.x = std::min(box.min.x, p.x);
      box.min.y = std::min(box.min.y, p.y);
      box.max.x = std::max(box.max.x, p.x);
      box.max.y = std::max(box.max.y, p.y);
      for (const Pixel d : kNeighbours) {
        const Pixel n{p.x + d.x, p.y + d.y};
        // The range test comes before visit, so visited_ is never indexed outside the image.
        if (n.x < 0 || n.y < 0 || uint32_t(n.x) >= pixels_.width ||
            uint32_t(n.y) >= pixels_.height || !visit(n))
          continue;
        stack_.push_back(n);
      }
    }
    return box;
  }

 private:
  const CompositionPixels& pixels_;
  std::vector<uint8_t> visited_;
  std::vector<Pixel> stack_;
};

// Moved by the origin with wrapping additions, then ordered per axis.
Bounds2i translated(const Bounds2i& box, Point2i origin) {
  // The addition is done in uint32, so an overflow wraps rather than being undefined. A max.x of
  // INT32_MAX plus origin 1 wraps to INT32_MIN, and the min and max below reorder the corners.
  const auto add = [](int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); };
  const int32_t x0 = add(box.min.x, origin.x), x1 = add(box.max.x, origin.x);
  const int32_t y0 = add(box.min.y, origin.y), y1 = add(box.max.y, origin.y);
  return {{std::min(x0, x1), std::min(y0, y1)}, {std::max(x0, x1), std::max(y0, y1)}};
}

}  // namespace

std::vector<Bounds2i> connected_component_boxes(const CompositionPixels& pixels) {
  Search search(pixels);
  std::vector<Bounds2i> boxes;
  for (uint32_t y = 0; y < pixels.height; ++y) {
    for (uint32_t x = 0; x < pixels.width; ++x) {
      const Pixel p{int32_t(x), int32_t(y)};
      // visit comes first, so a pixel already taken by an earlier blob, or checked as an unlit
      // neighbour, is skipped.
      if (!search.visit(p) || !search.hit(p)) continue;
      boxes.push_back(translated(search.traverse(p), pixels.origin));
    }
  }
  return boxes;
}

Task<Result<std::vector<Bounds2i>>> composition_connected_component_boxes(ImageRecipe recipe,
                                                                          Context context) {
  Result<CompositionPixels> pixels = co_await read_back_linear_rgb(std::move(recipe), context);
  if (!pixels) co_return std::unexpected(std::move(pixels).error());
  co_return connected_component_boxes(*pixels);
}

}  // namespace zanbrel
