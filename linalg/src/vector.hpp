// Vectors: displacements, kept a distinct type from points so the graph can tell them apart.
#pragma once

#include <cmath>

#include "linalg/src/tuple.hpp"

namespace zanbrel {

// Same layout and hash bytes as its tuple; arithmetic is componentwise (wrapping for i32).
template <TupleComponent T, size_t N>
struct Vector : Tuple<T, N> {
  using Tuple<T, N>::Tuple;
  constexpr Vector() = default;
  constexpr explicit Vector(const Tuple<T, N>& t) : Tuple<T, N>(t) {}

  constexpr const Tuple<T, N>& tuple() const { return *this; }

  friend constexpr Vector operator+(const Vector& a, const Vector& b) {
    return Vector(a.map2(b, tuple_detail::add<T>));
  }
  friend constexpr Vector operator-(const Vector& a, const Vector& b) {
    return Vector(a.map2(b, tuple_detail::sub<T>));
  }
  friend constexpr Vector operator-(const Vector& a) {
    return Vector(a.map([](T c) { return tuple_detail::sub<T>(T{}, c); }));
  }
  friend constexpr Vector operator*(const Vector& a, T s) {
    return Vector(a.map([s](T c) { return tuple_detail::mul<T>(c, s); }));
  }
  friend constexpr Vector operator*(T s, const Vector& a) { return a * s; }

  // Euclidean length in single precision, sqrt(y*y + x*x) with the y term first.
  float length() const requires(std::same_as<T, float>&& N == 2) {
    return std::sqrt(this->y * this->y + this->x * this->x);
  }

  friend bool operator==(const Vector&, const Vector&) = default;
};

using Vector2i = Vector<int32_t, 2>;
using Vector2f = Vector<float, 2>;
using Vector3f = Vector<float, 3>;
using Vector4f = Vector<float, 4>;

}  // namespace zanbrel
