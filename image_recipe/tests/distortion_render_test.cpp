// The distortion and stylize effects on the software driver: a small gradient image rendered
// through each effect, its texels against the effect's maths evaluated here with the same
// bilinear sampling (pixel centres at half-integers, transparent outside the image); and the
// values each builder refuses or treats as the nearest usable one.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "image_recipe/src/builders/distortion_builders.hpp"
#include "image_recipe/tests/recipe_render_support.hpp"

namespace zanbrel::builders {
namespace {

using testing::Color;

// The image is 8 × 8, so expect_effect checks 64 texels; texel() treats every coordinate outside
// 0..7 as transparent.
constexpr int kSide = 8;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// A point in pixel coordinates, where the centre of pixel (x, y) is (x + 0.5, y + 0.5).
struct P {
  float x, y;
};

// Opaque, red rising to the right, green rising downwards, blue mixed.
Color texel(int x, int y) {
  // Out-of-image texels are transparent black, so sampling near an edge blends towards zero alpha
  // and zero colour.
  if (x < 0 || y < 0 || x >= kSide || y >= kSide) return {0, 0, 0, 0};
  // For example, texel(4, 2) is {0.5, 0.25, 0.75, 1}, because (4·3 + 2·5) % 8 = 6 and 6 / 8 =
  // 0.75.
  return {float(x) / kSide, float(y) / kSide, float((x * 3 + y * 5) % 8) / 8.0f, 1.0f};
}

// Removing half a pixel makes a point at a texel centre return that texel exactly: (4.5, 2.5)
// gives texel (4, 2), while (5, 2.5) gives tx = 0.5, the mean of texels 4 and 5 on row 2.
Color sample(P p) {
  const float fx = p.x - 0.5f;
  const float fy = p.y - 0.5f;
  // floor rather than truncation sends points left of column 0's centre to x0 = −1: p.x = 0.2
  // gives fx = −0.3, x0 = −1 and tx = 0.7, so the transparent column weighs 0.3 and alpha becomes
  // 0.7.
  const int x0 = int(std::floor(fx));
  const int y0 = int(std::floor(fy));
  const float tx = fx - float(x0);
  const float ty = fy - float(y0);
  Color out{};
  for (size_t c = 0; c < 4; ++c) {
    const float top = texel(x0, y0)[c] * (1 - tx) + texel(x0 + 1, y0)[c] * tx;
    const float bottom = texel(x0, y0 + 1)[c] * (1 - tx) + texel(x0 + 1, y0 + 1)[c] * tx;
    out[c] = top * (1 - ty) + bottom * ty;
  }
  return out;
}

// Row by row with x varying fastest, the order in which source() hands the texels to root.
std::vector<Color> source_texels() {
  std::vector<Color> texels;
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) texels.push_back(texel(x, y));
  }
  return texels;
}

// No clamping is done here, so callers pass t already within 0..1; for example, 0.5 maps to 0.5.
float smoothstep01(float t) { return t * t * (3.0f - 2.0f * t); }

class DistortionRenders : public testing::RecipeRenderSuite {
 protected:
  ImageRecipe source() const { return root(kSide, kSide, source_texels(), PixelEncoding::Linear); }

  // Every texel of the image against `want` at its centre.
  void expect_effect(const Result<ImageRecipe>& recipe, const std::function<Color(P)>& want,
                     const std::string& what, float tolerance = 0.0f) const {
    // The ASSERT ends the check when nothing was rendered, for instance when the builder returned
    // an error, so the loop never reads missing texels.
    const Rendered got = render(recipe);
    ASSERT_FALSE(got.texels.empty()) << what;
    for (int y = 0; y < kSide; ++y) {
      for (int x = 0; x < kSide; ++x) {
        // Each expected colour is taken at a pixel centre, so an effect that leaves the image
        // alone expects exactly `sample`, which is the source texel.
        const Color expected = want({float(x) + 0.5f, float(y) + 0.5f});
        const std::string where = fmt::format("{} at ({}, {})", what, x, y);
        // A zero tolerance uses the suite's own colour comparison; any other value compares each
        // channel, alpha included, within that tolerance.
        if (tolerance == 0.0f) {
          testing::expect_near_color(got.at(x, y), expected, where);
        } else {
          for (size_t c = 0; c < 4; ++c)
            EXPECT_NEAR(got.at(x, y)[c], expected[c], tolerance) << where << " channel " << c;
        }
      }
    }
  }
};

// (4, 4) is the corner shared by the four middle texels, so the nearest pixel centre is √0.5 ≈
// 0.707 away and no centre falls at distance 0.
const Vector2f kCentre{4.0f, 4.0f};

