// The painter's list and bounds: what each added shape contributes, erasers and empty paths
// that contribute nothing, empty instance lists, refused styles and appending.
#include <gtest/gtest.h>

#include <numbers>

#include "image_recipe/src/image_recipe/color_representation.hpp"
#include "image_recipe/src/painter/painter.hpp"
#include "image_recipe/src/painter/painter_buffer_manager.hpp"

namespace zanbrel {
namespace {

// Bounds with min corner (x0, y0) and max corner (x1, y1), the order every expected box below
// uses.
Bounds2f box(float x0, float y0, float x1, float y1) { return {{x0, y0}, {x1, y1}}; }

// Dimensions are full side lengths: the 10 x 10 square centred at 100 reaches 105. The rotation is
// in radians, as the pi/4 case shows.
Illustration rectangle(Point2f center, Vector2f dimensions, float rotation = 0) {
  Rectangle r;
  r.center = PathPoint::at(center);
  r.dimensions = dimensions;
  r.rotation = rotation;
  return Illustration{r};
}

// Opaque white in the painter's input representation; value() unwraps the Result the constructor
// returns.
ProfiledColor white() {
  return ProfiledColor::new_rgba({1, 1, 1, 1}, painter_input_color_representation()).value();
}
// A fill with no brush, so the painted area is the shape alone; with_brush adds a brush of the
// given radius over the same fill.
RenderStyle fill_only() { return RenderStyle(std::nullopt, Fill::solid(white()).value()); }
RenderStyle with_brush(float radius) {
  return RenderStyle(Brush::solid(white(), radius).value(), Fill::solid(white()).value());
}

// Each expected box keeps its min at or below the origin because an empty painter's bounds start
// at (0, 0) and every shape is united into them: the square at 100 spans 95..105, yet min stays 0.
TEST(PainterListTest, AddedShapesGrowTheBoundsFromTheOrigin) {
  const Transform2 id = Transform2::identity();
  const std::vector<Transform2> two = {id, Transform2::translation(50, 0)};
  const std::vector<Transform2> one = {id};
  struct Case {
    const char* name;
    Illustration shape;
    RenderStyle style;
    std::vector<Transform2> instances;
    Bounds2f bounds;
  };
  // Half the diagonal of a 10-wide square, 5 √2 ≈ 7.071, is how far a corner reaches from the
  // centre once turned by pi/4, so the turned square's max is 57.071.
  const float diagonal = 10 * std::numbers::sqrt2_v<float> / 2;
  const std::vector<Case> cases = {
      {"fill only", rectangle({100, 100}, {10, 10}), fill_only(), one, box(0, 0, 105, 105)},
      {"brush radius pads", rectangle({100, 100}, {10, 10}), with_brush(2), one,
       box(0, 0, 107, 107)},
      {"two instances", rectangle({100, 100}, {10, 10}), with_brush(2), two, box(0, 0, 157, 107)},
      {"negative side",
       rectangle({0, 0}, {10, 20}),
       with_brush(3),
       {id, Transform2::translation(100, 0)},
       box(-8, -13, 108, 13)},
      {"eraser", rectangle({100, 100}, {10, 10}), fill_only().with_mode(RenderStyleMode::Eraser),
       one, box(0, 0, 0, 0)},
      {"empty path", Illustration{Path()}, fill_only(), one, box(0, 0, 0, 0)},
      {"turned square", rectangle({50, 50}, {10, 10}, std::numbers::pi_v<float> / 4), fill_only(),
       one, box(0, 0, 50 + diagonal, 50 + diagonal)},
  };
  // Each case starts from an empty painter. add_illustration returns a new painter and leaves
  // `before` unchanged, so their ids can be compared. The eraser and empty-path cases still add
  // one entry while their box stays (0, 0)-(0, 0).
  for (const Case& c : cases) {
    const Painter before;
    auto after = before.add_illustration(c.shape, c.style, c.instances);
    ASSERT_TRUE(after) << c.name;
    EXPECT_EQ(after->illustrations().size(), 1u) << c.name;
    EXPECT_NEAR(after->bounds().min.x, c.bounds.min.x, 1e-4) << c.name;
    EXPECT_NEAR(after->bounds().min.y, c.bounds.min.y, 1e-4) << c.name;
    EXPECT_NEAR(after->bounds().max.x, c.bounds.max.x, 1e-4) << c.name;
    EXPECT_NEAR(after->bounds().max.y, c.bounds.max.y, 1e-4) << c.name;
    EXPECT_NE(after->unique_id(), before.unique_id());
  }
}

// A style with neither brush nor fill is accepted when there are no instances. The list keeps one
// entry and the bounds stay, yet the id changes; with one instance the same style is refused.
TEST(PainterListTest, EmptyInstancesChangeOnlyTheIdAndStylesNeedBrushOrFill) {
  const Painter base = Painter()
                           .add_illustration(rectangle({5, 5}, {2, 2}), fill_only(),
                                             std::vector<Transform2>{Transform2::identity()})
                           .value();
  const RenderStyle nothing(std::nullopt, std::nullopt);
  auto same = base.add_illustration(rectangle({50, 50}, {2, 2}), nothing, {});
  ASSERT_TRUE(same);
  EXPECT_EQ(same->illustrations().size(), 1u);
  EXPECT_EQ(same->bounds(), base.bounds());
  EXPECT_NE(same->unique_id(), base.unique_id());

  auto refused = base.add_illustration(rectangle({50, 50}, {2, 2}), nothing,
                                       std::vector<Transform2>{Transform2::identity()});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "User input error: RenderStyle must have a fill, a brush, or both");
}

// Expected union: a's 2 x 2 square at (-10, 5) spans x -11..-9 and y 4..6. b's square at (20, 30)
// plus brush radius 1 spans 18..22 and 28..32. With the origin that gives (-11, 0)-(22, 32).
TEST(PainterListTest, AppendDrawsTheFirstPainterFirstAndUnitesBounds) {
  const std::vector<Transform2> one = {Transform2::identity()};
  const Painter a =
      Painter().add_illustration(rectangle({-10, 5}, {2, 2}), fill_only(), one).value();
  const Painter b =
      Painter().add_illustration(rectangle({20, 30}, {2, 2}), with_brush(1), one).value();
  const Painter both = a.append(b);
  ASSERT_EQ(both.illustrations().size(), 2u);
  EXPECT_FALSE(both.illustrations()[0].render_style.brush());
  EXPECT_TRUE(both.illustrations()[1].render_style.brush());
  EXPECT_EQ(both.bounds(), box(-11, 0, 22, 32));
}

// The instance key must tell -0.0 from +0.0. The tessellation scale is floored at 1, so a quarter
// scale still gives 1, while object scale 2 with instance scales 0.5 and 3 gives 2 × 3 = 6.
TEST(PainterListTest, InstanceKeysTellZeroSignsApartAndScaleIsFloored) {
  SquareMatrix3 negative_zero = SquareMatrix3::identity();
  negative_zero(0, 1) = -0.0f;
  const std::vector<Transform2> plain = {Transform2::identity()};
  const std::vector<Transform2> signed_zero = {Transform2{negative_zero, negative_zero}};
  EXPECT_NE(painter_instance_key(plain), painter_instance_key(signed_zero));

  const std::vector<Transform2> shrunk = {Transform2::scale(0.25f, 0.25f)};
  EXPECT_EQ(painter_tessellation_scale(Transform2::identity(), shrunk), 1.0f);
  const std::vector<Transform2> mixed = {Transform2::scale(0.5f, 0.5f), Transform2::scale(3, 1)};
  EXPECT_EQ(painter_tessellation_scale(Transform2::scale(2, 2), mixed), 6.0f);
}

}  // namespace
}  // namespace zanbrel
