// A composition's pixels on the CPU, for the nodes that measure a composition: the raw render of
// its recipe read back as float RGBA, with the working-space position of the first pixel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "image_recipe/src/image_recipe/image_recipe.hpp"
#include "image_recipe/src/pixel/pixel.hpp"
#include "kit/src/context.hpp"
#include "kit/src/runtime/task.hpp"
#include "linalg/src/point.hpp"

namespace zanbrel {

// Row-major texels, row 0 at the top. Pixel (x, y) covers the working-space unit square whose
// top-left corner is origin + (x, y).
struct CompositionPixels {
  uint32_t width = 0;
  uint32_t height = 0;
  Point2i origin{0, 0};
  std::vector<Rgba> texels;

  const Rgba& at(uint32_t x, uint32_t y) const { return texels[size_t{y} * width + x]; }
};

// Renders `recipe` as it is (no conversion added) and reads the pixels back. The origin is the
// floor of `recipe`'s working-space minimum corner; only the pixels of the render's integer
// bounds are kept. Errors of the render and the read-back unchanged; InternalUnexpected
// "Expected composition render output texture" when the render yields no texture.
Task<Result<CompositionPixels>> read_back_composition(ImageRecipe recipe, Context context);

// The composition in linear RGB with straight alpha (its own primaries when it has them, else
// sRGB), read back: what the mask and coverage measures look at.
Task<Result<CompositionPixels>> read_back_linear_rgb(ImageRecipe recipe, Context context);

// The composition in OkLab with straight alpha (L, a, b, alpha), read back: what the colour
// measures look at.
Task<Result<CompositionPixels>> read_back_oklab_a(ImageRecipe recipe, Context context);

}  // namespace zanbrel
