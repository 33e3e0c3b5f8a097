// The measures of a composition on the software driver: small images made from texel lists are
// rendered, read back and measured (opaque bounds, mask blobs, darkest and lightest colours,
// palette, histogram), each against values worked out here; and the rules of the pure measures
// on pixel grids that no render makes (NaN and infinite colours).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include "image_recipe/src/builders/geometry_builders.hpp"
#include "image_recipe/src/computations/colour_measures.hpp"
#include "image_recipe/src/computations/connected_component_boxes.hpp"
#include "image_recipe/src/computations/opaque_bounds.hpp"
#include "image_recipe/tests/recipe_render_support.hpp"

namespace zanbrel {
namespace {

using testing::Color;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
// Renders come back as half floats.
constexpr float kHalf = 3e-3f;

// A linear-light sRGB image: texels row by row.
struct Picture {
  uint32_t width;
  uint32_t height;
  std::vector<Color> texels;
};

// width x height transparent black with the listed pixels set to `colour`.
Picture picture(uint32_t width, uint32_t height, const std::vector<std::pair<int, int>>& set,
                Color colour = {1, 1, 1, 1}) {
  Picture p{width, height, std::vector<Color>(size_t{width} * height, Color{0, 0, 0, 0})};
  for (const auto& [x, y] : set) p.texels[size_t(y) * width + size_t(x)] = colour;
  return p;
}

// OkLab of a linear sRGB colour, from the published matrices.
std::array<float, 3> oklab_of_linear_srgb(double r, double g, double b) {
  const double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
  const double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
  const double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
  return {float(0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s),
          float(1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s),
          float(0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s)};
}

void expect_oklab(const ProfiledColor& got, std::array<float, 3> want, float alpha,
                  const std::string& what) {
  const ColorRepresentation& rep = got.color_representation();
  EXPECT_TRUE(std::holds_alternative<ColorProfile::OkLab>(rep.profile().variant()) &&
              rep.encoding() == PixelEncoding::Encoded)
      << what;
  const auto& c = got.components();
  for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(c[i], want[i], kHalf) << what << " component " << i;
  EXPECT_NEAR(c[3], alpha, kHalf) << what << " alpha";
}

class CompositionMeasures : public testing::RecipeRenderSuite {
 protected:
  ImageRecipe recipe(const Picture& p) const {
    return root(p.width, p.height, p.texels, PixelEncoding::Linear);
  }
  // The picture placed with its top-left corner at (dx, dy).
  ImageRecipe moved(const Picture& p, float dx, float dy) const {
    auto out = builders::transform(recipe(p), Transform2::translation(dx, dy));
    EXPECT_TRUE(out) << out.error().message();
    return *out;
  }
  // The computation's value; a failure ends the test through value()'s exception.
  template <class T>
  static T wait(Task<Result<T>> task) {
    Result<T> out = block_on(std::move(task));
    EXPECT_TRUE(out) << out.error().message();
    return std::move(out).value();
  }
  Bounds2f opaque(const ImageRecipe& r, float threshold) const {
    return wait(composition_opaque_bounds(r, context(), threshold));
  }
  std::vector<Bounds2i> blobs(const ImageRecipe& r) const {
    return wait(composition_connected_component_boxes(r, context()));
  }
};

Bounds2f box(float x0, float y0, float x1, float y1) { return {{x0, y0}, {x1, y1}}; }
Bounds2i ibox(int x0, int y0, int x1, int y1) { return {{x0, y0}, {x1, y1}}; }

TEST_F(CompositionMeasures, OpaqueBoundsCoverThePixelsAboveTheThreshold) {
  Picture p = picture(10, 6, {{3, 2}});
  p.texels[5 * 10 + 8] = {1, 1, 1, 0.5f};  // exactly at the threshold: not opaque
  EXPECT_EQ(opaque(recipe(p), 0.5f), box(3, 2, 4, 3));
  // Just below the pixel's alpha it counts.
  EXPECT_EQ(opaque(recipe(p), std::nextafter(0.5f, 0.0f)), box(3, 2, 9, 6));
  // Every pixel passes a negative or NaN threshold: the whole render.
  EXPECT_EQ(opaque(recipe(p), -0.5f), box(0, 0, 10, 6));
  EXPECT_EQ(opaque(recipe(p), kNaN), box(0, 0, 10, 6));
  // Placed elsewhere, the box follows the render's integer origin.
  EXPECT_EQ(opaque(moved(p, -4, -7), 0.5f), box(-1, -5, 0, -4));

  Result<Bounds2f> none =
      block_on(composition_opaque_bounds(recipe(picture(4, 4, {})), context(), 0.0f));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(),
            "Invalid input: composition has no pixels above the alpha threshold");
}

TEST_F(CompositionMeasures, BlobsJoinAtEdgesAndCorners) {
  // Two 2x2 squares meeting only at a corner make one blob; a pixel one gap away is its own.
  const Picture corner =
      picture(8, 8, {{1, 1}, {2, 1}, {1, 2}, {2, 2}, {3, 3}, {4, 3}, {3, 4}, {4, 4}, {6, 3}});
  EXPECT_EQ(blobs(recipe(corner)), (std::vector<Bounds2i>{ibox(1, 1, 4, 4), ibox(6, 3, 6, 3)}));

  // A ring is one box; a hit in its hole is a second, found later in the scan.
  std::vector<std::pair<int, int>> ring;
  for (int i = 1; i <= 5; ++i) ring.insert(ring.end(), {{i, 1}, {i, 5}, {1, i}, {5, i}});
  ring.push_back({3, 3});
  EXPECT_EQ(blobs(recipe(picture(7, 7, ring))),
            (std::vector<Bounds2i>{ibox(1, 1, 5, 5), ibox(3, 3, 3, 3)}));

  // Red at exactly one half is not lit; the order is that of each blob's first pixel.
  Picture half = picture(6, 3, {{4, 0}, {0, 2}});
  half.texels[1] = {0.5f, 0.5f, 0.5f, 1};
  EXPECT_EQ(blobs(recipe(half)), (std::vector<Bounds2i>{ibox(4, 0, 4, 0), ibox(0, 2, 0, 2)}));

  // Moved, the boxes follow the working-space corner.
  EXPECT_EQ(blobs(moved(half, -11, -20)),
            (std::vector<Bounds2i>{ibox(-7, -20, -7, -20), ibox(-11, -18, -11, -18)}));
  EXPECT_TRUE(blobs(recipe(picture(3, 3, {}))).empty());
}

TEST_F(CompositionMeasures, BlobSearchNeedsNoRecursion) {
  // A one-pixel-wide serpentine through a 64 x 64 image: one blob of about 2000 pixels.
  Picture p = picture(64, 64, {});
  for (int y = 0; y < 64; y += 2) {
    for (int x = 0; x < 64; ++x) p.texels[size_t(y) * 64 + size_t(x)] = {1, 1, 1, 1};
    if (y + 1 < 64) p.texels[size_t(y + 1) * 64 + ((y / 2) % 2 ? 0 : 63)] = {1, 1, 1, 1};
  }
  EXPECT_EQ(blobs(recipe(p)), (std::vector<Bounds2i>{ibox(0, 0, 63, 63)}));
}

TEST_F(CompositionMeasures, MinMaxPickTheVisiblePixelsOfLowestAndHighestLightness) {
  // A transparent white never counts; the first of two equal greys wins.
  Picture p = picture(4, 2, {});
  p.texels = {{1, 1, 1, 0},          {0.2f, 0.2f, 0.2f, 0.5f},     {0.05f, 0.05f, 0.05f, 1},
              {0.8f, 0.1f, 0.1f, 1}, {0.05f, 0.05f, 0.05f, 0.25f}, {0.9f, 0.9f, 0.9f, 0.75f},
              {0, 0, 0, 0},          {0.3f, 0.3f, 0.3f, 1}};
  const auto [lowest, highest] = wait(min_max(recipe(p), context()));
  expect_oklab(lowest, oklab_of_linear_srgb(0.05, 0.05, 0.05), 1.0f, "minimum");
  expect_oklab(highest, oklab_of_linear_srgb(0.9, 0.9, 0.9), 0.75f, "maximum");

  Result<std::pair<ProfiledColor, ProfiledColor>> none =
      block_on(min_max(recipe(picture(2, 2, {})), context()));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(),
            "Internal error: Expected composition to contain at least one visible pixel");
}

