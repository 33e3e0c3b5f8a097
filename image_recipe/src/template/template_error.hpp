// The template engine's own error: which template, where in it, and what went wrong.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <utility>

#include "kit/src/error.hpp"

namespace zanbrel {

struct TemplateError {
  std::string template_name;
  size_t line = 0;  // 1-based; 0 when the error has no place in a template's text
  size_t column = 0;
  std::string message;

  // "template "a.wgsl", line 3, column 7: undefined variable "x"".
  std::string describe() const;
  // The engine's detail must reach the developer, so it travels as InternalUnexpected with the
  // described text. Shader builders that need the plain TemplateFailed map it themselves.
  Error to_error() const;
};

// The outcome of a template-engine step; like the engine's Result, it cannot be dropped unnoticed.
template <class T>
class [[nodiscard]] TemplateResult : public std::expected<T, TemplateError> {
 public:
  using Base = std::expected<T, TemplateError>;
  using Base::Base;
  TemplateResult() = default;
  TemplateResult(Base&& base) : Base(std::move(base)) {}
};

}  // namespace zanbrel
