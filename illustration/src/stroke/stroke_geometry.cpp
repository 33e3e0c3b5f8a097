/*
 * Builds the painter's vertex lists: fill triangles, a six-vertex quad around an ellipse, and
 * stroke geometry for lists of pieces. Each piece goes through write_segment, which picks mitred
 * or plain side offsets at both ends from the neighbouring pieces' normals. It emits them through
 * a SegmentWriter that stamps each vertex with the piece's pen data, speed, endpoints and distance
 * along its polyline. A piece always yields the count stroke_vertex_count gives, which lets
 * callers reserve exactly and count replaced vertices. Distance runs from piece to piece and
 * resets at each new polyline.
 */
#include "illustration/src/stroke/stroke_geometry.hpp"

#include <cmath>
#include <optional>

#include "illustration/src/compensated_dot.hpp"
#include "linalg/src/transform.hpp"

namespace zanbrel {
namespace {

// A longer mitre than this many radii is cut to a bevel.
constexpr float kMiterLimit = 4.0f;
// Below this value, a mitre sum, a cosine, a piece length or a time step counts as zero.
constexpr float kDegenerate = 1e-6f;

// The corner offset of a join between two normals, or nothing when the mitre is degenerate or
// longer than the limit.
std::optional<Vector2f> miter(Vector2f first_normal, Vector2f second_normal, Vector2f normal) {
  // The sum of the two normals points along the corner's bisector; for normals facing opposite
  // ways it nearly vanishes and no mitre exists.
  const Vector2f m = first_normal + second_normal;
  const float length = m.length();
  if (length <= kDegenerate) return std::nullopt;
  const Vector2f unit(m.x / length, m.y / length);
  // c is the cosine between the bisector and this piece's normal, and dividing by it stretches the
  // bisector until its component along the normal is 1. For example, normals (0,1) and (1,0) give
  // unit (0.707,0.707), c = 0.707 and offset (1,1). The limit 1/c > 4 means c < 0.25.
  const float c = compensated_dot(unit, normal);
  if (c < kDegenerate || 1.0f / c > kMiterLimit) return std::nullopt;
  return Vector2f(unit.x / c, unit.y / c);
}

struct PenData {
  float pressure;
  float azimuth_angle;
  float altitude_angle;
  float time;
};

// Missing pen readings become pressure 1 and angles 0; time is taken as it is.
PenData pen_data(const PathPoint& p) {
  return {p.pressure.value_or(1.0f), p.azimuth_angle.value_or(0.0f),
          p.altitude_angle.value_or(0.0f), p.time};
}

class SegmentWriter {
 public:
  SegmentWriter(const LineSegment& s, float distance, std::vector<PainterVertex>& out)
      : s_(s), out_(out) {
    const float length = piece_length(s);
    const float dt = std::fabs(s.start.time - s.end.time);
    // Speed is 0 for a piece with no length or no elapsed time, rather than a division by a
    // near-zero span; the absolute value keeps reversed timestamps from giving a negative speed.
    velocity_ = length < kDegenerate || dt <= kDegenerate ? 0.0f : length / dt;
    start_distance_ = distance;
    end_distance_ = distance + length;
  }

  // The corner forms take a point and store its offset from the anchor, while the offset forms
  // store the offset as given.
  void at_start(VertexMode mode, Point2f corner) { push(mode, true, corner - start()); }
  void at_end(VertexMode mode, Point2f corner) { push(mode, false, corner - end()); }
  void start_offset(VertexMode mode, Vector2f offset) { push(mode, true, offset); }
  void end_offset(VertexMode mode, Vector2f offset) { push(mode, false, offset); }

  Point2f start() const { return s_.start.position; }
  Point2f end() const { return s_.end.position; }
  float end_distance() const { return end_distance_; }

