// Renders of recipes on the software driver read back as float texels: roots made from texel
// lists in a chosen representation, and the rendered texels looked up by working-space texel.
#pragma once

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "gpu/src/readback.hpp"
#include "image_recipe/src/builders/recipe_roots.hpp"
#include "image_recipe/src/pixel/half_float.hpp"
#include "image_recipe/tests/gpu_texels_support.hpp"
#include "image_recipe/tests/recipe_test_ops.hpp"

namespace zanbrel::testing {

class RecipeRenderSuite : public testing_ops::GpuSuite {
 protected:
  // A width x height root of `texels` in sRGB primaries with `encoding`.
  ImageRecipe root(uint32_t width, uint32_t height, const std::vector<Color>& texels,
                   PixelEncoding encoding) const {
    auto rep = ColorRepresentation::create(ColorProfile::PNGSRGB{}, encoding);
    EXPECT_TRUE(rep) << rep.error().message();
    return builders::texture_root(texture_of(context(), width, height, texels), *rep);
  }

  // The top-left `width` x `height` texels of layer 0, from half or full floats.
  std::vector<Color> read_texels(const gpu::Texture& texture, uint32_t width,
                                 uint32_t height) const {
    std::vector<Color> texels;
    auto bytes = gpu::read_texture_layer_blocking(context().device(), texture, 0);
    EXPECT_TRUE(bytes.has_value());
    if (!bytes) return texels;
    const bool half = texture.format() == gpu::TextureFormat::RGBA16Float;
    for (uint32_t y = 0; y < height; ++y) {
      for (uint32_t x = 0; x < width; ++x) {
        Color c{};
        for (size_t k = 0; k < 4; ++k) {
          const size_t i = (size_t{y} * texture.width() + x) * 4 + k;
          if (half) {
            uint16_t bits = 0;
            std::memcpy(&bits, bytes->data() + i * 2, 2);
            c[k] = half_bits_to_float(bits);
          } else {
            std::memcpy(&c[k], bytes->data() + i * 4, 4);
          }
        }
        texels.push_back(c);
      }
    }
    return texels;
  }

  // The rendered texels of `recipe` over its integer bounds, keyed by working-space texel.
  struct Rendered {
    int x0 = 0, y0 = 0;
    uint32_t width = 0, height = 0;
    std::vector<Color> texels;
    Color at(int x, int y) const {
      const int i = x - x0;
      const int j = y - y0;
      if (i < 0 || j < 0 || i >= int(width) || j >= int(height)) return {0, 0, 0, 0};
      return texels[size_t(j) * width + size_t(i)];
    }
  };

  Rendered render(const Result<ImageRecipe>& recipe) const {
    EXPECT_TRUE(recipe) << recipe.error().message();
    Rendered out;
    if (!recipe) return out;
    const Bounds2f bounds = recipe->working_space_bounds();
    out.x0 = int(std::floor(bounds.min.x));
    out.y0 = int(std::floor(bounds.min.y));
    auto rendered = block_on(ImageRecipe::render_to_texture_raw(*recipe, context()));
    EXPECT_TRUE(rendered) << rendered.error().message();
    if (!rendered || !rendered->texture) return out;
    out.width = uint32_t(std::ceil(bounds.max.x)) - out.x0;
    out.height = uint32_t(std::ceil(bounds.max.y)) - out.y0;
    out.texels = read_texels((*rendered->texture)->texture(), out.width, out.height);
    return out;
  }

  // Every texel of the rendered area (and a margin around it) against `want`.
  static void expect_everywhere(const Rendered& got, const std::function<Color(int, int)>& want,
                                const std::string& what) {
    for (int y = got.y0 - 1; y <= got.y0 + int(got.height); ++y) {
      for (int x = got.x0 - 1; x <= got.x0 + int(got.width); ++x) {
        expect_near_color(got.at(x, y), want(x, y), fmt::format("{} at ({}, {})", what, x, y));
      }
    }
  }
};

}  // namespace zanbrel::testing
