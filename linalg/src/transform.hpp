// 2-D and 3-D homogeneous transforms that carry their inverse along, so nothing inverts
// numerically.
#pragma once

#include "kit/src/hasher.hpp"
#include "linalg/src/point.hpp"
#include "linalg/src/square_matrix.hpp"

namespace zanbrel {

// Maps a point (x, y) as the column (x, y, 1). Invariant: `inverse` is the inverse of `matrix`;
// every constructor sets both and the product keeps it.
struct Transform2 {
  SquareMatrix3 matrix = SquareMatrix3::identity();
  SquareMatrix3 inverse = SquareMatrix3::identity();

  // The identity.
  static Transform2 identity() { return {}; }
  // Turns +x towards +y by `angle` radians; sine and cosine come from one sincosf call.
  static Transform2 rotation(float angle);
  // Scale by (sx, sy); the stored inverse holds 1/sx and 1/sy (infinite for a zero factor).
  static Transform2 scale(float sx, float sy);
  // Translation by (tx, ty); the stored inverse translates by (-tx, -ty).
  static Transform2 translation(float tx, float ty);

  // Exactly the identity in both matrices (IEEE equality, no tolerance; NaN is never identity).
  bool is_identity() const;
  // The larger of the lengths of the first two columns of `matrix`; a NaN one yields the other.
  float max_scale_component() const;
  // Maps a point through `matrix`, dividing by w only when w is not exactly 1.
  Point2f apply(const Point2f& p) const;
  // The same transform run backwards: matrix and stored inverse exchanged.
  Transform2 inverted() const { return {inverse, matrix}; }

  // Only the matrix takes part; transforms with equal matrices hash alike.
  void hash(Hasher& h) const { matrix.hash(h); }

  friend bool operator==(const Transform2&, const Transform2&) = default;
};

// a * b applies b first, then a: matrix a.matrix * b.matrix, inverse b.inverse * a.inverse.
Transform2 mul(const Transform2& a, const Transform2& b);
inline Transform2 operator*(const Transform2& a, const Transform2& b) { return mul(a, b); }

// The 4x4 counterpart, used for vertex transforms.
struct Transform3 {
  SquareMatrix4 matrix = SquareMatrix4::identity();
  SquareMatrix4 inverse = SquareMatrix4::identity();

  static Transform3 identity() { return {}; }

  friend bool operator==(const Transform3&, const Transform3&) = default;
};

Transform3 mul(const Transform3& a, const Transform3& b);
inline Transform3 operator*(const Transform3& a, const Transform3& b) { return mul(a, b); }

}  // namespace zanbrel
