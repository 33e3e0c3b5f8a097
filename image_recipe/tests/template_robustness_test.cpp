// Random texts made of template fragments, and byte-level mutations of a valid template: each
// either renders or fails with a message that names the template and a place inside its text.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <regex>

#include "image_recipe/tests/template_test_util.hpp"

namespace zanbrel {
namespace {

using testing::error_text;

// Registered as template "lib" beside every generated text. Macro m renders `a`, then calls itself
// through `self::` with b lowered by one while b tests true. Error places reported inside "lib"
// are measured against this text.
constexpr std::string_view kLibrary =
    "{% macro m(a, b=2) %}{{ a }}{% if b %}{{ self::m(a=a, b=b - 1) }}{% endif %}{% endmacro %}";

// Checks one outcome; returns false once a failure was recorded so the loop can stop early.
bool check_outcome(const std::string& text, const Result<std::string>& out) {
  // Any successful render is acceptable; only failures must carry a well-formed message.
  if (out) return true;
  std::string message = error_text(out.error());
  // The message must name template "t" or "lib", then optionally a line and column, then ": " and
  // a non-empty description. Being static, the regex is compiled once across all forty thousand
  // calls.
  static const std::regex kPlace(R"re(^template "(t|lib)"(, line (\d+), column (\d+))?: [^]+)re");
  std::smatch match;
  EXPECT_TRUE(std::regex_match(message, match, kPlace))
      << "text: " << text << "\nerror: " << message;
  // A message with no place passes once its format matched. HasFailure reports any failure in the
  // current test so far, including one from the regex check above.
  if (!match[2].matched) return !::testing::Test::HasFailure();
  size_t line = std::stoul(match[3].str());
  size_t column = std::stoul(match[4].str());
  // Both templates live in one set, so the named template decides which text the place is checked
  // against.
  std::string_view source = match[1].str() == "t" ? std::string_view(text) : kLibrary;
  // The line count is newlines plus one, so a text without a newline has one line. The column
  // bound uses the whole text's length plus one, which admits a column just past the last
  // character.
  size_t lines = 1 + static_cast<size_t>(std::count(source.begin(), source.end(), '\n'));
  EXPECT_GE(line, 1u) << text;
  EXPECT_LE(line, lines) << "text: " << text << "\nerror: " << message;
  EXPECT_GE(column, 1u) << text;
  EXPECT_LE(column, source.size() + 1) << "text: " << text << "\nerror: " << message;
  // Returning false lets the calling loop stop at the first bad outcome instead of logging
  // thousands of failures.
  return !::testing::Test::HasFailure();
}

// Building the set parses both texts, so a parse error returns here and goes through the same
// place check as a render error. Including "lib" lets the import, extends and `l::m` fragments
// resolve.
Result<std::string> build_and_render(const std::string& text, const TemplateContext& context) {
  auto set = TemplateSet::from_sources(std::vector<TemplateSource>{{"t", text}, {"lib", kLibrary}});
  if (!set) return std::unexpected(std::move(set).error());
  return set->render("t", context);
}

// The names match the single-letter pieces: x is a list to loop over, y a non-empty string, o an
// object holding an empty list, and f a float.
TemplateContext random_context() {
  TemplateContext context;
  context.set("x", TemplateList{1, 2, 3});
  context.set("y", "text");
  context.set("o", TemplateObject{{"name", "n"}, {"x", TemplateList{}}});
  context.set("f", 1.5);
  return context;
}

TEST(TemplateRobustness, RandomFragmentsRenderOrFailWithAPlace) {
  const std::string_view pieces[] = {"{{",
                                     "}}",
                                     "{%",
                                     "%}",
                                     "{#",
                                     "#}",
                                     "-",
                                     " ",
                                     "\n",
                                     "if",
                                     "elif",
                                     "else",
                                     "endif",
                                     "for",
                                     "in",
                                     "endfor",
                                     "set",
                                     "=",
                                     "block",
                                     "endblock",
                                     "macro",
                                     "endmacro",
                                     "import \"lib\" as l",
                                     "extends",
                                     "\"lib\"",
                                     "as",
                                     "self",
                                     "l::m",
                                     "::",
                                     "(",
                                     ")",
                                     ",",
                                     ".",
                                     "|",
                                     "capitalize",
                                     "x",
                                     "y",
                                     "o",
                                     "f",
                                     "loop",
                                     "index",
                                     "'s'",
                                     "1",
                                     "2.5",
                                     "+",
                                     "-",
                                     "*",
                                     "/",
                                     "%",
                                     "~",
                                     "==",
                                     "<",
                                     ">=",
                                     "not",
                                     "and",
                                     "or",
                                     "true",
                                     "m",
                                     "a=",
                                     "b=",
                                     "{{ x }}",
                                     "{% for i in x %}",
                                     "{% endfor %}",
                                     "{% if y %}",
                                     "{% endif %}"};
  // A fixed seed yields the same texts on every run, so a failing text can be reproduced.
  std::mt19937 rng(20261214);
  std::uniform_int_distribution<size_t> pick(0, std::size(pieces) - 1);
  std::uniform_int_distribution<int> length(1, 30);
  TemplateContext context = random_context();
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    // One to thirty pieces joined with no separator, so pieces can fuse into new tokens.
    for (int n = length(rng); n > 0; --n) text += pieces[pick(rng)];
    if (!check_outcome(text, build_and_render(text, context))) return;
  }
}

TEST(TemplateRobustness, MutatedTemplatesRenderOrFailWithAPlace) {
  const std::string valid =
      "{% import \"lib\" as l %}\n"
      "{% for i in x -%}\n"
      "  {{ loop.index0 + i * 2 }} {{ l::m(a=y | capitalize) }}\n"
      "  {%- if loop.last and not (o.name == 'n') %}!{% elif f > 1 %}?{% endif %}\n"
      "{% endfor %}{# done #}{% set z = f ~ y %}{{ z }}";
  TemplateContext context = random_context();
  // The unmutated text must render, so later failures come from the edits and not from the text
  // itself.
  ASSERT_TRUE(build_and_render(valid, context));
  std::mt19937 rng(7);
  for (int i = 0; i < 20000; ++i) {
    std::string text = valid;
    // One to four edits. The `empty()` guard keeps `rng() % text.size()` from dividing by zero
    // once erasures have used up the text.
    for (int edits = 1 + static_cast<int>(rng() % 4); edits > 0 && !text.empty(); --edits) {
      size_t at = rng() % text.size();
      switch (rng() % 3) {
        case 0:
          // Removes one to three characters; `erase` clamps the count at the end of the string.
          text.erase(at, 1 + rng() % 3);
          break;
        case 1:
          // Duplicates a character taken from anywhere in the text, which often copies braces, `%`
          // or `#` into a new spot.
          text.insert(at, 1, text[rng() % text.size()]);
          break;
        default:
          // Overwrites one byte with any 7-bit value, control characters and NUL included.
          text[at] = static_cast<char>(rng() % 128);
          break;
      }
    }
    if (!check_outcome(text, build_and_render(text, context))) return;
  }
}

}  // namespace
}  // namespace zanbrel
