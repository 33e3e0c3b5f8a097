// The straight path segment.
#include "curve/src/line.hpp"

#include "curve/src/segment_geometry.hpp"

namespace zanbrel {

std::vector<RasterizableCurvePoint> Line::rasterize(float) const {
  return {{start, 0.0f}, {end, 1.0f}};
}

// The chord is exact for a straight segment: from (0, 0) to (3, 4) it gives 5, as the type's test
// checks.
float Line::approximate_length() const { return segment_geometry::distance(start, end); }

void Line::hash(Hasher& h) const {
  start.hash(h);
  end.hash(h);
}

}  // namespace zanbrel
