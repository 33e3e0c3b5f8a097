// The painter on the software driver: filled and stroked shapes against coverage worked out
// here, erasing, a stroke grown sample by sample against the same stroke drawn at once, cached
// strokes that stay intact for renders still in flight, caller WGSL errors, and the buffer
// manager's caches and eviction lines.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "image_recipe/src/image_recipe/color_representation.hpp"
#include "image_recipe/src/painter/painter.hpp"
#include "image_recipe/src/shaders/painter/painter_pass.hpp"
#include "image_recipe/tests/gpu_texels_support.hpp"
#include "image_recipe/tests/recipe_test_ops.hpp"
#include "kit/src/generated/error_variants.hpp"

namespace zanbrel {
namespace {

using testing::Color;
using testing_ops::box;

// Side of the square target in pixels; every read-back and coverage grid is row-major, so pixel
// (x, y) sits at y * kSize + x.
constexpr uint32_t kSize = 24;
// Opaque, in the painter's input representation, so the output is this times the coverage.
const Color kPaint = {0.2f, 0.4f, 0.6f, 1.0f};

// Defaults to kPaint so that expect_covers can compare each channel with kPaint times the alpha.
ProfiledColor paint_color(const Color& c = kPaint) {
  return ProfiledColor::new_rgba(c, painter_input_color_representation()).value();
}

// fill_style has no brush and brush_style has no fill, so each draws only the interior or only the
// outline.
RenderStyle fill_style() { return RenderStyle(std::nullopt, Fill::solid(paint_color()).value()); }
RenderStyle brush_style(float radius) {
  return RenderStyle(Brush::solid(paint_color(), radius).value(), std::nullopt);
}

const Transform2 kIdentity = Transform2::identity();

// Adds the shape with a single identity instance and returns the new painter; a failure is
// recorded with the painter's error message.
Painter with(const Painter& painter, Illustration shape, RenderStyle style) {
  auto added =
      painter.add_illustration(std::move(shape), std::move(style), std::span(&kIdentity, 1));
  EXPECT_TRUE(added) << added.error().message();
  return std::move(*added);
}

// Shared by Rectangle and Ellipse, which both take a centre, full dimensions and a rotation in
// radians.
template <class Shape>
Illustration boxed(Point2f center, Vector2f dimensions, float rotation) {
  Shape shape;
  shape.center = PathPoint::at(center);
  shape.dimensions = dimensions;
  shape.rotation = rotation;
  return Illustration{shape};
}

// An open path through the points in order, left unclosed; each line_to returns a Result that is
// unwrapped here.
Path polygon(const std::vector<Point2f>& points) {
  Path path = Path().move_to(PathPoint::at(points[0]));
  for (size_t k = 1; k < points.size(); ++k) path = path.line_to(PathPoint::at(points[k])).value();
  return path;
}

// The share of a 16 x 16 grid of points in each pixel for which `inside` holds.
std::vector<float> coverage(const std::function<bool(float, float)>& inside) {
  // Samples sit at the centres of a 16 x 16 subgrid, (i + 0.5) / 16, so hits / 256 runs from 0 to
  // 1. A pixel half inside the shape gets 128 hits and a coverage of 0.5.
  std::vector<float> out;
  for (uint32_t y = 0; y < kSize; ++y) {
    for (uint32_t x = 0; x < kSize; ++x) {
      int hits = 0;
      for (int j = 0; j < 16; ++j) {
        for (int i = 0; i < 16; ++i) hits += inside(x + (i + 0.5f) / 16, y + (j + 0.5f) / 16);
      }
      out.push_back(hits / 256.0f);
    }
  }
  return out;
}

// Rotated-box membership: p taken into the box's frame.
bool in_rotated(float x, float y, Point2f c, float rotation,
                const std::function<bool(float, float)>& local) {
  // Rotating the offset by minus `rotation` undoes the shape's turn, so `local` can test an
  // axis-aligned box. With rotation pi/2, the offset (0, 1) becomes u = 1, v = 0.
  const float dx = x - c.x, dy = y - c.y;
  const float cs = std::cos(rotation), sn = std::sin(rotation);
  return local(cs * dx + sn * dy, -sn * dx + cs * dy);
}

// The projection parameter t is clamped to 0..1, so points beyond either end measure to that
// endpoint, giving a capsule around the segment.
float distance_to_segment(float x, float y, Point2f a, Point2f b) {
  const float vx = b.x - a.x, vy = b.y - a.y;
  const float t = std::clamp(((x - a.x) * vx + (y - a.y) * vy) / (vx * vx + vy * vy), 0.0f, 1.0f);
  return std::hypot(x - a.x - t * vx, y - a.y - t * vy);
}

// Distance to the outline of the axis-aligned ellipse with semi-axes a and b, through a fine
// polygon of it.
float distance_to_ellipse(float x, float y, Point2f c, float a, float b) {
  // 720 chords start at angle 0 and end at k = 720, angle 2π, so the polygon closes on its first
  // point; this is fine enough for half-pixel tolerances.
  constexpr int kSides = 720;
  float best = std::numeric_limits<float>::infinity();
  Point2f previous(c.x + a, c.y);
  for (int k = 1; k <= kSides; ++k) {
    const float t = 2 * std::numbers::pi_v<float> * static_cast<float>(k) / kSides;
    const Point2f next(c.x + a * std::cos(t), c.y + b * std::sin(t));
    best = std::min(best, distance_to_segment(x, y, previous, next));
    previous = next;
  }
  return best;
}

// Adds drawing and coverage checks on top of the suite's GPU context.
class PainterRender : public testing_ops::GpuSuite {
 protected:
  // The painter drawn over (0, 0)-(kSize, kSize) on a render of its own, read back once done.
  std::vector<Color> draw(const Painter& painter, const Context* on = nullptr) const {
    // The suite's default context is used unless a test passes its own, which keeps that test's
    // painter caches apart from the rest.
    const Context& ctx = on ? *on : context();
    std::optional<TiledTexture> out;
    {
      // The second argument switches the painter option on and off; draw keeps it off, so each
      // render makes its own calculation unless one can be reused.
      auto render = RenderContext::create(ctx, false);
      EXPECT_TRUE(render) << render.error().message();
      auto painted = paint(*render, painter, kIdentity, box(0, 0, kSize, kSize));
      EXPECT_TRUE(painted) << painted.error().message();
      // On failure an empty vector is returned, which the callers' size checks then catch.
      if (!painted) return {};
      out = std::move(*painted);
    }  // dropping the render submits it and waits
    // The texture can be read only here, after the render has been dropped, which is what submits
    // it and waits for it.
    return testing::read_half_texels(ctx, *out, kSize, kSize);
  }

