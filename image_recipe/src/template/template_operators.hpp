// Operators, filters and output text of template values. Failures are plain messages; the
// renderer adds the template and the place.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "image_recipe/src/template/template_ast.hpp"

namespace zanbrel::template_engine {

using ValueOrMessage = std::expected<TemplateValue, std::string>;

// Every operator but "and" and "or", which the renderer short-circuits. Integer arithmetic is
// checked for overflow; "/" always gives a float; "~" joins the text of both sides.
[[nodiscard]] ValueOrMessage apply_binary(BinaryOp op, const TemplateValue& a,
                                          const TemplateValue& b);
[[nodiscard]] ValueOrMessage apply_negate(const TemplateValue& value);
// "capitalize": first character upper case, the rest lower case (ASCII letters only).
[[nodiscard]] ValueOrMessage apply_filter(std::string_view filter, const TemplateValue& value);

// How a value is written into the output: strings as they are, integers in decimal, floats as
// the shortest decimal that reads back exactly and always with a fraction or exponent so that
// WGSL reads them as floats ("2.0"), booleans as "true"/"false". None, lists, objects and
// non-finite floats cannot be written.
[[nodiscard]] std::expected<std::string, std::string> value_to_text(const TemplateValue& value);

const char* binary_op_symbol(BinaryOp op);

}  // namespace zanbrel::template_engine
