// The vector path value: sub-paths built point by point. Paths are immutable; every builder
// returns a new path that shares the untouched storage, takes a fresh id and keeps the path it
// was built from, so the painter can extend what it computed for an earlier version of a
// drawing instead of starting over.
//
// Threading: immutable; shared storage is released through atomic counts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "illustration/src/path/line_segment.hpp"
#include "illustration/src/path/point.hpp"
#include "illustration/src/path/polyline.hpp"
#include "kit/src/collections/persistent_vector.hpp"
#include "kit/src/error.hpp"
#include "kit/src/hasher.hpp"
#include "kit/src/id.hpp"
#include "linalg/src/bounds.hpp"

namespace zanbrel {

class Path {
 public:
  // No polylines, no bounds, no previous version.
  Path();
  Path(const Path&) = default;
  Path(Path&&) noexcept = default;
  // Assignment releases the replaced version chain by the same loop as the destructor.
  Path& operator=(Path other) noexcept;
  // Walks down the chain of earlier versions in a loop, so a long drawing neither recurses
  // deeply nor overflows the stack.
  ~Path();

  // A new polyline holding only `point`. Never fails.
  Path move_to(const PathPoint& point) const;
  Result<Path> line_to(const PathPoint& point) const;
  Result<Path> quadratic_bezier_to(Point2f control_point, const PathPoint& point) const;
  // Tension at most 1 (UserInputError otherwise). A point that turns back within 2 degrees of
  // the incoming direction starts a new polyline at the current last point.
  Result<Path> cardinal_cubic_spline_to(const PathPoint& point, float tension) const;
  Result<Path> catmull_rom_to(const PathPoint& point) const {
    return cardinal_cubic_spline_to(point, 0.0f);
  }

  const PersistentVector<Polyline>& polylines() const { return polylines_; }
  const Polyline* subpath(size_t index) const { return polylines_.get(index); }
  UniqueId id() const { return id_; }
  const std::shared_ptr<const Path>& previous() const { return previous_; }
  // Absent while the path has no point.
  const std::optional<Bounds2f>& bounds() const { return bounds_; }

  // The versions this path was built from, newest first, at most `limit` of them: where the
  // painter looks for work it can extend. Valid while this path lives.
  std::vector<const Path*> earlier_versions(size_t limit) const;

  // One list of pieces per polyline, in order, flattened to 0.2 / scale units.
  std::vector<std::vector<LineSegment>> rasterize(float scale) const;

  // Paths are told apart by identity: the id's 16 bytes.
  void hash(Hasher& h) const { id_.hash(h); }

  // Bytes of the polylines' points and segment kinds, for caches bounded by bytes, kept as the
  // path is built so that telling it costs the same for any path. The earlier versions share
  // most of this storage and are not counted again.
  uint64_t held_bytes() const { return held_; }

 private:
  // A path built from this one: fresh id, this path as previous, `added_bytes` more held.
  Path successor(PersistentVector<Polyline> polylines, std::optional<Bounds2f> bounds,
                 uint64_t added_bytes) const;
  // Appends `point` to the last polyline with the segment `kind`; a point on the last point
  // starts a new polyline instead, so no zero-length segment is stored.
  Result<Path> pushing_point(const PathPoint& point, const PolylineSegmentType& kind) const;

  PersistentVector<Polyline> polylines_;
  UniqueId id_;
  std::shared_ptr<const Path> previous_;
  std::optional<Bounds2f> bounds_;
  uint64_t held_ = 0;
};

// The points where the quadratic Bezier p0, c, p1 turns in x and then in y, strictly inside
// the curve (0 < t < 1); at most two.
std::vector<Point2f> quadratic_bezier_extrema(Point2f p0, Point2f c, Point2f p1);

}  // namespace zanbrel
