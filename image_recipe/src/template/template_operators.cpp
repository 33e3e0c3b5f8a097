// Arithmetic, comparison, concatenation and filters over template values.
#include "image_recipe/src/template/template_operators.hpp"

#include <fmt/format.h>

#include <cmath>
#include <limits>

#include "kit/src/float_format.hpp"

namespace zanbrel::template_engine {
namespace {

// Shared by every operator that rejects its operand kinds; the message names the operator by its
// template symbol and each operand by its kind name.
std::unexpected<std::string> type_error(BinaryOp op, const TemplateValue& a,
                                        const TemplateValue& b) {
  return std::unexpected(fmt::format("cannot apply '{}' to {} and {}", binary_op_symbol(op),
                                     a.kind_name(), b.kind_name()));
}

// Handles +, -, * and % on two integers. Div never arrives here because apply_binary sends it to
// float_arithmetic. The compiler builtins report wraparound instead of producing it, so an
// overflow becomes a message rather than a wrong number.
ValueOrMessage integer_arithmetic(BinaryOp op, int64_t a, int64_t b) {
  int64_t result = 0;
  bool overflow = false;
  switch (op) {
    case BinaryOp::Add:
      overflow = __builtin_add_overflow(a, b, &result);
      break;
    case BinaryOp::Sub:
      overflow = __builtin_sub_overflow(a, b, &result);
      break;
    case BinaryOp::Mul:
      overflow = __builtin_mul_overflow(a, b, &result);
      break;
    case BinaryOp::Mod:
      // % truncates toward zero as in C++, so the result takes the dividend's sign: -7 % 3 gives
      // -1.
      if (b == 0) return std::unexpected("remainder of a division by zero");
      // INT64_MIN % -1 traps on some machines although the result is 0.
      result = b == -1 ? 0 : a % b;
      break;
    default:
      return std::unexpected("internal: not an integer operator");
  }
  // Mod never sets overflow, because its one overflowing case, a divisor of -1, is answered
  // directly with 0.
  if (overflow) {
    return std::unexpected(fmt::format("integer overflow in {} {} {}", a, binary_op_symbol(op), b));
  }
  return TemplateValue(result);
}

// Used when either side is a float or the operator is Div, so 7 / 2 on two integers gives 3.5.
// Only zero divisors are rejected, and comparing with 0.0 also catches -0.0. Infinities and NaN
// pass through as ordinary IEEE results.
ValueOrMessage float_arithmetic(BinaryOp op, double a, double b) {
  switch (op) {
    case BinaryOp::Add:
      return TemplateValue(a + b);
    case BinaryOp::Sub:
      return TemplateValue(a - b);
    case BinaryOp::Mul:
      return TemplateValue(a * b);
    case BinaryOp::Div:
      if (b == 0.0) return std::unexpected("division by zero");
      return TemplateValue(a / b);
    case BinaryOp::Mod:
      if (b == 0.0) return std::unexpected("remainder of a division by zero");
      // std::fmod keeps the dividend's sign like integer %: fmod(-7.5, 2) is -1.5.
      return TemplateValue(std::fmod(a, b));
    default:
      return std::unexpected("internal: not an arithmetic operator");
  }
}

// Reduces both operands to -1, 0 or 1 and then maps that to the requested operator. Two integers
// compare exactly, because int64 values above 2^53 can round to the same double. A NaN on either
// side makes every ordering false. Strings compare bytewise, and a string against a number is a
// type error.
ValueOrMessage ordering(BinaryOp op, const TemplateValue& a, const TemplateValue& b) {
  int order = 0;
  if (a.is_number() && b.is_number()) {
    double x = a.to_double(), y = b.to_double();
    if (a.is_int() && b.is_int()) {
      order = *a.as_int() < *b.as_int() ? -1 : *a.as_int() > *b.as_int() ? 1 : 0;
    } else if (std::isnan(x) || std::isnan(y)) {
      return TemplateValue(false);
    } else {
      order = x < y ? -1 : x > y ? 1 : 0;
    }
  } else if (a.as_string() && b.as_string()) {
    int c = a.as_string()->compare(*b.as_string());
    order = c < 0 ? -1 : c > 0 ? 1 : 0;
  } else {
    return type_error(op, a, b);
  }
  switch (op) {
    case BinaryOp::Lt:
      return TemplateValue(order < 0);
    case BinaryOp::Gt:
      return TemplateValue(order > 0);
    case BinaryOp::Le:
      return TemplateValue(order <= 0);
    // Only Ge reaches this default, since apply_binary sends just the four ordering operators
    // here.
    default:
      return TemplateValue(order >= 0);
  }
}

}  // namespace

const char* binary_op_symbol(BinaryOp op) {
  switch (op) {
    case BinaryOp::Or:
      return "or";
    case BinaryOp::And:
      return "and";
    case BinaryOp::Eq:
      return "==";
    case BinaryOp::Ne:
      return "!=";
    case BinaryOp::Lt:
      return "<";
    case BinaryOp::Gt:
      return ">";
    case BinaryOp::Le:
      return "<=";
    case BinaryOp::Ge:
      return ">=";
    case BinaryOp::Concat:
      return "~";
    case BinaryOp::Add:
      return "+";
    case BinaryOp::Sub:
      return "-";
    case BinaryOp::Mul:
      return "*";
    case BinaryOp::Div:
      return "/";
    case BinaryOp::Mod:
      return "%";
  }
  return "?";
}

// Eq and Ne accept any pair of kinds and never fail. The ordering, joining and arithmetic cases
// reject kinds they cannot handle.
ValueOrMessage apply_binary(BinaryOp op, const TemplateValue& a, const TemplateValue& b) {
  switch (op) {
    case BinaryOp::Eq:
      return TemplateValue(a == b);
    case BinaryOp::Ne:
      return TemplateValue(!(a == b));
    case BinaryOp::Lt:
    case BinaryOp::Gt:
    case BinaryOp::Le:
    case BinaryOp::Ge:
      return ordering(op, a, b);
    // Both sides are written as text first, so 1 ~ 2.0 gives "12.0". A list, object or None on
    // either side is a type error.
    case BinaryOp::Concat: {
      auto left = value_to_text(a);
      auto right = value_to_text(b);
      if (!left || !right) return type_error(op, a, b);
      return TemplateValue(*left + *right);
    }
    case BinaryOp::Add:
    case BinaryOp::Sub:
    case BinaryOp::Mul:
    case BinaryOp::Div:
    case BinaryOp::Mod:
      if (!a.is_number() || !b.is_number()) return type_error(op, a, b);
      // Integer arithmetic applies only when both sides are integers. 3 + 1.5 converts both to
      // double and gives 4.5.
      if (a.is_int() && b.is_int() && op != BinaryOp::Div) {
        return integer_arithmetic(op, *a.as_int(), *b.as_int());
      }
      return float_arithmetic(op, a.to_double(), b.to_double());
    // And and Or fall through to the error below, because the renderer evaluates them itself so it
    // can short-circuit.
    case BinaryOp::Or:
    case BinaryOp::And:
      break;
  }
  return std::unexpected("internal: logical operators are evaluated by the renderer");
}

// INT64_MIN has no positive counterpart in int64, so negating it is reported. A float simply flips
// its sign.
ValueOrMessage apply_negate(const TemplateValue& value) {
  if (const auto* i = value.as_int()) {
    if (*i == std::numeric_limits<int64_t>::min())
      return std::unexpected("integer overflow in negation");
    return TemplateValue(-*i);
  }
  if (const auto* f = value.as_float()) return TemplateValue(-*f);
  return std::unexpected(fmt::format("cannot negate a {}", value.kind_name()));
}

// Any name other than capitalize fails. Bytes that are not ASCII letters are copied unchanged, so
// "hELLO wORLD" becomes "Hello world".
ValueOrMessage apply_filter(std::string_view filter, const TemplateValue& value) {
  if (filter != "capitalize") return std::unexpected(fmt::format("unknown filter \"{}\"", filter));
  const std::string* text = value.as_string();
  if (!text)
    return std::unexpected(
        fmt::format("filter \"capitalize\" needs a string, got a {}", value.kind_name()));
  std::string result = *text;
  for (size_t i = 0; i < result.size(); ++i) {
    char c = result[i];
    if (i == 0 && c >= 'a' && c <= 'z') result[i] = static_cast<char>(c - 'a' + 'A');
    if (i > 0 && c >= 'A' && c <= 'Z') result[i] = static_cast<char>(c - 'A' + 'a');
  }
  return TemplateValue(std::move(result));
}

// Integers are written by fmt in decimal. A float gets ".0" appended only when format_float's text
// has neither a point nor an 'e', so 2 becomes "2.0". Infinity and NaN are rejected before any
// formatting.
std::expected<std::string, std::string> value_to_text(const TemplateValue& value) {
  if (const auto* s = value.as_string()) return *s;
  if (const auto* i = value.as_int()) return fmt::format("{}", *i);
  if (const auto* b = value.as_bool()) return std::string(*b ? "true" : "false");
  if (const auto* f = value.as_float()) {
    if (!std::isfinite(*f)) return std::unexpected("cannot write a non-finite float");
    std::string text = format_float(*f);
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
  }
  return std::unexpected(fmt::format("cannot write a {} into the output", value.kind_name()));
}

}  // namespace zanbrel::template_engine
