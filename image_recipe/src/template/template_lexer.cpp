// Template text to segments and tag tokens. Every scan is bounded by the text's end, and an
// unclosed tag, comment or string is reported at the place where it opens.
#include "image_recipe/src/template/template_lexer.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

namespace zanbrel::template_engine {
namespace {

// Only space, tab, newline and carriage return count, both between tokens and for whitespace
// control.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
// ASCII letters and underscore only; digits may follow but not start a name, so "2x" lexes as
// Integer 2 then Name x.
bool is_name_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_name_char(char c) { return is_name_start(c) || is_digit(c); }

class Lexer {
 public:
  Lexer(std::string_view name, std::string_view source) : name_(name), src_(source) {
    line_starts_.push_back(0);
    for (size_t i = 0; i < src_.size(); ++i) {
      if (src_[i] == '\n') line_starts_.push_back(i + 1);
    }
  }

  // Alternates text and tags; the text before each tag is added even when empty, so every tag has
  // a text neighbour on its left.
  TemplateResult<std::vector<Segment>> run() {
    size_t i = 0;
    while (i < src_.size()) {
      size_t open = find_tag_open(i);
      add_text(src_.substr(i, open - i), pos_of(i));
      if (open == src_.size()) break;
      i = ZB_TRY(read_tag(open));
    }
    return finish();
  }

 private:
  struct Raw {
    Segment segment;
    bool comment = false;
    bool trim_left = false;
    bool trim_right = false;
  };

  SourcePos pos_of(size_t offset) const {
    auto it = std::upper_bound(line_starts_.begin(), line_starts_.end(), offset);
    size_t line = static_cast<size_t>(it - line_starts_.begin());
    return SourcePos{line, offset - line_starts_[line - 1] + 1};
  }

  std::unexpected<TemplateError> error_at(size_t offset, std::string message) const {
    SourcePos p = pos_of(offset);
    return std::unexpected(TemplateError{std::string(name_), p.line, p.column, std::move(message)});
  }

  // Returns the source size when no "{{", "{%" or "{#" remains; a lone "{", or one in the last
  // position, stays text.
  size_t find_tag_open(size_t from) const {
    for (size_t j = from; j + 1 < src_.size(); ++j) {
      if (src_[j] == '{' && (src_[j + 1] == '{' || src_[j + 1] == '%' || src_[j + 1] == '#')) {
        return j;
      }
    }
    return src_.size();
  }

  void add_text(std::string_view text, SourcePos pos) {
    Raw raw;
    raw.segment.kind = SegmentKind::Text;
    raw.segment.text = std::string(text);
    raw.segment.pos = pos;
    raws_.push_back(std::move(raw));
  }

  // Reads the tag opening at `open`; returns the offset just after it.
  TemplateResult<size_t> read_tag(size_t open) {
    Raw raw;
    raw.segment.pos = pos_of(open);
    // The second character picks the tag kind; a "-" right after it asks to trim whitespace before
    // the tag.
    char kind = src_[open + 1];
    size_t k = open + 2;
    if (k < src_.size() && src_[k] == '-') {
      raw.trim_left = true;
      ++k;
    }
    // Comments end at the first "#}", with no nesting and no tokens; a "-" just before it trims
    // after.
    if (kind == '#') {
      size_t end = src_.find("#}", k);
      if (end == std::string_view::npos) return error_at(open, "comment is never closed");
      raw.comment = true;
      raw.trim_right = end > k && src_[end - 1] == '-';
      raws_.push_back(std::move(raw));
      return end + 2;
    }
    raw.segment.kind = kind == '{' ? SegmentKind::Expression : SegmentKind::Statement;
    char closer = kind == '{' ? '}' : '%';
    while (true) {
      while (k < src_.size() && is_space(src_[k])) ++k;
      if (k >= src_.size()) {
        return error_at(open, fmt::format("tag is never closed with \"{}}}\"", closer));
      }
      // "-}}" is tested before "}}", so a minus right before the closer is always whitespace
      // control, never a token.
      if (src_.substr(k, 3) == fmt::format("-{}}}", closer)) {
        raw.trim_right = true;
        k += 3;
        break;
      }
      if (src_.substr(k, 2) == fmt::format("{}}}", closer)) {
        k += 2;
        break;
      }
      // Anything else must be a token; read_token errors on characters no token starts with.
      Token token = ZB_TRY(read_token(k));
      raw.segment.tokens.push_back(std::move(token));
    }
    Token end;
    end.kind = TokenKind::End;
    // The End token points at the closer, so "expected ..." errors land where the tag stops.
    end.pos = pos_of(k - 2);
    raw.segment.tokens.push_back(std::move(end));
    raws_.push_back(std::move(raw));
    return k;
  }

