/*
 * Fills closed shapes from flattened polylines. Each polyline becomes a closed contour cleaned of
 * near-duplicate points, and contours too small to enclose an area are dropped. Contours nest by
 * containment, and nesting depth decides filling: every even-depth contour is filled, with its
 * direct children as holes. Each filled polygon is passed to ear clipping in double precision,
 * with the outer contour oriented to positive signed area and each hole to negative.
 */
#include "illustration/src/path/tessellation.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

#include "illustration/src/path/ear_clipping.hpp"

namespace zanbrel {
namespace {

// These tolerances are in path units, applied per coordinate, to area, and to the distance from an
// edge.
constexpr float kMergeDistance = 1e-4f;
constexpr float kMinimumArea = 1e-4f;
constexpr float kOnEdge = 1e-4f;

bool near(Point2f a, Point2f b) {
  return std::fabs(a.x - b.x) <= kMergeDistance && std::fabs(a.y - b.y) <= kMergeDistance;
}

// Only consecutive points are compared, so a contour that revisits a point later keeps both
// copies.
void push_unless_near(std::vector<Point2f>& points, Point2f p) {
  if (!points.empty() && near(points.back(), p)) return;
  points.push_back(p);
}

// The closed contour of one polyline's pieces, cleaned of near-duplicate points, or nothing
// when too little of it is left to enclose an area.
std::optional<std::vector<Point2f>> contour_of(const std::vector<LineSegment>& pieces) {
  // A piece's end usually equals the next piece's start, so the pairs collapse to one point each.
  std::vector<Point2f> raw;
  for (const LineSegment& piece : pieces) {
    push_unless_near(raw, piece.start.position);
    push_unless_near(raw, piece.end.position);
  }
  if (raw.size() < 2) return std::nullopt;
  std::vector<Point2f> points;
  points.reserve(raw.size());
  for (Point2f p : raw) push_unless_near(points, p);
  // The contour closes by itself; a last point on the first would be a zero-length edge.
  if (near(points.back(), points.front())) points.pop_back();
  if (points.size() < 3) return std::nullopt;
  // A sliver whose enclosed area is below kMinimumArea is treated as having no area.
  if (std::fabs(signed_area(points)) < kMinimumArea) return std::nullopt;
  return points;
}

struct ContourNode {
  // parent is the index of the enclosing node, or none at the top level. depth is filled in by
  // compute_depths.
  std::optional<size_t> parent;
  std::optional<size_t> depth;
  std::vector<Point2f> points;
  std::vector<size_t> children;
  // area is the absolute enclosed area, used to order nesting.
  float area = 0.0f;
};

// The nesting depth of every node: parents always have a larger area, so the chain ends; it is
// walked in a loop because contours may nest arbitrarily deep.
void compute_depths(std::vector<ContourNode>& nodes) {
  // chain collects the nodes walked up until one with a known depth, or a root, which gets depth
  // 0. For example, 2 → 1 → 0 gives chain [2, 1], so node 1 gets depth 1 and node 2 gets depth 2.
  std::vector<size_t> chain;
  for (size_t i = 0; i < nodes.size(); ++i) {
    size_t k = i;
    chain.clear();
    while (!nodes[k].depth && nodes[k].parent) {
      chain.push_back(k);
      k = *nodes[k].parent;
    }
    if (!nodes[k].depth) nodes[k].depth = 0;
    size_t depth = *nodes[k].depth;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) nodes[*it].depth = ++depth;
  }
}

void triangulate_polygon(const std::vector<Point2f>& outer,
                         const std::vector<const std::vector<Point2f>*>& holes,
                         std::vector<Triangle>& out) {
  // Fewer than three points cannot enclose an area.
  if (outer.size() <= 2) return;
  size_t total = outer.size();
  for (const auto* hole : holes) total += hole->size();
  std::vector<Point2f> vertices;
  vertices.reserve(total);
  // A negative area means clockwise order, so the outer contour is reversed to make its signed
  // area positive.
  if (signed_area(outer) < 0.0f) {
    vertices.insert(vertices.end(), outer.rbegin(), outer.rend());
  } else {
    vertices.insert(vertices.end(), outer.begin(), outer.end());
  }
  std::vector<uint32_t> hole_starts;
  hole_starts.reserve(holes.size());
  for (const auto* hole : holes) {
    // Each hole start is the index of the hole's first vertex in the combined list.
    hole_starts.push_back(static_cast<uint32_t>(vertices.size()));
    if (signed_area(*hole) >= 0.0f) {
      vertices.insert(vertices.end(), hole->rbegin(), hole->rend());
    } else {
      vertices.insert(vertices.end(), hole->begin(), hole->end());
    }
  }
  std::vector<double> coordinates;
  coordinates.reserve(2 * vertices.size());
  for (Point2f p : vertices) {
    coordinates.push_back(static_cast<double>(p.x));
    coordinates.push_back(static_cast<double>(p.y));
  }
  const std::optional<std::vector<uint32_t>> indices =
      triangulate_with_holes(coordinates, hole_starts);
  // A polygon that cannot be cut contributes no triangles; the other polygons still do.
  if (!indices) return;
  // The k + 2 bound ignores a trailing incomplete triple.
  for (size_t k = 0; k + 2 < indices->size(); k += 3) {
    out.push_back(
        {vertices[(*indices)[k]], vertices[(*indices)[k + 1]], vertices[(*indices)[k + 2]]});
  }
}

}  // namespace