TEST_F(DistortionRenders, SwirlTurnsTheDiscByItsFalloff) {
  const float radius = 3.0f;
  const float amount = 1.2f;
  expect_effect(
      swirl(source(), kCentre, radius, amount),
      [&](P p) {
        const float dx = p.x - kCentre.x;
        const float dy = p.y - kCentre.y;
        const float d = std::hypot(dx, dy);
        // The effect ends at the radius, and at d = 3 the twist is already 0, so the edge joins
        // the untouched image smoothly.
        if (d > radius) return sample(p);
        const float t = std::clamp(d / radius, 0.0f, 1.0f);
        // The twist falls from `amount` at the centre to 0 at the radius; for pixel (4, 4), t =
        // 0.707 / 3 ≈ 0.236 and (1 − 0.056)² · 1.2 ≈ 1.07 rad.
        const float twist = (1 - t * t) * (1 - t * t) * amount;
        const float angle = std::atan2(dy, dx) - twist;
        // The source point keeps its distance from the centre and is only rotated back by the
        // twist.
        return sample({kCentre.x + d * std::cos(angle), kCentre.y + d * std::sin(angle)});
      },
      "swirl");
}

TEST_F(DistortionRenders, FisheyeMagnifiesTheCentre) {
  const float radius = 3.5f;
  // θ is the strength 0.6 times 1.55, which is 0.93 rad; it has to match the mapping the builder
  // uses for the fisheye strength passed below.
  const float theta = 0.6f * 1.55f;
  expect_effect(
      fisheye(source(), kCentre, radius, 0.6f),
      [&](P p) {
        const float dx = p.x - kCentre.x;
        const float dy = p.y - kCentre.y;
        const float d = std::hypot(dx, dy);
        if (d > radius) return sample(p);
        const float r = std::clamp(d / radius, 0.0f, 1.0f);
        // tan is convex on this range, so r_src ≤ r, with equality at 0 and 1, which makes inner
        // points read from nearer the centre; at r = 0.5, tan(0.465) / tan(0.93) ≈ 0.502 / 1.341 ≈
        // 0.374.
        const float r_src = std::tan(r * theta) / std::tan(theta);
        // The max keeps d = 0 from dividing by zero.
        const float scale = r_src * radius / std::max(d, 0.0001f);
        return sample({kCentre.x + dx * scale, kCentre.y + dy * scale});
      },
      "fisheye");
}

TEST_F(DistortionRenders, LiquifyMovesByItsWaves) {
  const float amplitude = 0.75f;
  const float frequency = 0.9f;
  expect_effect(
      liquify(source(), amplitude, frequency),
      [&](P p) {
        // Each offset depends on both coordinates and never exceeds the amplitude of 0.75 pixels
        // on its axis.
        const float ox = std::sin(p.x * frequency + std::sin(p.y * frequency)) * amplitude;
        const float oy = std::cos(p.y * frequency + std::sin(p.x * frequency)) * amplitude;
        return sample({p.x + ox, p.y + oy});
      },
      "liquify");
}

TEST_F(DistortionRenders, PixelateSamplesBlockCentresAndTreatsSmallSizesAsOne) {
  for (int size : {3, 1, 0, -4}) {
    // Sizes 0 and −4 are expected to behave as size 1.
    const float s = float(std::max(size, 1));
    expect_effect(
        pixelate(source(), size),
        [&](P p) {
          const auto centre = [&](float v) {
            // With s = 3, pixel x = 4 (v = 4.5) gives floor(1 · 3 + 1.5) = 4, halfway between
            // texels 3 and 4; the clamp moves pixel 0 at s = 1 from 0 to 0.5, so edges never blend
            // with the transparent border.
            return std::clamp(std::floor(std::floor(v / s) * s + s / 2.0f), 0.5f, kSide - 0.5f);
          };
          return sample({centre(p.x), centre(p.y)});
        },
        fmt::format("pixelate {}", size));
  }
}

TEST_F(DistortionRenders, ScanlinesDarkenRowsByTheCosine) {
  const float size = 1.5f, beam = 2.0f, offset = 0.25f, intensity = 0.7f;
  expect_effect(
      scanlines(source(), size, beam, offset, intensity),
      [&](P p) {
        // w lies in 0..1 with a period of 2 · size = 3 rows; the offset of 0.25 shifts the phase
        // by π/2.
        const float w = 0.5f + 0.5f * std::cos(3.14159265f * (p.y / size + offset * 2.0f));
        // f runs from 1 − intensity = 0.3 to 1, and the beam exponent narrows the bright bands; at
        // y = 0.5, cos(150°) gives w ≈ 0.067 and f ≈ 0.303.
        const float f = (1 - intensity) + intensity * std::pow(w, beam);
        Color c = sample(p);
        // Only the colour channels are scaled; alpha is kept.
        for (size_t i = 0; i < 3; ++i) c[i] *= f;
        return c;
      },
      "scanlines");
}

