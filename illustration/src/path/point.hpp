// One sample of a drawn path: where it lies and, for stylus input, the pen's state there.
#pragma once

#include <optional>

#include "linalg/src/point.hpp"

namespace zanbrel {

// Points not drawn with a stylus have no pen attributes and time 0.
struct PathPoint {
  std::optional<float> pressure;
  std::optional<float> azimuth_angle;
  std::optional<float> altitude_angle;
  float time = 0.0f;
  Point2f position;

  static PathPoint at(Point2f position) { return PathPoint{{}, {}, {}, 0.0f, position}; }
  static PathPoint stylus(Point2f position, float time, float pressure, float azimuth_angle,
                          float altitude_angle) {
    return PathPoint{pressure, azimuth_angle, altitude_angle, time, position};
  }

  friend bool operator==(const PathPoint&, const PathPoint&) = default;
};

}  // namespace zanbrel