// This is the shoelace sum. For the square (0,0), (1,0), (1,1), (0,1) the terms are 0, 1, 1, 0,
// giving an area of 1. An empty span gives 0 without taking a modulo by zero.
float signed_area(std::span<const Point2f> points) {
  float sum = 0.0f;
  for (size_t i = 0; i < points.size(); ++i) {
    const Point2f p = points[i];
    const Point2f q = points[(i + 1) % points.size()];
    sum += p.x * q.y - p.y * q.x;
  }
  return sum * 0.5f;
}

// A point on an edge counts as inside. Otherwise the result is the parity of edge crossings by a
// ray in the +x direction.
bool contour_contains(std::span<const Point2f> points, Point2f t) {
  bool inside = false;
  const size_t n = points.size();
  for (size_t i = 0; i < n; ++i) {
    const size_t j = i == 0 ? n - 1 : i - 1;
    const float xi = points[i].x;
    const float yi = points[i].y;
    const float xj = points[j].x;
    const float yj = points[j].y;
    // A near-zero cross product means t is collinear with the edge. A non-positive dot product of
    // the vectors to the two ends means t lies between them.
    const float edge_cross = (xj - xi) * (t.y - yi) - (t.x - xi) * (yj - yi);
    const float along = (t.x - xi) * (t.x - xj) + (t.y - yi) * (t.y - yj);
    if (std::fabs(edge_cross) <= kOnEdge && along <= kOnEdge) return true;
    // The y test passes only when yi != yj, so the division never divides by zero.
    if ((yi > t.y) != (yj > t.y) && t.x < xi + (xj - xi) * (t.y - yi) / (yj - yi)) {
      inside = !inside;
    }
  }
  return inside;
}

std::vector<Triangle> tessellate_segments(std::span<const std::vector<LineSegment>> polylines) {
  std::vector<ContourNode> nodes;
  for (const std::vector<LineSegment>& pieces : polylines) {
    if (pieces.empty()) continue;
    std::optional<std::vector<Point2f>> contour = contour_of(pieces);
    if (!contour) continue;
    ContourNode node;
    node.area = std::fabs(signed_area(*contour));
    node.points = std::move(*contour);
    nodes.push_back(std::move(node));
  }

  // Each contour's parent is the smallest larger contour holding its first point.
  for (size_t c = 0; c < nodes.size(); ++c) {
    // Only the first point is tested, so a contour that crosses another is nested by where it
    // begins.
    const Point2f t = nodes[c].points.front();
    float best = std::numeric_limits<float>::max();
    for (size_t k = 0; k < nodes.size(); ++k) {
      // The strictly larger area rule means no two contours can be each other's parent, so every
      // parent chain ends.
      if (k == c || !(nodes[k].area > nodes[c].area) || nodes[k].points.empty()) continue;
      if (contour_contains(nodes[k].points, t) && nodes[k].area < best) {
        nodes[c].parent = k;
        best = nodes[k].area;
      }
    }
  }
  for (size_t c = 0; c < nodes.size(); ++c) {
    if (nodes[c].parent) nodes[*nodes[c].parent].children.push_back(c);
  }
  compute_depths(nodes);

  std::vector<Triangle> out;
  std::vector<const std::vector<Point2f>*> holes;
  for (const ContourNode& node : nodes) {
    // Odd depths are holes. A contour at depth 2, inside a hole, is filled again.
    if (*node.depth % 2 != 0) continue;
    holes.clear();
    // Only direct children become holes; deeper contours are filled on their own turn.
    for (size_t child : node.children) holes.push_back(&nodes[child].points);
    triangulate_polygon(node.points, holes, out);
  }
  return out;
}

}  // namespace zanbrel