  // Reads one token starting at `k` (not whitespace, not the tag's end) and advances `k`.
  TemplateResult<Token> read_token(size_t& k) {
    Token token;
    token.pos = pos_of(k);
    char c = src_[k];
    if (is_name_start(c)) {
      size_t start = k;
      while (k < src_.size() && is_name_char(src_[k])) ++k;
      token.kind = TokenKind::Name;
      token.text = std::string(src_.substr(start, k - start));
      return token;
    }
    // Numbers carry no sign: "-3" lexes as the Symbol "-" then Integer 3, and the parser builds
    // Negate.
    if (is_digit(c)) return read_number(k, std::move(token));
    if (c == '"' || c == '\'') return read_string(k, std::move(token));
    // Two-character symbols are tried first, so "==" is one token rather than two "=".
    static constexpr std::string_view kTwoChar[] = {"==", "!=", "<=", ">=", "::"};
    for (std::string_view symbol : kTwoChar) {
      if (src_.substr(k, 2) == symbol) {
        token.kind = TokenKind::Symbol;
        token.text = std::string(symbol);
        k += 2;
        return token;
      }
    }
    if (std::string_view("+-*/%~(),.|=<>").find(c) != std::string_view::npos) {
      token.kind = TokenKind::Symbol;
      token.text = std::string(1, c);
      ++k;
      return token;
    }
    return error_at(k, fmt::format("unexpected character '{}' in tag", c));
  }

  TemplateResult<Token> read_number(size_t& k, Token token) {
    size_t start = k;
    while (k < src_.size() && is_digit(src_[k])) ++k;
    bool is_float = false;
    // A "." becomes part of a Float only with a digit after it: "1.5" is a Float, while "1.x" is
    // Integer 1, ".", Name x.
    if (k + 1 < src_.size() && src_[k] == '.' && is_digit(src_[k + 1])) {
      is_float = true;
      ++k;
      while (k < src_.size() && is_digit(src_[k])) ++k;
    }
    std::string_view text = src_.substr(start, k - start);
    if (is_float) {
      token.kind = TokenKind::Float;
      auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), token.number);
      // from_chars reports values too large for the token's field as out of range, e.g. an integer
      // with far more digits than it can hold.
      if (ec != std::errc() || end != text.data() + text.size()) {
        return error_at(start, fmt::format("number {} is out of range", text));
      }
    } else {
      token.kind = TokenKind::Integer;
      auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), token.integer);
      if (ec != std::errc() || end != text.data() + text.size()) {
        return error_at(start, fmt::format("integer {} is out of range", text));
      }
    }
    token.text = std::string(text);
    return token;
  }

  TemplateResult<Token> read_string(size_t& k, Token token) {
    size_t open = k;
    char quote = src_[k++];
    token.kind = TokenKind::String;
    while (k < src_.size() && src_[k] != quote) {
      char c = src_[k++];
      if (c == '\\' && k < src_.size()) {
        char e = src_[k++];
        c = e == 'n' ? '\n' : e == 't' ? '\t' : e;
      }
      token.text.push_back(c);
    }
    if (k >= src_.size()) return error_at(open, "string is never closed");
    ++k;
    return token;
  }

  // Applies whitespace control, then drops comments and empty texts.
  std::vector<Segment> finish() {
    for (size_t i = 0; i < raws_.size(); ++i) {
      const Raw& tag = raws_[i];
      // Plain texts are skipped; comments keep their trim flags, so {#- ... -#} trims like a tag.
      if (tag.segment.kind == SegmentKind::Text && !tag.comment) continue;
      // Only the immediate neighbour is trimmed; between two adjacent tags that neighbour is the
      // empty text, so "a  {{x}}{{- y}}" keeps the spaces after a.
      if (tag.trim_left && i > 0 && is_text(raws_[i - 1])) {
        std::string& text = raws_[i - 1].segment.text;
        while (!text.empty() && is_space(text.back())) text.pop_back();
      }
      if (tag.trim_right && i + 1 < raws_.size() && is_text(raws_[i + 1])) {
        std::string& text = raws_[i + 1].segment.text;
        size_t n = 0;
        while (n < text.size() && is_space(text[n])) ++n;
        text.erase(0, n);
      }
    }
    // Texts emptied by trimming are dropped along with comments, so the result never holds an
    // empty text segment.
    std::vector<Segment> out;
    for (Raw& raw : raws_) {
      if (raw.comment || (is_text(raw) && raw.segment.text.empty())) continue;
      out.push_back(std::move(raw.segment));
    }
    return out;
  }

  static bool is_text(const Raw& raw) {
    return !raw.comment && raw.segment.kind == SegmentKind::Text;
  }

  // Views only: the name and source must outlive the lexer; error_at copies the name into the
  // error.
  std::string_view name_;
  std::string_view src_;
  std::vector<size_t> line_starts_;
  std::vector<Raw> raws_;
};

}  // namespace

TemplateResult<std::vector<Segment>> lex_template(std::string_view name, std::string_view source) {
  return Lexer(name, source).run();
}

}  // namespace zanbrel::template_engine