TEST_F(CompositionMeasures, PaletteFindsTheVisibleColours) {
  const Color red{0.8f, 0.1f, 0.1f, 1}, blue{0.1f, 0.2f, 0.9f, 0.5f};
  Picture p = picture(3, 2, {});
  p.texels = {red, blue, red, blue, {1, 1, 1, 0}, {0.4f, 0.9f, 0.1f, 0}};
  const auto palette = [&](const Picture& pic, size_t k) {
    return wait(make_palette(recipe(pic), k, context()));
  };
  const std::vector<ProfiledColor> two = palette(p, 2);
  ASSERT_EQ(two.size(), 2u);
  // Seeding order is the generator's; each colour comes back once, opaque.
  const auto want_red = oklab_of_linear_srgb(0.8, 0.1, 0.1);
  const auto want_blue = oklab_of_linear_srgb(0.1, 0.2, 0.9);
  const bool red_first = std::fabs(two[0].components()[0] - want_red[0]) < 0.01f;
  expect_oklab(two[red_first ? 0 : 1], want_red, 1.0f, "red");
  expect_oklab(two[red_first ? 1 : 0], want_blue, 1.0f, "blue");

  // Four visible pixels but two colours: asked for three, the two it found come back.
  EXPECT_EQ(palette(p, 3).size(), 2u);
  // Fewer visible pixels than asked for: an empty palette.
  EXPECT_TRUE(palette(p, 5).empty());
  EXPECT_TRUE(palette(picture(2, 2, {}), 1).empty());
  // The same pixels give the same colours in the same order.
  const std::vector<ProfiledColor> again = palette(p, 2);
  ASSERT_EQ(again.size(), 2u);
  for (size_t i = 0; i < 2; ++i) EXPECT_EQ(again[i].components(), two[i].components());
}

