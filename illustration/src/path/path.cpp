/*
 * Builds immutable paths step by step. Each builder copies the current bounds, grows them, and
 * pushes onto the persistent vectors. It then hands the new polylines to successor, which gives
 * the result a fresh id, keeps a copy of this path as its previous version and adds the new bytes
 * to the count. The destructor and assignment release that chain of versions in a loop.
 * Rasterizing delegates to each polyline in turn.
 */
#include "illustration/src/path/path.hpp"

#include <cmath>
#include <utility>

#include "illustration/src/compensated_dot.hpp"
#include "kit/src/generated/error_variants.hpp"
#include "kit/src/saturating.hpp"

namespace zanbrel {
namespace {

// This is the threshold below which a coefficient, or a product of lengths, counts as zero.
constexpr float kEpsilon = 1.1920929e-7f;
// The cosine of 178 degrees: a turn at least this sharp reverses the stroke.
constexpr float kReversalCosine = -0.99939084f;

// This is the Bernstein form (1-t)^2 p0 + 2(1-t)t c + t^2 p1. At t = 0.5 it gives p0/4 + c/2 +
// p1/4.
Point2f curve_point(Point2f p0, Point2f c, Point2f p1, float t) {
  const float u = 1.0f - t;
  const float a = u * u;
  const float b = 2.0f * u * t;
  const float d = t * t;
  return Point2f(a * p0.x + b * c.x + d * p1.x, a * p0.y + b * c.y + d * p1.y);
}

}  // namespace

std::vector<Point2f> quadratic_bezier_extrema(Point2f p0, Point2f c, Point2f p1) {
  std::vector<Point2f> out;
  for (int axis = 0; axis < 2; ++axis) {
    const float a0 = axis == 0 ? p0.x : p0.y;
    const float ac = axis == 0 ? c.x : c.y;
    const float a1 = axis == 0 ? p1.x : p1.y;
    // The derivative is zero at t = (a0 - ac) / (a0 - 2ac + a1). For example, x values 0, 2, 0
    // give e = -4 and t = 0.5, which puts the extreme at x = 1. An e near zero means the curve is
    // linear on this axis, so it has no interior extreme.
    const float e = a0 - 2.0f * ac + a1;
    if (std::fabs(e) <= kEpsilon) continue;
    const float t = (a0 - ac) / e;
    // The endpoints are left out because the caller already grows the bounds by them.
    if (t > 0.0f && t < 1.0f) out.push_back(curve_point(p0, c, p1, t));
  }
  return out;
}

Path::Path() : id_(UniqueId::create()) {}

// The parameter is taken by value, so both copy and move assignment arrive here and swap with it.
Path& Path::operator=(Path other) noexcept {
  // `other` takes the replaced state and releases it by the loop of its destructor.
  std::swap(polylines_, other.polylines_);
  std::swap(id_, other.id_);
  std::swap(previous_, other.previous_);
  std::swap(bounds_, other.bounds_);
  std::swap(held_, other.held_);
  return *this;
}

Path::~Path() {
  // The chain is detached first, so the loop owns the one reference this path held.
  std::shared_ptr<const Path> next = std::move(previous_);
  while (next) {
    // Only the last holder may take the version apart; a version still held elsewhere stays
    // whole and this walk gives up one count on it.
    if (next.use_count() != 1) break;
    // The version was made by make_shared of a non-const Path and nothing else sees it.
    std::shared_ptr<const Path> after = std::move(const_cast<Path&>(*next).previous_);
    // previous_ was moved out just before, so this version's own destructor finds no chain and
    // does not recurse.
    next.reset();
    next = std::move(after);
  }
}

Path Path::successor(PersistentVector<Polyline> polylines, std::optional<Bounds2f> bounds,
                     uint64_t added_bytes) const {
  Path out;
  out.polylines_ = std::move(polylines);
  // The copy keeps this path's own previous pointer, so the chain grows by exactly one version.
  out.previous_ = std::make_shared<Path>(*this);
  out.bounds_ = bounds;
  // The addition saturates, so a very long history cannot wrap the count back to a small number.
  out.held_ = saturating_add(held_, added_bytes);
  return out;
}

Path Path::move_to(const PathPoint& point) const {
  std::optional<Bounds2f> bounds = bounds_;
  grow_bounds(bounds, point.position);
  return successor(polylines_.push_back(Polyline::starting_at(point)), bounds,
                   sizeof(Polyline) + sizeof(PathPoint));
}

Result<Path> Path::pushing_point(const PathPoint& point, const PolylineSegmentType& kind) const {
  // A line or curve needs a current point, so move_to must come first.
  if (polylines_.empty()) return internal_error("no subpath when tried to add to it. Move first");
  const size_t last_index = polylines_.size() - 1;
  const Polyline& last = polylines_[last_index];
  const Point2f q = last.points[last.points.size() - 1].position;
  // Only exact float equality counts as the same point here; a point that is merely very close
  // still appends a segment.
  if (q.x == point.position.x && q.y == point.position.y) return move_to(point);

  std::vector<Point2f> extrema;
  // Only a quadratic segment adds extreme points to the bounds; the other kinds contribute just
  // their end point.
  if (const auto* bezier = std::get_if<QuadraticBezierSegment>(&kind)) {
    extrema = quadratic_bezier_extrema(q, bezier->control_point, point.position);
  }
  std::optional<Bounds2f> bounds = bounds_;
  // The last polyline is copied, changed, and put back with set, so the earlier version keeps its
  // own polyline.
  Polyline grown = last;
  grow_bounds(bounds, point.position);
  grow_bounds(grown.bounds, point.position);
  for (Point2f e : extrema) {
    grow_bounds(bounds, e);
    grow_bounds(grown.bounds, e);
  }
  grown.points = grown.points.push_back(point);
  grown.segment_types = grown.segment_types.push_back(kind);
  return successor(polylines_.set(last_index, std::move(grown)), bounds,
                   sizeof(PathPoint) + sizeof(PolylineSegmentType));
}

Result<Path> Path::line_to(const PathPoint& point) const {
  return pushing_point(point, LineSegmentKind{});
}

Result<Path> Path::quadratic_bezier_to(Point2f control_point, const PathPoint& point) const {
  return pushing_point(point, QuadraticBezierSegment{control_point});
}

Result<Path> Path::cardinal_cubic_spline_to(const PathPoint& point, float tension) const {
  if (tension > 1.0f) return fail(errors::UserInputError{"Tension cannot be greater than 1"});
  const CardinalCubicSplineSegment kind{tension};
  if (!polylines_.empty()) {
    const Polyline& last = polylines_[polylines_.size() - 1];
    const size_t n = last.points.size();
    if (n >= 2) {
      const PathPoint& q = last.points[n - 1];
      // segment_types[n - 2] is the segment arriving at q. For a quadratic, its incoming tangent
      // runs from the control point rather than from the previous point.
      const auto* bezier = std::get_if<QuadraticBezierSegment>(&last.segment_types[n - 2]);
      const Point2f r = bezier ? bezier->control_point : last.points[n - 2].position;
      const Vector2f a = q.position - r;
      const Vector2f b = point.position - q.position;
      const float lengths = a.length() * b.length();
      // For example, a = (1, 0) and b = (-1, 0.01) give a cosine of about -0.99995, which is at or
      // below -0.99939, so the path splits. The length guard avoids dividing by a near-zero
      // product.
      if (lengths > kEpsilon && compensated_dot(a, b) / lengths <= kReversalCosine) {
        // The stroke turns back on itself: a spline through q would loop, so the new segment
        // starts a polyline of its own at q.
        return move_to(q).pushing_point(point, kind);
      }
    }
  }
  return pushing_point(point, kind);
}

std::vector<const Path*> Path::earlier_versions(size_t limit) const {
  std::vector<const Path*> out;
  // The pointers are owned by the chain rooted at this path.
  for (const Path* p = previous_.get(); p && out.size() < limit; p = p->previous_.get()) {
    out.push_back(p);
  }
  return out;
}

std::vector<std::vector<LineSegment>> Path::rasterize(float scale) const {
  std::vector<std::vector<LineSegment>> out;
  out.reserve(polylines_.size());
  // Even a one-point polyline yields a list, holding its dot.
  for (const Polyline& polyline : polylines_) out.push_back(polyline.rasterize(scale));
  return out;
}

}  // namespace zanbrel
