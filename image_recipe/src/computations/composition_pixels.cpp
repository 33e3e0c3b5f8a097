/*
 * Turns a recipe into pixels on the CPU. It renders the recipe raw, copies the GPU texture back
 * and trims the copy to the render's integer bounds. The two conversion helpers only add a colour
 * conversion to the recipe. They then hand off to read_back_composition, which owns the render,
 * the read-back and the trimming.
 */
#include "image_recipe/src/computations/composition_pixels.hpp"

#include <algorithm>
#include <utility>
#include <variant>

#include "image_recipe/src/builders/color_space_builders.hpp"
#include "image_recipe/src/pixel/readback.hpp"
#include "image_recipe/src/texture/texture_bounds.hpp"

namespace zanbrel {

namespace {

// The texture's first width x height pixels as float RGBA, in one pass per row.
std::vector<Rgba> texels_of(const CPUTexture& texture, uint32_t width, uint32_t height) {
  // The lambda is instantiated for whichever row type the texture's variant holds, and each texel
  // is converted with to_rgba; width and height must not exceed the texture's, which the caller's
  // clamp ensures.
  std::vector<Rgba> texels;
  texels.reserve(size_t{width} * height);
  std::visit(
      [&](const auto& rows) {
        for (uint32_t y = 0; y < height; ++y) {
          const auto& row = rows[y];
          for (uint32_t x = 0; x < width; ++x) texels.push_back(row[x].to_rgba());
        }
      },
      texture.rows());
  return texels;
}

}  // namespace

Task<Result<CompositionPixels>> read_back_composition(ImageRecipe recipe, Context context) {
  // The bounds come from the recipe before it is rendered; they decide both the kept size and the
  // origin.
  const Bounds2i bounds = texture::bounds2f_to_2i_for_texture(recipe.working_space_bounds());
  Result<RenderOutput> rendered = co_await ImageRecipe::render_to_texture_raw(recipe, context);
  if (!rendered) co_return std::unexpected(std::move(rendered).error());
  if (!rendered->texture) co_return internal_error("Expected composition render output texture");
  Result<CPUTexture> cpu = co_await cpu_texture_from_gpu(context, (*rendered->texture)->texture());
  if (!cpu) co_return std::unexpected(std::move(cpu).error());
  // The texture is the render's integer bounds; a larger pooled texture keeps its extra pixels
  // out of the measure.
  const auto side = [](int32_t lo, int32_t hi, uint32_t have) {
    // Working in int64 keeps hi - lo from overflowing. With lo -5, hi 10 and a 16-wide texture,
    // the width is 15; empty or inverted bounds keep the texture's full side.
    const int64_t wanted = int64_t{hi} - int64_t{lo};
    return wanted <= 0 ? have : uint32_t(std::min<int64_t>(wanted, have));
  };
  CompositionPixels pixels;
  pixels.width = side(bounds.min.x, bounds.max.x, cpu->width());
  pixels.height = side(bounds.min.y, bounds.max.y, cpu->height());
  // The origin is bounds.min even when a side fell back to the texture's size.
  pixels.origin = bounds.min;
  pixels.texels = texels_of(*cpu, pixels.width, pixels.height);
  co_return pixels;
}

Task<Result<CompositionPixels>> read_back_linear_rgb(ImageRecipe recipe, Context context) {
  // A conversion error is returned before anything is rendered.
  Result<ImageRecipe> linear = builders::convert_to_rgb(recipe, context, PixelEncoding::Linear);
  if (!linear) co_return std::unexpected(std::move(linear).error());
  co_return co_await read_back_composition(std::move(*linear), std::move(context));
}

Task<Result<CompositionPixels>> read_back_oklab_a(ImageRecipe recipe, Context context) {
  Result<ImageRecipe> oklab = builders::convert_to_oklab_a(recipe, context);
  if (!oklab) co_return std::unexpected(std::move(oklab).error());
  co_return co_await read_back_composition(std::move(*oklab), std::move(context));
}

}  // namespace zanbrel
