// Constructors, composition and queries of the 2-D and 3-D transforms.
#include "linalg/src/transform.hpp"

#include <cmath>

namespace zanbrel {

Transform2 Transform2::rotation(float angle) {
  float s = 0.0f;
  float c = 0.0f;
  ::sincosf(angle, &s, &c);
  // -s is a sign flip, exact, so matrix and inverse are built from the same two numbers.
  return {SquareMatrix3{{c, -s, 0.0f, s, c, 0.0f, 0.0f, 0.0f, 1.0f}},
          SquareMatrix3{{c, s, 0.0f, -s, c, 0.0f, 0.0f, 0.0f, 1.0f}}};
}

Transform2 Transform2::scale(float sx, float sy) {
  return {SquareMatrix3{{sx, 0.0f, 0.0f, 0.0f, sy, 0.0f, 0.0f, 0.0f, 1.0f}},
          SquareMatrix3{{1.0f / sx, 0.0f, 0.0f, 0.0f, 1.0f / sy, 0.0f, 0.0f, 0.0f, 1.0f}}};
}

Transform2 Transform2::translation(float tx, float ty) {
  return {SquareMatrix3{{1.0f, 0.0f, tx, 0.0f, 1.0f, ty, 0.0f, 0.0f, 1.0f}},
          SquareMatrix3{{1.0f, 0.0f, -tx, 0.0f, 1.0f, -ty, 0.0f, 0.0f, 1.0f}}};
}

bool Transform2::is_identity() const {
  const SquareMatrix3 id = SquareMatrix3::identity();
  return matrix == id && inverse == id;
}

float Transform2::max_scale_component() const {
  const auto& m = matrix;
  const float sx = std::sqrt(m(1, 0) * m(1, 0) + m(0, 0) * m(0, 0));
  const float sy = std::sqrt(m(1, 1) * m(1, 1) + m(0, 1) * m(0, 1));
  // fmax returns the non-NaN argument when exactly one is NaN.
  return std::fmax(sx, sy);
}

Point2f Transform2::apply(const Point2f& p) const {
  const auto& m = matrix;
  const float x = (m(0, 0) * p.x + m(0, 1) * p.y) + m(0, 2);
  const float y = (m(1, 0) * p.x + m(1, 1) * p.y) + m(1, 2);
  const float w = (m(2, 0) * p.x + m(2, 1) * p.y) + m(2, 2);
  if (w == 1.0f) return {x, y};
  return {x / w, y / w};
}

Transform2 mul(const Transform2& a, const Transform2& b) {
  return {a.matrix * b.matrix, b.inverse * a.inverse};
}

Transform3 mul(const Transform3& a, const Transform3& b) {
  return {a.matrix * b.matrix, b.inverse * a.inverse};
}

}  // namespace zanbrel
