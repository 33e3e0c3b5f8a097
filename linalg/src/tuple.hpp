// Fixed-size tuples of two to four numbers: the storage under points, vectors and bounds.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "kit/src/hasher.hpp"

namespace zanbrel {

// Only i32 and f32 components exist in the engine.
template <class T>
concept TupleComponent = std::same_as<T, int32_t> || std::same_as<T, float>;

// Only the 2-, 3- and 4-component specializations below are defined, so any other N is an
// incomplete type.
template <TupleComponent T, size_t N>
struct Tuple;

namespace tuple_detail {

// Integer tuples feed their length first; float tuples feed only their components. Cache keys
// of the whole engine depend on these bytes.
template <class T>
void hash_length(Hasher& h, size_t n) {
  // An f32 tuple writes no length, so its bytes are only the components in order.
  if constexpr (std::same_as<T, int32_t>) h.write_usize(n);
}

template <class T>
void hash_component(Hasher& h, T v) {
  // Each component is written with the writer for its own type.
  if constexpr (std::same_as<T, int32_t>) {
    h.write_i32(v);
  } else {
    h.write_f32(v);
  }
}

// Integer arithmetic wraps (two's complement) instead of overflowing into undefined behaviour.
template <class T, class Op>
constexpr T wrapping(T a, T b, Op op) {
  // The arithmetic runs on uint32_t, which is defined modulo 2^32, and the cast back yields the
  // two's-complement value. For example, INT32_MAX + 1 becomes 0x80000000, which is INT32_MIN. f32
  // uses the plain IEEE operation.
  if constexpr (std::same_as<T, int32_t>) {
    return static_cast<int32_t>(op(static_cast<uint32_t>(a), static_cast<uint32_t>(b)));
  } else {
    return op(a, b);
  }
}
template <class T>
constexpr T add(T a, T b) {
  return wrapping(a, b, std::plus<>{});
}
template <class T>
constexpr T sub(T a, T b) {
  return wrapping(a, b, std::minus<>{});
}
template <class T>
constexpr T mul(T a, T b) {
  return wrapping(a, b, std::multiplies<>{});
}

}  // namespace tuple_detail

// Components are value-initialized to zero. map and map2 return a plain Tuple, which is why Point
// and Vector wrap their results again.
template <TupleComponent T>
struct Tuple<T, 2> {
  // This count is the length that integer tuples hash before their components.
  static constexpr size_t size = 2;
  T x{};
  T y{};

  constexpr Tuple() = default;
  constexpr Tuple(T x_, T y_) : x(x_), y(y_) {}

  // f is applied component by component to this tuple and `o`, in x-then-y order.
  template <class F>
  constexpr Tuple map2(const Tuple& o, F f) const {
    return {f(x, o.x), f(y, o.y)};
  }
  template <class F>
  constexpr Tuple map(F f) const {
    return {f(x), f(y)};
  }
  // The order is the length (i32 only), then x, then y. Changing it changes every cache key built
  // on these bytes.
  void hash(Hasher& h) const {
    tuple_detail::hash_length<T>(h, size);
    tuple_detail::hash_component(h, x);
    tuple_detail::hash_component(h, y);
  }
  // Defaulted equality uses the components' ==, so for f32 NaN is never equal and 0.0 equals -0.0.
  friend bool operator==(const Tuple&, const Tuple&) = default;
};

// This is the three-component form, with the same rules as the two-component one plus z.
template <TupleComponent T>
struct Tuple<T, 3> {
  static constexpr size_t size = 3;
  T x{};
  T y{};
  T z{};

  constexpr Tuple() = default;
  constexpr Tuple(T x_, T y_, T z_) : x(x_), y(y_), z(z_) {}

  template <class F>
  constexpr Tuple map2(const Tuple& o, F f) const {
    return {f(x, o.x), f(y, o.y), f(z, o.z)};
  }
  template <class F>
  constexpr Tuple map(F f) const {
    return {f(x), f(y), f(z)};
  }
  // The length is written first (i32 only), then x, y, z.
  void hash(Hasher& h) const {
    tuple_detail::hash_length<T>(h, size);
    tuple_detail::hash_component(h, x);
    tuple_detail::hash_component(h, y);
    tuple_detail::hash_component(h, z);
  }
  friend bool operator==(const Tuple&, const Tuple&) = default;
};

// This is the four-component form, with the same rules plus w.
template <TupleComponent T>
struct Tuple<T, 4> {
  static constexpr size_t size = 4;
  T x{};
  T y{};
  T z{};
  T w{};

  constexpr Tuple() = default;
  constexpr Tuple(T x_, T y_, T z_, T w_) : x(x_), y(y_), z(z_), w(w_) {}

  template <class F>
  constexpr Tuple map2(const Tuple& o, F f) const {
    return {f(x, o.x), f(y, o.y), f(z, o.z), f(w, o.w)};
  }
  template <class F>
  constexpr Tuple map(F f) const {
    return {f(x), f(y), f(z), f(w)};
  }
  // The length is written first (i32 only), then x, y, z, w.
  void hash(Hasher& h) const {
    tuple_detail::hash_length<T>(h, size);
    tuple_detail::hash_component(h, x);
    tuple_detail::hash_component(h, y);
    tuple_detail::hash_component(h, z);
    tuple_detail::hash_component(h, w);
  }
  friend bool operator==(const Tuple&, const Tuple&) = default;
};

using Tuple2i = Tuple<int32_t, 2>;
using Tuple2f = Tuple<float, 2>;
using Tuple3f = Tuple<float, 3>;
using Tuple4f = Tuple<float, 4>;

}  // namespace zanbrel
