// Axis-aligned 2-D bounds in f32 or i32, with their exact comparison and NaN rules.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>

#include "kit/src/hasher.hpp"
#include "linalg/src/point.hpp"
#include "linalg/src/vector.hpp"

namespace zanbrel {

struct Transform2;

// Two corners. Bounds are not forced to be ordered (`max` may lie below `min`); each operation
// says how it treats such values. Every comparison replaces a value only by a strictly smaller
// (or larger) one, so a NaN candidate never replaces a value and a NaN already held stays.
template <TupleComponent T>
struct Bounds {
  Point<T, 2> min;
  Point<T, 2> max;

  // max.x - min.x and max.y - min.y (wrapping for i32).
  constexpr T width() const { return tuple_detail::sub<T>(max.x, min.x); }
  constexpr T height() const { return tuple_detail::sub<T>(max.y, min.y); }

  // min = point, max = point + size (wrapping); never reordered.
  static constexpr Bounds new_from_point_with_size(
      const Point<T, 2>& point, const Vector<T, 2>& size) requires std::same_as<T, int32_t> {
    return {point, point + size};
  }

  // f32: self grown by the four corners of `other` (so an unordered `other` is still covered and
  // NaN corners change nothing). i32: componentwise min of the mins and max of the maxes.
  Bounds expanding_with_bounds(const Bounds& other) const;

  // The overlap, present only when it has positive width and height; touching bounds give none.
  std::optional<Bounds> intersect(const Bounds& other) const requires std::same_as<T, int32_t>;

  // The smallest box holding the four corners mapped through `transform.matrix`.
  Bounds applying_transform_and_then_axis_aligned(
      const Transform2& transform) const requires std::same_as<T, float>;

  // Each coordinate converted to f32 (nearest, ties to even), then each axis ordered.
  static Bounds from(const Bounds<int32_t>& b) requires std::same_as<T, float>;

  // min then max, each hashed as its 2-component tuple.
  void hash(Hasher& h) const {
    min.hash(h);
    max.hash(h);
  }

  friend bool operator==(const Bounds&, const Bounds&) = default;
};

using Bounds2f = Bounds<float>;
using Bounds2i = Bounds<int32_t>;

extern template struct Bounds<float>;
extern template struct Bounds<int32_t>;

// Element type of the f32 bounds lists; adds no data.
struct Bounds2fWrapped {
  Bounds2f bounds;

  constexpr Bounds2fWrapped() = default;
  constexpr explicit Bounds2fWrapped(const Bounds2f& b) : bounds(b) {}
  // The rectangle at (x, y) of the given size, ordered per axis: a negative size measures from the
  // other side, and a NaN end leaves both coordinates of that axis at x (or y).
  Bounds2fWrapped(float x, float y, float width, float height);

  void hash(Hasher& h) const { bounds.hash(h); }
  friend bool operator==(const Bounds2fWrapped&, const Bounds2fWrapped&) = default;
};

// Element type of the i32 bounds lists; adds no data.
struct Bounds2iWrapped {
  Bounds2i bounds;

  constexpr Bounds2iWrapped() = default;
  constexpr explicit Bounds2iWrapped(const Bounds2i& b) : bounds(b) {}

  void hash(Hasher& h) const { bounds.hash(h); }
  friend bool operator==(const Bounds2iWrapped&, const Bounds2iWrapped&) = default;
};

}  // namespace zanbrel
