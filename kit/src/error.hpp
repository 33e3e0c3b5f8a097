// The one error type of the engine: a closed set of variants, each with a fixed user-facing text.
// Every fallible operation returns Result<T>, a std::expected<T, Error> that must be used.
// This header does not list the variants, so code that only passes errors along does not
// rebuild when one is added: the structs are in kit/src/generated/error_variants.hpp, generated
// from kit/errors/errors.txt, and only code that makes or inspects a variant includes them.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <system_error>
#include <type_traits>
#include <utility>

namespace zanbrel {

// Position of a variant struct (errors::NodeNotFound, ...) in the declared order; each generated
// struct carries its own as kPosition.
template <class V>
inline constexpr size_t kErrorPosition = std::remove_cvref_t<V>::kPosition;

template <class V>
concept ErrorVariant = requires {
  { std::remove_cvref_t<V>::kPosition } -> std::convertible_to<size_t>;
};

// The error value. Only the declared position and a heap copy of the variant's fields are
// kept, so that code which merely passes errors along stays cheap to compile.
class Error {
 public:
  template <ErrorVariant V>
  Error(V&& v)
      : position_(kErrorPosition<std::remove_cvref_t<V>>),
        payload_(new std::remove_cvref_t<V>(std::forward<V>(v)), &destroy<std::remove_cvref_t<V>>) {
  }

  Error(Error&&) noexcept = default;
  Error& operator=(Error&&) noexcept = default;
  Error(const Error&) = delete;
  Error& operator=(const Error&) = delete;

  // Converts an operating-system I/O failure into IoFailed with the system's own text,
  // e.g. "No such file or directory (os error 2)".
  static Error from_io(std::error_code code);
  static Error from_errno(int errno_value);

  // Declared position of the variant, 0 to kErrorVariantCount - 1.
  size_t position() const { return position_; }
  const char* name() const;
  template <ErrorVariant V>
  bool is() const {
    return position_ == kErrorPosition<V>;
  }
  template <ErrorVariant V>
  const V* get_if() const {
    return is<V>() ? static_cast<const V*>(payload_.get()) : nullptr;
  }

  // The display text the user sees.
  std::string message() const;
  // Developer form, used only in messages of fatal stops.
  std::string debug() const;

  // An explicit copy, for the few places (cached failures, fan-out) that need one.
  Error clone() const;

 private:
  template <class V>
  static void destroy(void* p) {
    delete static_cast<V*>(p);
  }
  size_t position_;
  std::unique_ptr<void, void (*)(void*)> payload_;
};

// The outcome of every fallible operation: std::expected<T, Error> that cannot be dropped
// unnoticed. Discarding one is a compile error under -Werror; where ignoring a failure is
// really right, say so with `(void)` and a comment.
template <class T>
class [[nodiscard]] Result : public std::expected<T, Error> {
 public:
  using Base = std::expected<T, Error>;
  using Base::Base;
  Result() = default;
  Result(Base&& base) : Base(std::move(base)) {}
};

// `return fail(errors::IndexOutOfBounds{});`
template <ErrorVariant V>
std::unexpected<Error> fail(V&& v) {
  return std::unexpected<Error>(Error(std::forward<V>(v)));
}

// What ZB_TRY propagates: by default the error itself, unchanged. A layer whose failures become
// an Error (the GPU layer) adds an overload beside its conversion, so ZB_TRY takes its results.
template <class E>
E&& propagated_error(E&& error) {
  return std::forward<E>(error);
}

// Shorthand for the common InternalUnexpected and InvalidInput failures, usable without the
// variant structs.
std::unexpected<Error> internal_error(std::string description);
std::unexpected<Error> invalid_input(std::string description);

}  // namespace zanbrel

// Propagates the error of a Result-returning expression, else yields its value:
//   auto x = ZB_TRY(parse(bytes));
// Results of other layers work too where their error has a propagated_error overload in view
// (kit/src/gpu_error.hpp for the GPU layer).
#define ZB_TRY(expr)                                                                          \
  ({                                                                                          \
    auto&& zb_try_result_ = (expr);                                                           \
    if (!zb_try_result_)                                                                      \
      return std::unexpected(::zanbrel::propagated_error(std::move(zb_try_result_).error())); \
    std::move(zb_try_result_).value();                                                        \
  })
// The same for Result<void>.
#define ZB_TRY_VOID(expr)                                                                     \
  do {                                                                                        \
    auto&& zb_try_result_ = (expr);                                                           \
    if (!zb_try_result_)                                                                      \
      return std::unexpected(::zanbrel::propagated_error(std::move(zb_try_result_).error())); \
  } while (0)
