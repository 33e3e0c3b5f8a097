/*
 * Computes colour summaries of a composition from its pixels read back in OkLab with alpha. The
 * lowest and highest L, a k-means palette and an alpha-weighted histogram are each computed by a
 * pure function over CompositionPixels. Each also has a coroutine form that awaits
 * read_back_oklab_a, returns its error unchanged and then calls the pure form. Texel channels are
 * read as L, a, b, alpha throughout.
 */
#include "image_recipe/src/computations/colour_measures.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "linalg/src/algorithms/kmeans.hpp"

namespace zanbrel {

namespace {

// The channels pass straight through as L, a, b and alpha, so min_max keeps each chosen pixel's
// own alpha.
ProfiledColor oklab_colour(const Rgba& c) {
  return ProfiledColor::new_oklaba({c[0], c[1], c[2], c[3]});
}

// Alpha is not checked here; make_palette applies the visibility test before calling it.
bool finite_colour(const Rgba& c) {
  return std::isfinite(c[0]) && std::isfinite(c[1]) && std::isfinite(c[2]);
}

}  // namespace

Result<std::pair<ProfiledColor, ProfiledColor>> min_max(const CompositionPixels& pixels) {
  std::optional<Rgba> lowest;
  std::optional<Rgba> highest;
  for (const Rgba& c : pixels.texels) {
    if (c[3] <= 0.0f) continue;
    if (!lowest || c[0] < (*lowest)[0]) lowest = c;
    if (!highest || c[0] > (*highest)[0]) highest = c;
  }
  // lowest and highest are first set by the same pixel, so checking one tells whether any pixel
  // was visible.
  if (!lowest) return internal_error("Expected composition to contain at least one visible pixel");
  return std::pair{oklab_colour(*lowest), oklab_colour(*highest)};
}

Task<Result<std::pair<ProfiledColor, ProfiledColor>>> min_max(ImageRecipe recipe, Context context) {
  Result<CompositionPixels> pixels = co_await read_back_oklab_a(std::move(recipe), context);
  if (!pixels) co_return std::unexpected(std::move(pixels).error());
  co_return min_max(*pixels);
}

Result<std::vector<ProfiledColor>> make_palette(const CompositionPixels& pixels, size_t size) {
  size_t reserve = 0;
  // The reserve is the whole grid, not the visible count, and both the pixel count and its size in
  // bytes are checked for overflow before any memory is asked for.
  if (__builtin_mul_overflow(size_t{pixels.width}, size_t{pixels.height}, &reserve) ||
      reserve > std::numeric_limits<size_t>::max() / sizeof(Point3f))
    return invalid_input("palette: the composition has too many pixels");
  std::vector<Point3f> points;
  points.reserve(reserve);
  size_t visible = 0;
  for (const Rgba& c : pixels.texels) {
    if (!(c[3] > 0.0f)) continue;
    ++visible;
    if (finite_colour(c)) points.push_back({c[0], c[1], c[2]});
  }
  // The test counts visible pixels, not finite ones. With size 5 and 6 visible pixels of which 2
  // are not finite, no early return happens, 4 points remain and kmeans is asked for 4 centres.
  if (visible < size) return std::vector<ProfiledColor>{};
  // Left-out pixels lower the number of colours there are to find, never the palette rule.
  const std::vector<Point3f> centres =
      ZB_TRY(kmeans(points, std::min(size, points.size()), 2000, 1e-6f));
  std::vector<ProfiledColor> palette;
  palette.reserve(centres.size());
  for (const Point3f& c : centres)
    palette.push_back(ProfiledColor::new_oklaba({c.x, c.y, c.z, 1.0f}));
  return palette;
}

Task<Result<std::vector<ProfiledColor>>> make_palette(ImageRecipe recipe, size_t size,
                                                      Context context) {
  Result<CompositionPixels> pixels = co_await read_back_oklab_a(std::move(recipe), context);
  if (!pixels) co_return std::unexpected(std::move(pixels).error());
  co_return make_palette(*pixels, size);
}

OkLabHist make_ok_lab_histogram(const CompositionPixels& pixels) {
  OkLabHist histogram(100, 150, 150, 360, 360, 30);
  // Unlike the other two measures, there is no visibility filter; each texel's alpha is passed as
  // its weight.
  for (const Rgba& c : pixels.texels) histogram.add_sample(OkLabColor{c[0], c[1], c[2]}, c[3]);
  return histogram;
}

Task<Result<OkLabHist>> make_ok_lab_histogram(ImageRecipe recipe, Context context) {
  Result<CompositionPixels> pixels = co_await read_back_oklab_a(std::move(recipe), context);
  if (!pixels) co_return std::unexpected(std::move(pixels).error());
  co_return make_ok_lab_histogram(*pixels);
}

}  // namespace zanbrel