  // Every pixel's alpha within `edge` of the coverage (exact where coverage is 0 or 1 away from
  // edges), colour = kPaint x alpha, and the total painted area within 2 % of the coverage's.
  static void expect_covers(const std::vector<Color>& got, const std::vector<float>& want,
                            const std::string& what) {
    // The per-pixel alpha tolerance of 0.3 allows for edge antialiasing. The colour check expects
    // premultiplied output, kPaint times alpha to within 2e-3, and the area check catches a bias
    // that each pixel would hide.
    ASSERT_EQ(got.size(), want.size());
    float got_area = 0, want_area = 0;
    for (size_t i = 0; i < want.size(); ++i) {
      const float a = got[i][3];
      got_area += a;
      want_area += want[i];
      EXPECT_NEAR(a, want[i], 0.3f) << what << " pixel " << i % kSize << "," << i / kSize;
      for (size_t c = 0; c < 3; ++c) EXPECT_NEAR(got[i][c], kPaint[c] * a, 2e-3f) << what;
    }
    EXPECT_NEAR(got_area, want_area, 0.02f * want_area) << what << "\n" << grids(got, want);
  }

  // Both alpha grids side by side, a digit per tenth, for reading a failure.
  static std::string grids(const std::vector<Color>& got, const std::vector<float>& want) {
    // Each alpha becomes int(alpha * 9.99), so 1.0 prints 9 and 0.55 prints 5. The rendered grid
    // is on the left and the expected grid on the right, three spaces apart.
    std::string out;
    for (uint32_t y = 0; y < kSize; ++y) {
      for (uint32_t x = 0; x < kSize; ++x) out += char('0' + int(got[y * kSize + x][3] * 9.99f));
      out += "   ";
      for (uint32_t x = 0; x < kSize; ++x) out += char('0' + int(want[y * kSize + x] * 9.99f));
      out += '\n';
    }
    return out;
  }
};

// Dimensions are full axes: the 13 x 7 rectangle gives half sides of 6.5 and 3.5. The 18 x 9
// ellipse gives semi-axes of 9 and 4.5, hence 81 and 20.25; the stroked ellipse's 16 x 10 gives 8
// and 5.
TEST_F(PainterRender, FilledAndStrokedShapesCoverWhatTheyEnclose) {
  const Point2f c(12, 12);
  struct Case {
    std::string name;
    Illustration shape;
    RenderStyle style;
    std::function<bool(float, float)> inside;
  };
  // The six points outline an L, which the inside test writes as the union of the boxes x 3..20, y
  // 3..10 and x 12..20, y 3..20.
  const std::vector<Point2f> concave = {{3, 3}, {20, 3}, {20, 20}, {12, 20}, {12, 10}, {3, 10}};
  const Point2f s0(4, 6), s1(19, 17);
  const std::vector<Case> cases = {
      {"rectangle", boxed<Rectangle>(c, {13, 7}, 0.4f), fill_style(),
       [&](float x, float y) {
         return in_rotated(x, y, c, 0.4f, [](float u, float v) {
           return std::fabs(u) <= 6.5f && std::fabs(v) <= 3.5f;
         });
       }},
      {"ellipse", boxed<Ellipse>(c, {18, 9}, 0.5f), fill_style(),
       [&](float x, float y) {
         return in_rotated(x, y, c, 0.5f, [](float u, float v) {
           return (u * u) / 81.0f + (v * v) / 20.25f <= 1.0f;
         });
       }},
      {"concave path", Illustration{polygon(concave)}, fill_style(),
       [](float x, float y) {
         return (x >= 3 && x <= 20 && y >= 3 && y <= 10) ||
                (x >= 12 && x <= 20 && y >= 3 && y <= 20);
       }},
      {"stroked line", Illustration{polygon({s0, s1})}, brush_style(2.0f),
       [&](float x, float y) { return distance_to_segment(x, y, s0, s1) <= 2.0f; }},
      {"stroked ellipse", boxed<Ellipse>(c, {16, 10}, 0.0f), brush_style(1.5f),
       [&](float x, float y) { return distance_to_ellipse(x, y, c, 8, 5) <= 1.5f; }},
  };
  // A brush counts as covering within `radius` of the line on either side, as the distance tests
  // in the stroked cases show.
  for (const Case& k : cases) {
    expect_covers(draw(with(Painter(), k.shape, k.style)), coverage(k.inside), k.name);
  }
}

// Two instances of one style are drawn in order, each with its fill and then its outline. The
// whole second copy, outline included, therefore lies over the whole first copy.
TEST_F(PainterRender, EachInstancesStrokeLiesOverItsFillAndUnderLaterInstances) {
  const Color red = {0.8f, 0.1f, 0.1f, 1.0f};
  const RenderStyle style(Brush::solid(paint_color({0, 0, 0, 1}), 1.0f).value(),
                          Fill::solid(paint_color(red)).value());
  const std::vector<Transform2> two = {kIdentity, Transform2::translation(4, 0)};
  // Copies over x 4..12 and 8..16, each with a black outline 1 wide on either side of its edge.
  const Painter painter =
      Painter().add_illustration(boxed<Rectangle>({8, 12}, {8, 8}, 0), style, two).value();
  const auto got = draw(painter);
  ASSERT_EQ(got.size(), size_t{kSize} * kSize);
  // Pixel (x, y) spans x..x+1. Pixel 5 lies past the first copy's left outline (3..5), and pixel
  // 15 lies inside the second copy's right outline (15..17).
  const auto at = [&](uint32_t x, uint32_t y) { return got[y * kSize + x]; };
  // The first copy's right outline (x 11..13) is covered by the second copy's fill; the second
  // copy's left outline (x 7..9) lies over the first copy's fill.
  testing::expect_near_color(at(11, 12), red, "first outline under second fill");
  testing::expect_near_color(at(7, 12), {0, 0, 0, 1}, "second outline over first fill");
  testing::expect_near_color(at(5, 12), red, "first fill");
  testing::expect_near_color(at(15, 12), {0, 0, 0, 1}, "second outline, right");
}

TEST_F(PainterRender, EraserClearsWhatItCoversAndNothingElse) {
  const RenderStyle eraser = fill_style().with_mode(RenderStyleMode::Eraser);
  Painter painter = with(Painter(), boxed<Rectangle>({12, 12}, {24, 24}, 0), fill_style());
  painter = with(painter, boxed<Rectangle>({8, 12}, {6, 8}, 0), eraser);
  const auto got = draw(painter);
  expect_covers(
      got, coverage([](float x, float y) { return !(x >= 5 && x <= 11 && y >= 8 && y <= 16); }),
      "erased hole");
  // Over nothing, an eraser leaves the transparent target as it was.
  for (const Color& texel : draw(with(Painter(), boxed<Rectangle>({8, 8}, {6, 6}, 0), eraser))) {
    EXPECT_EQ(texel, (Color{0, 0, 0, 0}));
  }
}

// An empty painter leaves every texel exactly transparent.
TEST_F(PainterRender, EmptyPaintersAndCrossingContoursDrawWithoutFault) {
  for (const Color& texel : draw(Painter())) EXPECT_EQ(texel, (Color{0, 0, 0, 0}));
  // A bow tie and a spike that doubles back: whatever the fill can cover, the stroke is drawn
  // whole (a pixel on each first edge).
  const Path crossing = polygon({{2, 2}, {20, 20}, {20, 2}, {2, 20}});
  const Path spike = polygon({{2, 2}, {12, 2}, {12, 12}, {7, 12}, {7, 22}, {7, 12}, {2, 12}});
  // Pixel (6, 6) has its centre (6.5, 6.5) on the bow tie's first, diagonal edge. Pixel (6, 2)
  // lies under the spike's first edge y = 2, which a radius-1 brush covers over y 1..3.
  const std::vector<std::pair<Path, size_t>> cases = {{crossing, 6 * kSize + 6},
                                                      {spike, 2 * kSize + 6}};
  for (const auto& [path, on_edge] : cases) {
    const RenderStyle both(Brush::solid(paint_color(), 1).value(),
                           Fill::solid(paint_color()).value());
    const auto got = draw(with(Painter(), Illustration{path}, both));
    ASSERT_EQ(got.size(), size_t{kSize} * kSize);
    testing::expect_near_color(got[on_edge], kPaint, "on the first edge");
  }
}

// n points run from x 3 to 21, with y swinging 7 either side of 12; t = k / (n - 1) puts the last
// point at t = 1.
std::vector<Point2f> wiggle(size_t n) {
  std::vector<Point2f> points;
  for (size_t k = 0; k < n; ++k) {
    const float t = static_cast<float>(k) / static_cast<float>(n - 1);
    points.push_back({3 + 18 * t, 12 + 7 * std::sin(9 * t)});
  }
  return points;
}

// The first `count` points are joined by Catmull-Rom segments, so a prefix of a longer spline can
// be rebuilt on its own.
Path spline_through(const std::vector<Point2f>& points, size_t count) {
  Path path = Path().move_to(PathPoint::at(points[0]));
  for (size_t k = 1; k < count; ++k) path = path.catmull_rom_to(PathPoint::at(points[k])).value();
  return path;
}

// The fill is half transparent, so any fill or outline that the grown path drew twice or missed
// would show in the comparison.
TEST_F(PainterRender, StrokeGrownSampleBySampleDrawsLikeTheWholeStroke) {
  const std::vector<Point2f> points = wiggle(24);
  const RenderStyle style = RenderStyle(Brush::solid(paint_color(), 1.2f).value(),
                                        Fill::solid(paint_color({0.9f, 0.1f, 0.1f, 0.5f})).value());
  // Growing and drawing the whole path each use their own fresh context, so neither can reuse the
  // other's cached calculation.
  const Context grown_on = fresh_context();
  Path path = Path().move_to(PathPoint::at(points[0]));
  std::vector<Color> grown;
  for (size_t k = 1; k < points.size(); ++k) {
    path = path.catmull_rom_to(PathPoint::at(points[k])).value();
    grown = draw(with(Painter(), Illustration{path}, style), &grown_on);
  }
  // Each version took over the one before: one calculation is left, not one per version.
  auto manager = shared_painter_buffer_manager(grown_on);
  ASSERT_TRUE(manager);
  // 23 extensions were drawn, yet one calculation remains: each longer path replaced its prefix's
  // entry instead of adding one.
  EXPECT_EQ((*manager)->sizes()->calculations, 1u);

  const Context whole_on = fresh_context();
  const auto whole =
      draw(with(Painter(), Illustration{spline_through(points, points.size())}, style), &whole_on);
  testing::expect_texels(grown, whole);
}

TEST_F(PainterRender, AStrokeStillDrawnByAnUnfinishedRenderIsNotRewritten) {
  const std::vector<Point2f> points = wiggle(12);
  const Context on = fresh_context();
  const RenderStyle style = brush_style(1.5f);
  const Path v1 = spline_through(points, 10);
  // The reference is the 10-point stroke drawn alone on the same context, before any extension
  // exists.
  const std::vector<Color> alone =
      draw(with(Painter(), Illustration{spline_through(points, 10)}, style), &on);

  // render_1 stays unsubmitted until the end of this block. The texture it produced may be read
  // only after that.
  std::optional<TiledTexture> first;
  {
    auto render_1 = RenderContext::create(on, false);
    ASSERT_TRUE(render_1);
    auto painted = paint(*render_1, with(Painter(), Illustration{v1}, style), kIdentity,
                         box(0, 0, kSize, kSize));
    ASSERT_TRUE(painted) << painted.error().message();
    first = std::move(*painted);
    // A later version is drawn and finished while the first render is still unsubmitted; its
    // extension must not write into the vertices the first render draws.
    const Path v2 = v1.catmull_rom_to(PathPoint::at({2, 22})).value();
    draw(with(Painter(), Illustration{v2}, style), &on);
  }
  // Matching `alone` shows that the extension drawn in between left the vertices render_1 reads
  // untouched.
  testing::expect_texels(testing::read_half_texels(on, *first, kSize, kSize), alone);
}

TEST_F(PainterRender, FillAndBrushBothReadingColourArraysShareOneStructDeclaration) {
  using Type = CustomTransformerShaderInputType;
  const auto array_of = [](const char* name, std::vector<std::array<float, 4>> values) {
    return CustomTransformerShaderInput::create(name, Type(Type::Vector4fArray{std::move(values)}))
        .value();
  };
  // The fill returns its array's last entry, index count - 1 = 1, which is kPaint; the brush
  // returns its first entry, black. A successful draw shows the shader compiles with both Vector4f
  // arrays declared.
  const PaintFunction fill{"return fill_colors.values[fill_colors.count - 1u];",
                           "",
                           {array_of("fill_colors", {{1, 0, 0, 1}, kPaint})}};
  const PaintFunction brush{
      "return brush_colors.values[0];", "", {array_of("brush_colors", {{0, 0, 0, 1}})}};
  const RenderStyle style(Brush(brush, 1.0f), Fill(fill));
  const auto got = draw(with(Painter(), boxed<Rectangle>({12, 12}, {12, 12}, 0), style));
  ASSERT_EQ(got.size(), size_t{kSize} * kSize);
  // (12, 12) is the centre of the 12 x 12 square spanning 6..18; row 6 lies on its top edge, under
  // the radius-1 outline.
  testing::expect_near_color(got[12 * kSize + 12], kPaint, "inside, the fill's last colour");
  testing::expect_near_color(got[6 * kSize + 12], {0, 0, 0, 1}, "on the outline, the brush's");
}

// The second request differs only by an object scale of 3. With the option off it makes a second
// calculation and stays silent; with it on it reuses the first and marks the render as reported. A
// fresh manager per pass keeps counts apart.
TEST_F(PainterRender, ThePainterOptionReusesACoarserCalculationAndSaysSo) {
  const Path square = polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
  const Transform2 finer = Transform2::scale(3, 3);
  for (const bool option : {false, true}) {
    PainterBufferManager manager;
    auto render = RenderContext::create(context(), option).value();
    ASSERT_TRUE(manager.buffers(render, Illustration{square}, fill_style(),
                                std::span(&kIdentity, 1), kIdentity));
    EXPECT_FALSE(render.painter_reported());
    ASSERT_TRUE(manager.buffers(render, Illustration{square}, fill_style(),
                                std::span(&kIdentity, 1), finer));
    EXPECT_EQ(render.painter_reported(), option);
    EXPECT_EQ(manager.sizes()->calculations, option ? 1u : 2u);
  }
}

// Caller WGSL that does not compile surfaces as a WgslValidationError whose message keeps the
// compiler's mention of the bad name.
TEST_F(PainterRender, FaultyBrushWgslIsAnErrorWithTheCompilersReport) {
  PaintFunction body{"return vec4<f32>(undefined_name, 0.0, 0.0, 1.0);", "", {}};
  const RenderStyle style(Brush(body, 1.0f), std::nullopt);
  auto render = render_context();
  auto painted = paint(render, with(Painter(), boxed<Rectangle>({8, 8}, {4, 4}, 0), style),
                       kIdentity, box(0, 0, kSize, kSize));
  ASSERT_FALSE(painted);
  EXPECT_TRUE(painted.error().is<errors::WgslValidationError>()) << painted.error().message();
  EXPECT_NE(painted.error().message().find("undefined_name"), std::string::npos);
}

// Rectangle entries are keyed by content and by whether a brush is present; ellipse entries ignore
// fill or stroke. All six requests share the single identity instance list, and only the path
// needs a calculation.
TEST_F(PainterRender, BufferManagerSharesByContentAndEvictsAfter5000Ticks) {
  PainterBufferManager manager;
  auto render = render_context();
  const Illustration rect = boxed<Rectangle>({8, 8}, {4, 4}, 0);
  const Illustration ellipse = boxed<Ellipse>({8, 8}, {4, 6}, 0);
  const Transform2 twice = Transform2::scale(2.5f, 2.5f);
  const auto buffers = [&](const Illustration& shape, const RenderStyle& style,
                           const Transform2& object = Transform2::identity()) {
    auto made = manager.buffers(render, shape, style, std::span(&kIdentity, 1), object);
    EXPECT_TRUE(made) << made.error().message();
  };
  const RenderStyle both(Brush::solid(paint_color(), 1).value(),
                         Fill::solid(paint_color()).value());
  buffers(rect, fill_style());
  buffers(rect, fill_style());  // same content, another style id: one entry
  buffers(rect, both);          // a brush too: a second entry
  buffers(ellipse, fill_style());
  buffers(ellipse, brush_style(2));  // fill or stroke, one ellipse entry
  const Path square = polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
  buffers(Illustration{square}, fill_style(), twice);
  PainterBufferManagerSizes sizes = manager.sizes().value();
  EXPECT_EQ(sizes.rectangle_buffers, 2u);
  EXPECT_EQ(sizes.ellipse_buffers, 1u);
  EXPECT_EQ(sizes.instance_buffers, 1u);
  EXPECT_EQ(sizes.calculations, 1u);

  ::testing::internal::CaptureStdout();
  // Every entry was last used at tick 0, and none is evicted through tick 5000, nor is anything
  // printed.
  for (int k = 0; k < 5000; ++k) ASSERT_TRUE(manager.tick());
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(manager.sizes()->rectangle_buffers, 2u);

  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(manager.tick());
  const std::string lines = ::testing::internal::GetCapturedStdout();
  // Two triangles of the square, three vertices each, at the scale the object transform asks.
  EXPECT_NE(lines.find(fmt::format("[painter buffer manager] evicting calculation: path={} "
                                   "scale=2.5000 vertices=6 last_used_tick=0 at tick 5001\n",
                                   square.id().debug())),
            std::string::npos)
      << lines;
  Hasher h;
  // The key the fill-only rectangle entry must carry is the rectangle's hash followed by the bytes
  // 1 and 0, rebuilt here to match the printed line.
  static_cast<const Rectangle&>(std::get<Rectangle>(rect.shape)).hash(h);
  h.write_u8(1);
  h.write_u8(0);
  EXPECT_NE(lines.find(fmt::format("[painter buffer manager] evicting rectangle buffer: key={} "
                                   "last_used_tick=0 at tick 5001\n",
                                   h.digest64())),
            std::string::npos)
      << lines;
  EXPECT_NE(lines.find(fmt::format("[painter buffer manager] evicting instance buffer: key={} "
                                   "last_used_tick=0 at tick 5001\n",
                                   painter_instance_key(std::span(&kIdentity, 1)))),
            std::string::npos);
  // After tick 5001 every cache, paths included, is empty.
  sizes = manager.sizes().value();
  EXPECT_EQ(sizes.rectangle_buffers + sizes.ellipse_buffers + sizes.instance_buffers +
                sizes.calculations + sizes.paths,
            0u);

  // Once the manager's lock is poisoned, tick reports LockFailed instead of working on.
  manager.poison_for_testing();
  EXPECT_TRUE(manager.tick().error().is<errors::LockFailed>());
}

}  // namespace
}  // namespace zanbrel