 private:
  void push(VertexMode mode, bool at_start, Vector2f offset) {
    const PathPoint& anchor = at_start ? s_.start : s_.end;
    const PenData pen = pen_data(anchor);
    PainterVertex v;
    v.mode = static_cast<uint32_t>(mode);
    v.position[0] = anchor.position.x;
    v.position[1] = anchor.position.y;
    v.unit_offset_from_line[0] = offset.x;
    v.unit_offset_from_line[1] = offset.y;
    v.pressure = pen.pressure;
    v.azimuth_angle = pen.azimuth_angle;
    v.altitude_angle = pen.altitude_angle;
    v.time = pen.time;
    v.velocity = velocity_;
    v.direction[0] = s_.direction.x;
    v.direction[1] = s_.direction.y;
    v.segment_start_position[0] = s_.start.position.x;
    v.segment_start_position[1] = s_.start.position.y;
    v.segment_end_position[0] = s_.end.position.x;
    v.segment_end_position[1] = s_.end.position.y;
    // Start vertices carry the distance at the piece's start, and end vertices the distance at its
    // end.
    v.distance_along_path = at_start ? start_distance_ : end_distance_;
    out_.push_back(v);
  }

  const LineSegment& s_;
  std::vector<PainterVertex>& out_;
  float velocity_ = 0.0f;
  float start_distance_ = 0.0f;
  float end_distance_ = 0.0f;
};

// Appends the vertices of piece k of `list`, which starts at `distance`; returns the distance
// at its end.
float write_segment(const std::vector<LineSegment>& list, size_t k, float distance,
                    std::vector<PainterVertex>& out) {
  const LineSegment& s = list[k];
  const Vector2f n = s.normal;
  const Vector2f d = s.direction;
  SegmentWriter w(s, distance, out);
  const Point2f p0 = w.start();
  const Point2f p1 = w.end();

  // The start side is mitred against the previous piece of the same list; the first piece, or one
  // whose mitre is rejected, keeps its plain normal.
  Vector2f start_side = n;
  if (k > 0) {
    if (auto m = miter(list[k - 1].normal, n, n)) start_side = *m;
  }
  Vector2f end_side = n;
  std::optional<std::pair<Point2f, Point2f>> bevel;
  if (k + 1 < list.size()) {
    const LineSegment& next = list[k + 1];
    if (auto m = miter(n, next.normal, n)) {
      end_side = *m;
    } else {
      // The bevel closes the outer side of the turn.
      const float side = compensated_dot(n, next.direction) > 0.0f ? -1.0f : 1.0f;
      // If the next piece heads toward +n, the turn bends to that side and the outer side is -n,
      // so side is -1. The bevel runs from this piece's edge to the next piece's edge on that
      // outer side.
      bevel = std::pair{p1 + n * side, p1 + next.normal * side};
    }
  }

  const Point2f start_plus = p0 + start_side;
  const Point2f start_minus = p0 - start_side;
  const Point2f end_plus = p1 + end_side;
  const Point2f end_minus = p1 - end_side;
  // Two body triangles, (start+, start-, end-) and (start+, end-, end+), span the piece between
  // its two side offsets.
  w.at_start(VertexMode::Stroke, start_plus);
  w.at_start(VertexMode::Stroke, start_minus);
  w.at_end(VertexMode::Stroke, end_minus);
  w.at_start(VertexMode::Stroke, start_plus);
  w.at_end(VertexMode::Stroke, end_minus);
  w.at_end(VertexMode::Stroke, end_plus);

  if (s.is_first) {
    // The start cap is a square reaching back along -d from the start, made of triangles (n-d,
    // -n-d, -n) and (n-d, -n, n).
    for (Vector2f offset : {n - d, -n - d, -n, n - d, -n, n}) {
      w.start_offset(VertexMode::CapStart, offset);
    }
  }
  if (s.is_last) {
    // The end cap is the same square mirrored forward along d beyond the end.
    for (Vector2f offset : {d + n, d - n, -n, d + n, -n, n}) {
      w.end_offset(VertexMode::CapEnd, offset);
    }
  } else if (bevel) {
    // One triangle from the anchor itself to the two bevel corners fills the wedge on the outer
    // side of the turn.
    w.end_offset(VertexMode::Stroke, Vector2f(0.0f, 0.0f));
    w.at_end(VertexMode::Stroke, bevel->first);
    w.at_end(VertexMode::Stroke, bevel->second);
  } else {
    // A join of no area keeps every piece's vertex count fixed, so a later extension can
    // count the vertices it replaces.
    for (int i = 0; i < 3; ++i) w.end_offset(VertexMode::Stroke, Vector2f(0.0f, 0.0f));
  }
  return w.end_distance();
}

}  // namespace

float piece_length(const LineSegment& segment) {
  return (segment.end.position - segment.start.position).length();
}

std::vector<PainterVertex> fill_vertices_for_triangles(std::span<const Triangle> triangles) {
  std::vector<PainterVertex> out;
  // Exactly three vertices come from each triangle, so this reserve is exact.
  out.reserve(3 * triangles.size());
  for (const Triangle& t : triangles) {
    for (Point2f p : t) out.push_back(PainterVertex::new_fill_vertex(p));
  }
  return out;
}

std::array<PainterVertex, 6> ellipse_vertices(const Ellipse& ellipse) {
  const Transform2 rotate = Transform2::rotation(ellipse.rotation);
  const float hx = 0.5f * ellipse.dimensions.x;
  const float hy = 0.5f * ellipse.dimensions.y;
  const Point2f c = ellipse.center.position;
  const std::array<Point2f, 4> unit{Point2f(-1.0f, -1.0f), Point2f(1.0f, -1.0f),
                                    Point2f(1.0f, 1.0f), Point2f(-1.0f, 1.0f)};
  std::array<PainterVertex, 4> corners;
  for (size_t k = 0; k < 4; ++k) {
    // The position is the unit square's corner scaled by the half axes and rotated. The offset is
    // the same corner rotated but unscaled, so it does not depend on the axis lengths.
    const Point2f scaled = rotate.apply(Point2f(hx * unit[k].x, hy * unit[k].y));
    const Point2f offset = rotate.apply(unit[k]);
    PainterVertex v = PainterVertex::new_fill_vertex(Point2f(c.x + scaled.x, c.y + scaled.y));
    v.unit_offset_from_line[0] = offset.x;
    v.unit_offset_from_line[1] = offset.y;
    corners[k] = v;
  }
  // Same diagonal split as a rectangle: corners (0,1,2) and (0,2,3).
  return {corners[0], corners[1], corners[2], corners[0], corners[2], corners[3]};
}

uint64_t stroke_vertex_count(const LineSegment& segment) {
  // Must agree with write_segment: 6 body vertices, 6 for a start cap, then 6 for an end cap or 3
  // for a bevel or empty join. For example, a piece that is both first and last gives 18.
  return 6 + (segment.is_first ? 6 : 0) + (segment.is_last ? 6 : 3);
}

uint64_t stroke_vertex_count_from(std::span<const std::vector<LineSegment>> segments,
                                  size_t start_polyline, size_t start_segment) {
  uint64_t count = 0;
  for (size_t p = start_polyline; p < segments.size(); ++p) {
    // Only the start polyline skips its first start_segment pieces.
    const size_t first = p == start_polyline ? start_segment : 0;
    for (size_t k = first; k < segments[p].size(); ++k)
      count += stroke_vertex_count(segments[p][k]);
  }
  return count;
}

void append_line_segment_vertices_from(std::span<const std::vector<LineSegment>> segments,
                                       size_t start_polyline, size_t start_segment,
                                       float start_distance, std::vector<PainterVertex>& out) {
  for (size_t p = start_polyline; p < segments.size(); ++p) {
    const bool first_visited = p == start_polyline;
    // Distances run per polyline: the first one visited resumes at start_distance, and the rest
    // start from 0.
    float distance = first_visited ? start_distance : 0.0f;
    for (size_t k = first_visited ? start_segment : 0; k < segments[p].size(); ++k) {
      distance = write_segment(segments[p], k, distance, out);
    }
  }
}

std::vector<PainterVertex> create_line_segment_vertices_from(
    std::span<const std::vector<LineSegment>> segments, size_t start_polyline, size_t start_segment,
    float start_distance) {
  std::vector<PainterVertex> out;
  // Reserving the exact count means the append that follows never reallocates.
  out.reserve(stroke_vertex_count_from(segments, start_polyline, start_segment));
  append_line_segment_vertices_from(segments, start_polyline, start_segment, start_distance, out);
  return out;
}

}  // namespace zanbrel
