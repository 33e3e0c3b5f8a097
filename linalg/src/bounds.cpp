// Bounds operations whose comparison order fixes how unordered and NaN coordinates behave.
#include "linalg/src/bounds.hpp"

#include <algorithm>
#include <array>

#include "linalg/src/transform.hpp"

namespace zanbrel {

namespace {

// Grows `b` so that it holds `p`, replacing a coordinate only by a strictly smaller or larger one.
void grow_by_point(Bounds2f& b, const Point2f& p) {
  // The candidate sits on the side that makes a NaN comparison false. A NaN p.x fails both tests
  // and changes nothing, and a NaN b.min.x also fails `b.min.x > p.x`, so it stays. For example,
  // with min.x = 0, max.x = 1 and p.x = -3, min.x becomes -3 and max.x stays 1.
  if (b.min.x > p.x) b.min.x = p.x;
  if (p.x > b.max.x) b.max.x = p.x;
  if (b.min.y > p.y) b.min.y = p.y;
  if (p.y > b.max.y) b.max.y = p.y;
}

}  // namespace

template <TupleComponent T>
Bounds<T> Bounds<T>::expanding_with_bounds(const Bounds& other) const {
  // The f32 branch grows by all four corners, mixing max.x with min.y and so on, so each x and
  // each y of `other` meets both the min and the max test. The unordered (3,3)-(2,2) thus grows
  // (0,0)-(1,1) to (0,0)-(3,3).
  if constexpr (std::same_as<T, float>) {
    Bounds result = *this;
    grow_by_point(result, {other.max.x, other.min.y});
    grow_by_point(result, {other.min.x, other.min.y});
    grow_by_point(result, {other.min.x, other.max.y});
    grow_by_point(result, {other.max.x, other.max.y});
    return result;
  } else {
    return {{std::min(min.x, other.min.x), std::min(min.y, other.min.y)},
            {std::max(max.x, other.max.x), std::max(max.y, other.max.y)}};
  }
}

// The overlap takes the larger min and the smaller max per axis. Strict < rejects zero area: the
// touching x ranges 0..10 and 10..20 give min.x = max.x = 10, so nothing comes back.
template <TupleComponent T>
std::optional<Bounds<T>> Bounds<T>::intersect(
    const Bounds& other) const requires std::same_as<T, int32_t> {
  const Bounds overlap{{std::max(min.x, other.min.x), std::max(min.y, other.min.y)},
                       {std::min(max.x, other.max.x), std::min(max.y, other.max.y)}};
  if (overlap.min.x < overlap.max.x && overlap.min.y < overlap.max.y) return overlap;
  return std::nullopt;
}

// Only `matrix` is used, through apply. The result starts from the first mapped corner rather than
// an empty box, so a NaN there is kept, while NaN coordinates in later corners never replace
// anything.
template <TupleComponent T>
Bounds<T> Bounds<T>::applying_transform_and_then_axis_aligned(
    const Transform2& transform) const requires std::same_as<T, float> {
  const std::array<Point2f, 4> corners = {
      transform.apply({min.x, min.y}),
      transform.apply({max.x, min.y}),
      transform.apply({min.x, max.y}),
      transform.apply({max.x, max.y}),
  };
  Bounds result{corners[0], corners[0]};
  for (size_t i = 1; i < corners.size(); ++i) grow_by_point(result, corners[i]);
  return result;
}

// Each value is rounded to f32 first and then ordered, so (5,5)-(1,9) gives (1,5)-(5,9).
template <TupleComponent T>
Bounds<T> Bounds<T>::from(const Bounds<int32_t>& b) requires std::same_as<T, float> {
  const float x0 = static_cast<float>(b.min.x);
  const float x1 = static_cast<float>(b.max.x);
  const float y0 = static_cast<float>(b.min.y);
  const float y1 = static_cast<float>(b.max.y);
  return {{std::min(x0, x1), std::min(y0, y1)}, {std::max(x0, x1), std::max(y0, y1)}};
}

// These match the extern declarations in the header, so the members defined here are compiled once
// for each component type.
template struct Bounds<float>;
template struct Bounds<int32_t>;

// With x = 10 and width = -4, x2 = 6, giving min.x = 6 and max.x = 10. If x2 is NaN, both
// ternaries fail their strict test and pick x for min and max alike.
Bounds2fWrapped::Bounds2fWrapped(float x, float y, float width, float height) {
  const float x2 = x + width;
  const float y2 = y + height;
  bounds.min = {x > x2 ? x2 : x, y > y2 ? y2 : y};
  bounds.max = {x2 > x ? x2 : x, y2 > y ? y2 : y};
}

}  // namespace zanbrel
