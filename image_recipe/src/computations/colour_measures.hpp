// Summaries of a composition's colours in OkLab: its darkest and lightest visible pixels, its
// dominant colours and its colour histogram. Each reads the composition back in OkLab with
// straight alpha (read_back_oklab_a) and scans the pixels row by row from the top.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "color/src/oklab_hist.hpp"
#include "image_recipe/src/computations/composition_pixels.hpp"
#include "image_recipe/src/profiled_color/profiled_color.hpp"

namespace zanbrel {

// The visible pixels (alpha not at most 0; NaN counts) with the lowest and the highest L, each
// with its own a, b and alpha. Ties keep the pixel met first and a NaN L never replaces one.
// InternalUnexpected "Expected composition to contain at least one visible pixel" without one.
Result<std::pair<ProfiledColor, ProfiledColor>> min_max(const CompositionPixels& pixels);
Task<Result<std::pair<ProfiledColor, ProfiledColor>>> min_max(ImageRecipe recipe, Context context);

// The `size` dominant colours of the visible pixels (alpha above 0) by k-means in OkLab, as
// opaque OkLab colours in seeding order; the same pixels always give the same palette.
// - Fewer visible pixels than `size`: an empty palette.
// - Pixels whose L, a or b is not finite have no colour to cluster and are left out; when fewer
//   distinct colours (or finite pixels) than `size` remain, the colours found come back, so the
//   palette may be shorter than asked.
// InvalidInput when the pixel count overflows the reserve.
Result<std::vector<ProfiledColor>> make_palette(const CompositionPixels& pixels, size_t size);
Task<Result<std::vector<ProfiledColor>>> make_palette(ImageRecipe recipe, size_t size,
                                                      Context context);

// Every pixel added to a 100 / 150 x 150 / 360 / 360 x 30 histogram, weighted by its alpha.
OkLabHist make_ok_lab_histogram(const CompositionPixels& pixels);
Task<Result<OkLabHist>> make_ok_lab_histogram(ImageRecipe recipe, Context context);

}  // namespace zanbrel
