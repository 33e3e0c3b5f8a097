// Parses one template's text into its tree, checking the tag structure but not the references
// to other templates (those are resolved when the whole set is known).
#pragma once

#include <memory>
#include <string_view>

#include "image_recipe/src/template/template_ast.hpp"

namespace zanbrel::template_engine {

// Deepest nesting of statements, or of parentheses and unary operators in one expression.
inline constexpr int kTemplateMaxNesting = 64;

TemplateResult<std::shared_ptr<const ParsedTemplate>> parse_template(std::string_view name,
                                                                     std::string_view source);

}  // namespace zanbrel::template_engine
