// A read position in the tokens of one tag, with the checks both parsers share; every error
// it makes names the template and the token's place.
#pragma once

#include <fmt/format.h>

#include <string>
#include <string_view>
#include <vector>

#include "image_recipe/src/template/template_lexer.hpp"

namespace zanbrel::template_engine {

// The cursor holds only a pointer to the vector given to enter(); that vector must outlive the
// reading, and tok() needs enter() to have been called first.
class TokenCursor {
 public:
  explicit TokenCursor(std::string_view template_name) : name_(template_name) {}

  // Starts reading a tag's tokens, which always end with an End token.
  void enter(const std::vector<Token>& tokens) {
    // Resets the position, so one cursor can be reused for tag after tag.
    tokens_ = &tokens;
    tok_ = 0;
  }

  std::unexpected<TemplateError> error_at(SourcePos pos, std::string message) const {
    return std::unexpected(
        TemplateError{std::string(name_), pos.line, pos.column, std::move(message)});
  }

  const Token& tok() const { return (*tokens_)[tok_]; }
  bool at_symbol(std::string_view s) const {
    return tok().kind == TokenKind::Symbol && tok().text == s;
  }
  bool at_name(std::string_view s) const {
    return tok().kind == TokenKind::Name && tok().text == s;
  }
  // Because each tag ends with End, stopping there keeps tok() in bounds however often advance is
  // called.
  void advance() {
    if (tok().kind != TokenKind::End) ++tok_;
  }

  // Example: expect_symbol(")") on the name foo gives "expected ')', found 'foo'"; a string token
  // is shown in double quotes.
  std::unexpected<TemplateError> unexpected_token(std::string_view wanted) const {
    std::string found = tok().kind == TokenKind::End      ? std::string("end of tag")
                        : tok().kind == TokenKind::String ? fmt::format("\"{}\"", tok().text)
                                                          : fmt::format("'{}'", tok().text);
    return error_at(tok().pos, fmt::format("expected {}, found {}", wanted, found));
  }

  // The expect_ methods advance only on success; on failure the position stays on the offending
  // token.
  TemplateResult<std::string> expect_name(std::string_view what) {
    if (tok().kind != TokenKind::Name) return unexpected_token(what);
    std::string text = tok().text;
    advance();
    return text;
  }
  TemplateResult<std::string> expect_string(std::string_view what) {
    if (tok().kind != TokenKind::String) return unexpected_token(what);
    std::string text = tok().text;
    advance();
    return text;
  }
  TemplateResult<void> expect_symbol(std::string_view s) {
    if (!at_symbol(s)) return unexpected_token(fmt::format("'{}'", s));
    advance();
    return {};
  }
  // The End token is never consumed, so calling this again reports the same result.
  TemplateResult<void> expect_end() {
    if (tok().kind != TokenKind::End) return unexpected_token("end of tag");
    return {};
  }

 private:
  // A view: the template name's storage must outlive the cursor.
  std::string_view name_;
  const std::vector<Token>* tokens_ = nullptr;
  size_t tok_ = 0;
};

}  // namespace zanbrel::template_engine
