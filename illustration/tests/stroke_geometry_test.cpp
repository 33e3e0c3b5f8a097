/*
 * Tests how rasterized pieces become PainterVertex lists for stroking, filling and ellipses.
 * create_line_segment_vertices_from takes the pieces of each polyline, the polyline and piece to
 * start from, and the distance the first piece starts at. The tests check its vertex counts and
 * modes, mitred and bevelled joins, distances and pen data. Helpers build a polyline through given
 * points, read a vertex's unit offset from its line, and take a signed triangle area to tell a
 * collapsed join from an open one. The last test covers fill vertices from triangles and the quad
 * and byte record built for an ellipse.
 */
#include "illustration/src/stroke/stroke_geometry.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

#include "illustration/src/path/path.hpp"

namespace zanbrel {
namespace {

PathPoint at(float x, float y) { return PathPoint::at(Point2f(x, y)); }

Path polyline_through(std::initializer_list<Point2f> points) {
  auto it = points.begin();
  Path path = Path().move_to(PathPoint::at(*it));
  for (++it; it != points.end(); ++it) path = path.line_to(PathPoint::at(*it)).value();
  return path;
}

Vector2f offset(const PainterVertex& v) {
  return Vector2f(v.unit_offset_from_line[0], v.unit_offset_from_line[1]);
}

float triangle_area(Vector2f a, Vector2f b, Vector2f c) {
  return 0.5f * ((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x));
}

TEST(StrokeGeometryTest, VertexCountsPerPiece) {
  const auto dot = Path().move_to(at(1, 1)).rasterize(1.0f);
  // A lone point still yields one piece: 6 body vertices and 6 for each cap.
  EXPECT_EQ(create_line_segment_vertices_from(dot, 0, 0, 0.0f).size(), 18u);
  for (size_t k : {1u, 2u, 5u}) {
    std::vector<Point2f> points;
    for (size_t i = 0; i <= k; ++i) points.emplace_back(static_cast<float>(i * 3), (i % 2) * 2.f);
    Path path = Path().move_to(PathPoint::at(points[0]));
    for (size_t i = 1; i < points.size(); ++i)
      path = path.line_to(PathPoint::at(points[i])).value();
    const auto pieces = path.rasterize(1.0f);
    const auto vertices = create_line_segment_vertices_from(pieces, 0, 0, 0.0f);
    // There are six vertices per piece body, six per cap and three per join between pieces, so k =
    // 5 gives 30 + 12 + 12 = 54. Vertex 6 is the first after piece 0's body, so the start cap
    // follows the body.
    EXPECT_EQ(vertices.size(), 6 * k + 6 + 6 + 3 * (k - 1)) << k;
    EXPECT_EQ(vertices.front().mode, static_cast<uint32_t>(VertexMode::Stroke));
    EXPECT_EQ(vertices[6].mode, static_cast<uint32_t>(VertexMode::CapStart));
    EXPECT_EQ(vertices.back().mode, static_cast<uint32_t>(VertexMode::CapEnd));
  }
  Rectangle r;
  r.dimensions = Vector2f(4, 2);
  const auto outline = r.rasterize();
  const auto vertices = create_line_segment_vertices_from(outline, 0, 0, 0.0f);
  EXPECT_EQ(vertices.size(), 36u);
  for (const PainterVertex& v : vertices)
    EXPECT_EQ(v.mode, static_cast<uint32_t>(VertexMode::Stroke));
  // The closing corner c0 is not joined: the last piece's end corners are plain.
  EXPECT_EQ(offset(vertices[27 + 5]), outline[0][3].normal);
}

TEST(StrokeGeometryTest, JoinsAreMitredUpToFourRadii) {
  // A right angle: the outer corner lies sqrt(2) radii out along the bisector.
  const auto right =
      polyline_through({Point2f(0, 0), Point2f(10, 0), Point2f(10, 10)}).rasterize(1);
  const auto v = create_line_segment_vertices_from(right, 0, 0, 0.0f);
  // Body of piece 0: (P0, start+), (P0, start-), (P1, end-), ..., (P1, end+).
  EXPECT_NEAR(offset(v[5]).x, -1.0f, 1e-6f);
  EXPECT_NEAR(offset(v[5]).y, 1.0f, 1e-6f);
  EXPECT_NEAR(offset(v[2]).x, 1.0f, 1e-6f);
  EXPECT_NEAR(offset(v[2]).y, -1.0f, 1e-6f);
  // Mitred: its join triangle has no area.
  const size_t join = 6 + 6;
  EXPECT_EQ(triangle_area(offset(v[join]), offset(v[join + 1]), offset(v[join + 2])), 0.0f);
  // The next piece starts from the same corners.
  EXPECT_NEAR(offset(v[join + 3]).x, -1.0f, 1e-6f);
  EXPECT_NEAR(offset(v[join + 3]).y, 1.0f, 1e-6f);

  struct Case {
    float turn_degrees;
    bool bevelled;
  };
  // A mitre reaches 1 / cos(turn / 2) radii. That is 3.86 at 150°, under the limit of four, but
  // 4.13 at 152°, over it, so that join is bevelled.
  for (const Case c : {Case{90, false}, Case{150, false}, Case{152, true}, Case{180, true}}) {
    const float a = c.turn_degrees * std::numbers::pi_v<float> / 180.0f;
    const auto pieces = polyline_through({Point2f(0, 0), Point2f(10, 0),
                                          Point2f(10 + 10 * std::cos(a), 10 * std::sin(a))})
                            .rasterize(1);
    const auto w = create_line_segment_vertices_from(pieces, 0, 0, 0.0f);
    const float area = triangle_area(offset(w[12]), offset(w[13]), offset(w[14]));
    // At 180° the pieces fold straight back, and even the bevelled join triangle has zero area.
    if (c.bevelled && c.turn_degrees < 180) {
      EXPECT_NE(area, 0.0f) << c.turn_degrees;
    } else {
      EXPECT_EQ(area, 0.0f) << c.turn_degrees;
    }
    // No corner ever lies more than the mitre limit from its anchor.
    for (const PainterVertex& x : w) EXPECT_LE(offset(x).length(), 4.0f * 1.0001f);
    if (c.bevelled) {
      EXPECT_NEAR(offset(w[5]).length(), 1.0f, 1e-6f) << c.turn_degrees;
    }
  }
}

TEST(StrokeGeometryTest, StartsDistancesAndPenData) {
  const Path two = polyline_through({Point2f(0, 0), Point2f(3, 4), Point2f(3, 10)})
                       .move_to(at(20, 0))
                       .line_to(at(25, 0))
                       .value();
  const auto pieces = two.rasterize(1);
  EXPECT_TRUE(create_line_segment_vertices_from(pieces, 2, 0, 0.0f).empty());
  // Starting past the first polyline's pieces: it adds nothing, the next starts at distance 0.
  const auto tail = create_line_segment_vertices_from(pieces, 0, 7, 100.0f);
  ASSERT_EQ(tail.size(), 18u);
  EXPECT_EQ(tail.front().distance_along_path, 0.0f);
  EXPECT_EQ(tail[2].distance_along_path, 5.0f);
  // Distances run on along the polyline from the given start.
  const auto from_second = create_line_segment_vertices_from(pieces, 0, 1, 5.0f);
  EXPECT_EQ(from_second.front().distance_along_path, 5.0f);
  // Starting with the second piece, (3,4) to (3,10): the given 5 plus its length 6 is 11.
  EXPECT_EQ(from_second[2].distance_along_path, 11.0f);
  // Points without a stylus: pressure 1, angles 0, no velocity.
  const PainterVertex& v = from_second.front();
  EXPECT_EQ(v.pressure, 1.0f);
  EXPECT_EQ(v.azimuth_angle, 0.0f);
  EXPECT_EQ(v.velocity, 0.0f);

  const Path timed = Path()
                         .move_to(PathPoint::stylus(Point2f(0, 0), 1.0f, 0.5f, 0.25f, 0.75f))
                         .line_to(PathPoint::stylus(Point2f(6, 8), 3.0f, 0.7f, 0.25f, 0.75f))
                         .value();
  const auto stylus = create_line_segment_vertices_from(timed.rasterize(1), 0, 0, 0.0f);
  // Velocity is distance over elapsed time: (0,0) to (6,8) is 10 long and times run from 1 to 3,
  // so 5.
  EXPECT_EQ(stylus[0].velocity, 5.0f);
  EXPECT_EQ(stylus[0].pressure, 0.5f);
  EXPECT_EQ(stylus[2].pressure, 0.7f);
  EXPECT_EQ(stylus[2].time, 3.0f);
  EXPECT_EQ(stylus[0].azimuth_angle, 0.25f);
}

TEST(StrokeGeometryTest, FillsAndEllipses) {
  EXPECT_TRUE(fill_vertices_for_triangles({}).empty());
  const std::vector<Triangle> triangles{{Point2f(0, 0), Point2f(1, 0), Point2f(0, 1)}};
  const auto fill = fill_vertices_for_triangles(triangles);
  ASSERT_EQ(fill.size(), 3u);
  EXPECT_EQ(fill[1], PainterVertex::new_fill_vertex(Point2f(1, 0)));
  EXPECT_EQ(fill[1].mode, 2u);

  Ellipse e;
  e.center = at(10, 20);
  e.dimensions = Vector2f(4, 2);
  const auto quad = ellipse_vertices(e);
  // Dimensions are full width and height: centre (10,20) with 4 by 2 spans x from 8 to 12 and y
  // from 19 to 21.
  EXPECT_EQ(quad[0].position[0], 8.0f);
  EXPECT_EQ(quad[0].position[1], 19.0f);
  EXPECT_EQ(quad[2].position[0], 12.0f);
  EXPECT_EQ(quad[3].position[0], quad[0].position[0]);
  EXPECT_EQ(quad[5].position[1], 21.0f);
  EXPECT_EQ(offset(quad[1]), Vector2f(1, -1));

  e.rotation = 0.5f;
  const auto bytes = elliptical_information_bytes(e);
  float fields[5];
  // The record opens with five floats. The test reads centre x first, height fourth and rotation
  // fifth, and expects the four bytes after them to be zero.
  std::memcpy(fields, bytes.data(), sizeof(fields));
  EXPECT_EQ(fields[0], 10.0f);
  EXPECT_EQ(fields[3], 2.0f);
  EXPECT_EQ(fields[4], 0.5f);
  for (size_t k = 20; k < 24; ++k) EXPECT_EQ(bytes[k], std::byte{0});
}

}  // namespace
}  // namespace zanbrel
