// Points: positions, and how they combine with vectors.
#pragma once

#include "linalg/src/tuple.hpp"
#include "linalg/src/vector.hpp"

namespace zanbrel {

// Same layout and hash bytes as its tuple. Point - point is a vector; point +/- vector a point.
template <TupleComponent T, size_t N>
struct Point : Tuple<T, N> {
  using Tuple<T, N>::Tuple;
  constexpr Point() = default;
  constexpr explicit Point(const Tuple<T, N>& t) : Tuple<T, N>(t) {}

  constexpr const Tuple<T, N>& tuple() const { return *this; }

  friend constexpr Vector<T, N> operator-(const Point& a, const Point& b) {
    return Vector<T, N>(a.map2(b, tuple_detail::sub<T>));
  }
  friend constexpr Point operator+(const Point& a, const Vector<T, N>& v) {
    return Point(a.map2(v, tuple_detail::add<T>));
  }
  friend constexpr Point operator-(const Point& a, const Vector<T, N>& v) {
    return Point(a.map2(v, tuple_detail::sub<T>));
  }

  friend bool operator==(const Point&, const Point&) = default;
};

using Point2i = Point<int32_t, 2>;
using Point2f = Point<float, 2>;
using Point3f = Point<float, 3>;

}  // namespace zanbrel
