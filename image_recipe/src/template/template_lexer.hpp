// Splits template text into literal text and tags, applies whitespace control, and breaks each
// tag's inside into tokens.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "image_recipe/src/template/template_error.hpp"

namespace zanbrel::template_engine {

struct SourcePos {
  size_t line = 1;
  size_t column = 1;
};

enum class TokenKind { Name, String, Integer, Float, Symbol, End };

struct Token {
  TokenKind kind = TokenKind::End;
  std::string text;  // the name, the symbol, or a string literal's unescaped value
  int64_t integer = 0;
  double number = 0.0;
  SourcePos pos;
};

enum class SegmentKind { Text, Expression, Statement };

struct Segment {
  SegmentKind kind = SegmentKind::Text;
  std::string text;           // Text only, after whitespace control
  std::vector<Token> tokens;  // tags only; always ends with an End token
  SourcePos pos;
};

// Comments are dropped; "-" next to a tag's delimiter trims all whitespace on that side.
TemplateResult<std::vector<Segment>> lex_template(std::string_view name, std::string_view source);

}  // namespace zanbrel::template_engine