TEST_F(DistortionRenders, VignetteDarkensBeyondTheEllipse) {
  const float rx = 2.0f, ry = 3.0f, softness = 1.5f, strength = 0.8f;
  expect_effect(
      vignette(source(), *context_, kCentre, rx, ry, softness, strength),
      [&](P p) {
        const float ox = p.x - kCentre.x;
        const float oy = p.y - kCentre.y;
        // d is 1 on the ellipse with semi-axes 2 and 3, and smaller inside it.
        const float d = std::hypot(ox / rx, oy / ry);
        // The Euclidean distance divided by d is the ellipse's radius along this ray, so past is
        // pixels beyond the edge; at (7.5, 4.5), 3.536 / 1.758 · 0.758 ≈ 1.52, so t clamps to 1
        // and factor = 0.2.
        const float past = (std::hypot(ox, oy) / std::max(d, 1e-4f)) * (d - 1.0f);
        // Inside the ellipse, past is negative and clamps to 0, so the factor is 1.
        const float t = std::clamp(past / softness, 0.0f, 1.0f);
        const float factor = 1.0f - smoothstep01(t) * strength;
        Color c = sample(p);
        for (size_t i = 0; i < 3; ++i) c[i] *= factor;
        return c;
      },
      "vignette");
}

TEST_F(DistortionRenders, ZoomBlurAveragesTowardsTheCentre) {
  // Strength 0 must return the source unchanged, so `sample` itself is the expectation.
  expect_effect(zoom_blur(source(), *context_, kCentre, 0.0f, 1.0f, 20.0f), sample,
                "zoom blur of strength 0");
  const float strength = 0.4f, falloff = 0.5f;
  // The per-pixel jitter moves each sample by at most 1/64 of the line, so a loose tolerance
  // covers the GPU's own sine.
  expect_effect(
      zoom_blur(source(), *context_, kCentre, strength, falloff, 20.0f),
      [&](P p) {
        const float dx = p.x - kCentre.x;
        const float dy = p.y - kCentre.y;
        // Strength grows with distance from the centre; at the nearest centres (d ≈ 0.707), 0.4 ·
        // (1 − e^−0.354) ≈ 0.119.
        const float effective = strength * (1 - std::exp(-std::hypot(dx, dy) * falloff));
        Color sum{};
        float total = 0;
        // 32 eased taps run from p towards the centre, with weights falling from about 1 at the
        // first tap to about 0.35 at the last, so the nearer taps count most.
        for (int i = 0; i < 32; ++i) {
          const float eased = smoothstep01((float(i) + 0.5f) / 32.0f);
          const float weight = 1 - eased * 0.65f;
          const Color s = sample({p.x - dx * eased * effective, p.y - dy * eased * effective});
          for (size_t c = 0; c < 4; ++c) sum[c] += s[c] * weight;
          total += weight;
        }
        // Dividing by the total weight keeps fully opaque areas at alpha 1.
        for (float& c : sum) c /= total;
        return sum;
      },
      "zoom blur", 0.01f);
}

TEST_F(DistortionRenders, RefusedAndReplacedValues) {
  struct Case {
    Result<ImageRecipe> built;
    std::string message;
  };
  // Non-finite amounts and strengths and infinite or negative radii are refused; a NaN or negative
  // radius for swirl and fisheye is accepted below instead.
  const Case refused[] = {
      {swirl(source(), kCentre, 3.0f, kNaN), "Invalid input: swirl amount must be finite, got NaN"},
      {swirl(source(), kCentre, 3.0f, -kInf),
       "Invalid input: swirl amount must be finite, got -inf"},
      {fisheye(source(), kCentre, 3.0f, kNaN),
       "Invalid input: fisheye strength must be finite, got NaN"},
      {swirl(source(), kCentre, kInf, 1.0f),
       "Invalid input: effect_radius must be finite and non-negative, got inf"},
      {fisheye(source(), kCentre, kInf, 0.5f),
       "Invalid input: effect_radius must be finite and non-negative, got inf"},
      {liquify(source(), kNaN, 1.0f),
       "Invalid input: max_displacement must be finite and non-negative, got NaN"},
      {zoom_blur(source(), *context_, kCentre, 1.0f, 1.0f, -1.0f),
       "Invalid input: effect_radius must be finite and non-negative, got -1"},
  };
  for (const Case& c : refused) {
    // The ASSERT returns before error() would be read on a result that succeeded.
    ASSERT_FALSE(c.built) << c.message;
    EXPECT_EQ(c.built.error().message(), c.message);
  }
  // A radius that is NaN or negative shrinks the effect to a point: the image comes back.
  for (float radius : {kNaN, -2.0f}) {
    // Both effects must reproduce the source exactly.
    expect_effect(swirl(source(), kCentre, radius, 2.0f), sample, "swirl over no radius");
    expect_effect(fisheye(source(), kCentre, radius, 0.5f), sample, "fisheye over no radius");
  }
}

}  // namespace
}  // namespace zanbrel::builders
