// Parses one expression from a tag's tokens, stopping at the first token that cannot continue it.
#pragma once

#include "image_recipe/src/template/template_ast.hpp"
#include "image_recipe/src/template/template_token_cursor.hpp"

namespace zanbrel::template_engine {

TemplateResult<ExprPtr> parse_expression(TokenCursor& in);

}  // namespace zanbrel::template_engine