TEST_F(CompositionMeasures, HistogramWeighsEachPixelByItsAlpha) {
  Picture p = picture(3, 1, {});
  p.texels = {{0.2f, 0.2f, 0.2f, 0.5f}, {1, 0, 0, 1}, {1, 1, 1, 0}};
  const OkLabHist h = wait(make_ok_lab_histogram(recipe(p), context()));

  const auto sum = [](const std::vector<float>& bins) {
    float s = 0;
    for (float v : bins) s += v;
    return s;
  };
  const auto grey = oklab_of_linear_srgb(0.2, 0.2, 0.2);
  const auto red = oklab_of_linear_srgb(1, 0, 0);
  // The transparent white adds nothing, not even to the last lightness bin.
  EXPECT_FLOAT_EQ(sum(h.lightness_bins()), 1.5f);
  EXPECT_FLOAT_EQ(h.lightness_bins()[size_t(grey[0] * 100)], 0.5f);
  EXPECT_FLOAT_EQ(h.lightness_bins()[size_t(red[0] * 100)], 1.0f);
  EXPECT_EQ(h.lightness_bins().back(), 0.0f);
  // The grey sits at the middle of the a/b grid (on either side of the zero line).
  float centre = 0;
  for (size_t row : {74u, 75u})
    for (size_t column : {74u, 75u}) centre += h.ab_grid()[row][column];
  EXPECT_FLOAT_EQ(centre, 0.5f);
  // Only the red has chroma enough to have a hue.
  EXPECT_FLOAT_EQ(sum(h.hue_bins()), 1.0f);
  const float hue = std::atan2(red[2], red[1]);
  const size_t hue_bin = size_t((hue + 3.1415927f) / 6.2831855f * 360);
  EXPECT_FLOAT_EQ(h.hue_bins()[hue_bin], 1.0f);

  // Nothing visible: every cell zero.
  const OkLabHist empty = wait(make_ok_lab_histogram(recipe(picture(2, 2, {})), context()));
  EXPECT_EQ(empty, OkLabHist(100, 150, 150, 360, 360, 30));
}

// Pixel grids with values a render could hold but a texel list cannot easily make.
CompositionPixels grid(std::vector<Rgba> texels, uint32_t width) {
  CompositionPixels p;
  p.width = width;
  p.height = uint32_t(texels.size() / width);
  p.texels = std::move(texels);
  return p;
}

TEST(CompositionPixelMeasures, PaletteLeavesOutColoursThatAreNotFinite) {
  // Three visible pixels, one NaN and one infinite: asked for two colours, only one exists.
  const CompositionPixels p =
      grid({{0.5f, 0.1f, 0.0f, 1}, {kNaN, 0, 0, 1}, {0, kInf, 0, 1}, {0.9f, 0, 0, 0}}, 2);
  const auto palette = make_palette(p, 2);
  ASSERT_TRUE(palette) << palette.error().message();
  ASSERT_EQ(palette->size(), 1u);
  EXPECT_EQ((*palette)[0].components(), (std::array<float, 4>{0.5f, 0.1f, 0.0f, 1.0f}));
  // Still fewer visible pixels than asked for: empty, as ever.
  EXPECT_TRUE(make_palette(p, 4)->empty());
}

TEST(CompositionPixelMeasures, NanAlphaCountsAsVisibleForMinMaxButNotForPalette) {
  const CompositionPixels p = grid({{0.3f, 0, 0, kNaN}, {kNaN, 0, 0, 1}, {0.6f, 0, 0, 0}}, 3);
  const auto pair = min_max(p);
  ASSERT_TRUE(pair) << pair.error().message();
  // The NaN lightness never replaces the first pick.
  EXPECT_EQ(pair->first.components()[0], 0.3f);
  EXPECT_EQ(pair->second.components()[0], 0.3f);
  EXPECT_TRUE(make_palette(p, 1)->empty());
}

}  // namespace
}  // namespace zanbrel
