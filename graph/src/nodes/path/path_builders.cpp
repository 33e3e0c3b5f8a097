// The path-building nodes: each takes a path and appends one step with one Path builder. Paths
// are persistent, so the input path is shared, never changed.
#include <algorithm>
#include <memory>
#include <optional>

#include "graph/src/generated/node_runs.hpp"
#include "illustration/src/path/path.hpp"

namespace zanbrel::node_runs {
namespace {

// The path held by input `slot`.
Result<std::shared_ptr<const Path>> path_input(NodeRun& r, size_t slot) {
  const Identified<Path> value = ZB_TRY(r.input<TypeKind::Path>(slot));
  if (!value.object) return internal_error("a path value holds no path");
  return value.object;
}

Type path_value(Path path) {
  const UniqueId id = path.id();
  return Type::make<TypeKind::Path>(Identified<Path>{id,
                                                     std::make_shared<const Path>(std::move(path)),
                                                     [](const Path& p) { return p.held_bytes(); }});
}

// A plain point: no pen attributes, time 0.
Result<PathPoint> plain_point(NodeRun& r, size_t slot) {
  return PathPoint::at(ZB_TRY(r.input<TypeKind::Point2f>(slot)));
}

// The nodes that append a plain point (slot 1) to the path (slot 0) with one builder.
template <class Append>
Result<Type> append_point(NodeRun& r, Append append) {
  const auto path = ZB_TRY(path_input(r, 0));
  const PathPoint point = ZB_TRY(plain_point(r, 1));
  return path_value(ZB_TRY(append(*path, point)));
}

// A stylus sample from the time and point slots and the pressure, azimuth and altitude slots
// after them. Slots are read in order, so the lowest bad slot is the one reported.
Result<PathPoint> stylus_sample(NodeRun& r, size_t time_slot, size_t point_slot) {
  std::optional<float> time;
  if (time_slot < point_slot) time = ZB_TRY(r.input<TypeKind::Float>(time_slot));
  const Point2f position = ZB_TRY(r.input<TypeKind::Point2f>(point_slot));
  if (!time) time = ZB_TRY(r.input<TypeKind::Float>(time_slot));
  const size_t pen = std::max(time_slot, point_slot) + 1;
  const float pressure = ZB_TRY(r.input<TypeKind::Float>(pen));
  const float azimuth = ZB_TRY(r.input<TypeKind::Float>(pen + 1));
  const float altitude = ZB_TRY(r.input<TypeKind::Float>(pen + 2));
  return PathPoint::stylus(position, *time, pressure, azimuth, altitude);
}

}  // namespace

// Not cached, so every execution yields a path with a new identity.
Result<Type> run(const nodes::PathNew&, NodeRun&) { return path_value(Path()); }

Result<Type> run(const nodes::PathMoveToPoint&, NodeRun& r) {
  const auto path = ZB_TRY(path_input(r, 0));
  const PathPoint point = ZB_TRY(plain_point(r, 1));
  return path_value(path->move_to(point));
}

Result<Type> run(const nodes::PathLineToPoint&, NodeRun& r) {
  return append_point(r, [](const Path& p, const PathPoint& q) { return p.line_to(q); });
}

Result<Type> run(const nodes::PathQuadraticBezierToPoint&, NodeRun& r) {
  const auto path = ZB_TRY(path_input(r, 0));
  const Point2f control = ZB_TRY(r.input<TypeKind::Point2f>(1));
  const PathPoint point = ZB_TRY(plain_point(r, 2));
  return path_value(ZB_TRY(path->quadratic_bezier_to(control, point)));
}

Result<Type> run(const nodes::PathCatmullRomToPoint&, NodeRun& r) {
  return append_point(r, [](const Path& p, const PathPoint& q) { return p.catmull_rom_to(q); });
}

Result<Type> run(const nodes::PathCardinalCubicToPoint&, NodeRun& r) {
  const auto path = ZB_TRY(path_input(r, 0));
  const PathPoint point = ZB_TRY(plain_point(r, 1));
  const float tension = ZB_TRY(r.input<TypeKind::Float>(2));
  return path_value(ZB_TRY(path->cardinal_cubic_spline_to(point, tension)));
}

// The stroke's first sample. Its time comes before its position in the slots, unlike in
// PathDrawingMove.
Result<Type> run(const nodes::PathDrawingStart&, NodeRun& r) {
  const auto path = ZB_TRY(path_input(r, 0));
  return path_value(path->move_to(ZB_TRY(stylus_sample(r, 1, 2))));
}

// Each further sample, joined by a cardinal spline segment.
Result<Type> run(const nodes::PathDrawingMove&, NodeRun& r) {
  const auto path = ZB_TRY(path_input(r, 0));
  const PathPoint sample = ZB_TRY(stylus_sample(r, 2, 1));
  const float tension = ZB_TRY(r.input<TypeKind::Float>(6));
  return path_value(ZB_TRY(path->cardinal_cubic_spline_to(sample, tension)));
}

}  // namespace zanbrel::node_runs
