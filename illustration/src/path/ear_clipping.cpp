#include "illustration/src/path/ear_clipping.hpp"

#include <algorithm>
#include <cmath>

namespace zanbrel {
namespace {

// One corner of the ring being cut. Bridges to holes duplicate corners, so several nodes may
// name the same vertex.
struct Node {
  uint32_t vertex = 0;
  double x = 0.0;
  double y = 0.0;
  uint32_t prev = 0;
  uint32_t next = 0;
};

// Twice the signed area of the triangle o, a, b: positive when it turns counter-clockwise.
double cross(const Node& o, const Node& a, const Node& b) {
  return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

bool same_place(const Node& a, const Node& b) { return a.x == b.x && a.y == b.y; }

// Whether p lies on the segment a-b, given that the three are collinear.
bool within_box(const Node& a, const Node& p, const Node& b) {
  return p.x <= std::max(a.x, b.x) && p.x >= std::min(a.x, b.x) && p.y <= std::max(a.y, b.y) &&
         p.y >= std::min(a.y, b.y);
}

int sign(double v) { return v > 0.0 ? 1 : (v < 0.0 ? -1 : 0); }

// Whether the segments p1-q1 and p2-q2 meet anywhere, touching included.
bool segments_meet(const Node& p1, const Node& q1, const Node& p2, const Node& q2) {
  const int o1 = sign(cross(p1, q1, p2));
  const int o2 = sign(cross(p1, q1, q2));
  const int o3 = sign(cross(p2, q2, p1));
  const int o4 = sign(cross(p2, q2, q1));
  if (o1 != o2 && o3 != o4) return true;
  if (o1 == 0 && within_box(p1, p2, q1)) return true;
  if (o2 == 0 && within_box(p1, q2, q1)) return true;
  if (o3 == 0 && within_box(p2, p1, q2)) return true;
  if (o4 == 0 && within_box(p2, q1, q2)) return true;
  return false;
}

class Ring {
 public:
  explicit Ring(std::span<const double> coordinates) : coordinates_(coordinates) {}

  // A closed ring over vertices [begin, end), oriented counter-clockwise when `outer`, else
  // clockwise, so that the inside of the polygon is always on the left of an edge. The caller
  // hands contours already oriented; the ring keeps their order. Returns its first node.
  uint32_t add_ring(uint32_t begin, uint32_t end) {
    const uint32_t first = static_cast<uint32_t>(nodes_.size());
    for (uint32_t v = begin; v < end; ++v) {
      Node n;
      n.vertex = v;
      n.x = coordinates_[2 * v];
      n.y = coordinates_[2 * v + 1];
      const uint32_t id = static_cast<uint32_t>(nodes_.size());
      n.prev = id == first ? end - begin - 1 + first : id - 1;
      n.next = v + 1 == end ? first : id + 1;
      nodes_.push_back(n);
    }
    return first;
  }

  Node& at(uint32_t i) { return nodes_[i]; }
  const Node& at(uint32_t i) const { return nodes_[i]; }

  void remove(uint32_t i) {
    Node& n = nodes_[i];
    nodes_[n.prev].next = n.next;
    nodes_[n.next].prev = n.prev;
  }

  // Whether the direction from node a to point b points into the polygon at a.
  bool locally_inside(uint32_t a, const Node& b) const {
    const Node& na = at(a);
    const Node& p = at(na.prev);
    const Node& n = at(na.next);
    if (cross(p, na, n) >= 0.0) return cross(na, n, b) >= 0.0 && cross(na, b, p) >= 0.0;
    return cross(na, p, b) <= 0.0 || cross(na, b, n) <= 0.0;
  }

  // Whether the bridge a-b crosses no edge of the ring through `ring_start`.
  bool clear_of_ring(uint32_t ring_start, const Node& a, const Node& b) const {
    uint32_t e = ring_start;
    do {
      const Node& e1 = at(e);
      const Node& e2 = at(e1.next);
      const bool touches_a = same_place(e1, a) || same_place(e2, a);
      const bool touches_b = same_place(e1, b) || same_place(e2, b);
      if (touches_a || touches_b) {
        // An edge from an end of the bridge may only leave it, not run along it.
        for (const Node* other : {&e1, &e2}) {
          if (same_place(*other, a) || same_place(*other, b)) continue;
          if (cross(a, b, *other) == 0.0 && within_box(a, *other, b)) return false;
        }
      } else if (segments_meet(a, b, e1, e2)) {
        return false;
      }
      e = e1.next;
    } while (e != ring_start);
    return true;
  }

  // Joins the hole through `hole` to the ring through `outer` by a bridge from `outer` to
  // `hole` and back: both corners are duplicated so the ring stays one closed loop.
  void split(uint32_t outer, uint32_t hole) {
    const uint32_t outer_copy = copy(outer);
    const uint32_t hole_copy = copy(hole);
    const uint32_t outer_next = at(outer).next;
    const uint32_t hole_prev = at(hole).prev;
    at(outer).next = hole;
    at(hole).prev = outer;
    at(outer_copy).next = outer_next;
    at(outer_next).prev = outer_copy;
    at(hole_copy).next = outer_copy;
    at(outer_copy).prev = hole_copy;
    at(hole_prev).next = hole_copy;
    at(hole_copy).prev = hole_prev;
  }

 private:
  uint32_t copy(uint32_t i) {
    nodes_.push_back(nodes_[i]);
    return static_cast<uint32_t>(nodes_.size() - 1);
  }

  std::span<const double> coordinates_;
  std::vector<Node> nodes_;
};

// Drops corners that repeat the next one or lie on the line through their neighbours; returns a
// node still in the ring, or nothing when fewer than three remain.
std::optional<uint32_t> drop_flat_corners(Ring& ring, uint32_t start) {
  uint32_t p = start;
  uint32_t end = start;
  bool again = false;
  do {
    again = false;
    const Node& n = ring.at(p);
    if (same_place(n, ring.at(n.next)) || cross(ring.at(n.prev), n, ring.at(n.next)) == 0.0) {
      const uint32_t before = n.prev;
      ring.remove(p);
      p = end = before;
      if (ring.at(p).next == ring.at(p).prev) return std::nullopt;
      again = true;
    } else {
      p = n.next;
    }
  } while (again || p != end);
  return p;
}

class Clipper {
 public:
  Clipper(Ring& ring, std::vector<uint32_t>& out) : ring_(ring), out_(out) {}

  bool is_ear(uint32_t ear) const {
    const Node& a = ring_.at(ring_.at(ear).prev);
    const Node& b = ring_.at(ear);
    const Node& c = ring_.at(b.next);
    if (!(cross(a, b, c) > 0.0)) return false;
    const double min_x = std::min({a.x, b.x, c.x});
    const double max_x = std::max({a.x, b.x, c.x});
    const double min_y = std::min({a.y, b.y, c.y});
    const double max_y = std::max({a.y, b.y, c.y});
    for (uint32_t i = c.next; i != b.prev; i = ring_.at(i).next) {
      const Node& p = ring_.at(i);
      if (p.x < min_x || p.x > max_x || p.y < min_y || p.y > max_y) continue;
      if (same_place(p, a) || same_place(p, b) || same_place(p, c)) continue;
      const bool inside = cross(a, b, p) >= 0.0 && cross(b, c, p) >= 0.0 && cross(c, a, p) >= 0.0;
      if (inside && cross(ring_.at(p.prev), p, ring_.at(p.next)) <= 0.0) return false;
    }
    return true;
  }

  void emit(uint32_t a, uint32_t b, uint32_t c) {
    out_.push_back(ring_.at(a).vertex);
    out_.push_back(ring_.at(b).vertex);
    out_.push_back(ring_.at(c).vertex);
  }

  // Cuts two-corner twists (an edge crossing the one after next) into a triangle each.
  uint32_t cure_local_intersections(uint32_t start) {
    uint32_t p = start;
    do {
      const uint32_t a = ring_.at(p).prev;
      const uint32_t b = ring_.at(ring_.at(p).next).next;
      const Node& na = ring_.at(a);
      const Node& nb = ring_.at(b);
      const Node& np = ring_.at(p);
      const Node& nn = ring_.at(np.next);
      if (!same_place(na, nb) && segments_meet(na, np, nn, nb) && ring_.locally_inside(a, nb) &&
          ring_.locally_inside(b, na)) {
        emit(a, p, b);
        const uint32_t following = np.next;
        ring_.remove(p);
        ring_.remove(following);
        p = start = b;
      }
      p = ring_.at(p).next;
    } while (p != start && ring_.at(p).next != ring_.at(p).prev);
    return p;
  }

  // Clips ears until a triangle is left. Each full pass without an ear moves to the next
  // remedy (dropping flat corners, then curing twists); when those are spent the polygon is
  // given up. Every pass either clips a corner or spends a remedy, so the work is bounded.
  bool run(uint32_t start) {
    int stage = 0;
    uint32_t ear = start;
    uint32_t stop = ear;
    while (ring_.at(ear).prev != ring_.at(ear).next) {
      const uint32_t prev = ring_.at(ear).prev;
      const uint32_t next = ring_.at(ear).next;
      if (is_ear(ear)) {
        emit(prev, ear, next);
        ring_.remove(ear);
        ear = ring_.at(next).next;
        stop = ear;
        continue;
      }
      ear = next;
      if (ear != stop) continue;
      ++stage;
      if (stage == 1) {
        const std::optional<uint32_t> kept = drop_flat_corners(ring_, ear);
        if (!kept) return true;
        ear = *kept;
      } else if (stage == 2) {
        ear = cure_local_intersections(ear);
      } else {
        return false;
      }
      stop = ear;
    }
    return true;
  }

 private:
  Ring& ring_;
  std::vector<uint32_t>& out_;
};

// The bridge end on the ring for the hole corner h: the nearest corner that sees h, preferring
// corners to the left of h, through which the hole's leftmost corner always sees the ring.
std::optional<uint32_t> find_bridge(const Ring& ring, uint32_t outer_start, uint32_t hole,
                                    std::span<const uint32_t> other_rings) {
  const Node& h = ring.at(hole);
  std::vector<std::pair<double, uint32_t>> candidates;
  uint32_t i = outer_start;
  do {
    const Node& n = ring.at(i);
    const double dx = n.x - h.x;
    const double dy = n.y - h.y;
    // Corners to the right of h come after all corners to its left.
    const double rank = dx * dx + dy * dy;
    candidates.emplace_back(n.x <= h.x ? rank : rank + 1e300, i);
    i = n.next;
  } while (i != outer_start);
  std::sort(candidates.begin(), candidates.end());
  for (const auto& [rank, v] : candidates) {
    (void)rank;
    const Node& n = ring.at(v);
    if (same_place(n, h)) return v;
    if (!ring.locally_inside(v, h) || !ring.locally_inside(hole, n)) continue;
    if (!ring.clear_of_ring(outer_start, n, h)) continue;
    bool clear = true;
    for (uint32_t other : other_rings) {
      if (!ring.clear_of_ring(other, n, h)) {
        clear = false;
        break;
      }
    }
    if (clear) return v;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::vector<uint32_t>> triangulate_with_holes(std::span<const double> coordinates,
                                                            std::span<const uint32_t> hole_starts) {
  const uint32_t vertex_count = static_cast<uint32_t>(coordinates.size() / 2);
  // Orientation tests and the ordering of bridge candidates mean nothing on NaN or infinity.
  for (double c : coordinates) {
    if (!std::isfinite(c)) return std::nullopt;
  }
  std::vector<uint32_t> out;
  const uint32_t outer_end = hole_starts.empty() ? vertex_count : hole_starts.front();
  if (outer_end < 3) return out;
  Ring ring(coordinates);
  uint32_t outer = ring.add_ring(0, outer_end);

  // Holes by their leftmost corner, left to right, so each bridge finds the ring already
  // holding the holes to its left.
  struct Hole {
    uint32_t start;
    uint32_t leftmost;
  };
  std::vector<Hole> holes;
  for (size_t k = 0; k < hole_starts.size(); ++k) {
    const uint32_t begin = hole_starts[k];
    const uint32_t end = k + 1 < hole_starts.size() ? hole_starts[k + 1] : vertex_count;
    if (end <= begin || end > vertex_count) return std::nullopt;
    if (end - begin < 3) continue;
    const uint32_t first = ring.add_ring(begin, end);
    uint32_t leftmost = first;
    for (uint32_t i = first + 1; i < first + (end - begin); ++i) {
      const Node& n = ring.at(i);
      const Node& best = ring.at(leftmost);
      if (n.x < best.x || (n.x == best.x && n.y < best.y)) leftmost = i;
    }
    holes.push_back({first, leftmost});
  }
  std::stable_sort(holes.begin(), holes.end(), [&](const Hole& a, const Hole& b) {
    return ring.at(a.leftmost).x < ring.at(b.leftmost).x;
  });
  for (size_t k = 0; k < holes.size(); ++k) {
    std::vector<uint32_t> unmerged;
    for (size_t j = k; j < holes.size(); ++j) unmerged.push_back(holes[j].start);
    // The unmerged holes, this one included, may stand in the way of the bridge.
    const std::optional<uint32_t> bridge = find_bridge(ring, outer, holes[k].leftmost, unmerged);
    if (!bridge) return std::nullopt;
    ring.split(*bridge, holes[k].leftmost);
  }

  Clipper clipper(ring, out);
  if (!clipper.run(outer)) return std::nullopt;
  return out;
}

}  // namespace zanbrel
