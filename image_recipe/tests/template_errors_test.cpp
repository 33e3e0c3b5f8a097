// Errors of the template engine: parse errors with their place, render errors naming template and
// line, sets that fail as a whole, and the limits that stop runaway templates.
#include <gtest/gtest.h>

#include <limits>

#include "image_recipe/tests/template_test_util.hpp"
#include "kit/src/generated/error_variants.hpp"
#include "test_support/cpu/repeated_text.hpp"

namespace zanbrel {
namespace {

using test::repeated;
using testing::error_text;
using testing::render_in;
using testing::render_text;

// `message` is matched as a substring, so a case may give only the tail of the full error text.
struct ErrorCase {
  std::string text;
  const char* message;  // must appear in the error text
};

// Each text must fail to render, the failure must be the InternalUnexpected variant, and its text
// must contain the case's message.
void expect_errors(std::span<const ErrorCase> cases, const TemplateContext& context) {
  for (const ErrorCase& c : cases) {
    auto out = render_text(c.text, context);
    // ASSERT_FALSE succeeds only for an error, so *out is streamed only when a value exists and
    // shows what the text wrongly rendered to.
    ASSERT_FALSE(out) << c.text << " rendered as " << *out;
    EXPECT_TRUE(out.error().is<errors::InternalUnexpected>()) << c.text;
    EXPECT_NE(error_text(out.error()).find(c.message), std::string::npos)
        << c.text << " gave " << error_text(out.error());
  }
}

// Line and column count from 1 and point at the offending token. For example, in "{% if x }}"
// column 9 is the first '}', and in "{{ 1 + }}" column 8 is where the missing value should start.
// Five ways of nesting 100 levels (parentheses, "not", ifs, a chain of additions, member reads)
// each exceed the limit of 64. The twenty-digit integer is larger than the int64 maximum of
// 9223372036854775807.
TEST(TemplateErrors, ParseErrorsGiveLineAndColumn) {
  const ErrorCase cases[] = {
      {"ok\n  {{ name ", "template \"t\", line 2, column 3: tag is never closed with \"}}\""},
      {"{% if x", "line 1, column 1: tag is never closed with \"%}\""},
      {"{% if x }}", "line 1, column 9: unexpected character '}' in tag"},
      {"a\n  {% if x %}b", "line 2, column 3: \"if\" is never closed with \"{% endif %}\""},
      {"{% for x in y %}{% endif %}", "line 1, column 17: unexpected statement \"endif\""},
      {"{% if x %}{% else %}{% elif y %}{% endif %}", "unexpected statement \"elif\""},
      {"{{ 1 + }}", "line 1, column 8: expected a value, found end of tag"},
      {"{{ a b }}", "line 1, column 6: expected end of tag, found 'b'"},
      {"{{ x | upper }}", "line 1, column 6: unknown filter \"upper\""},
      {"{% block a %}{% endblock b %}",
       "line 1, column 26: closing tag names \"b\", expected \"a\""},
      {"{% block a %}{% endblock %}{% block a %}{% endblock %}", "block \"a\" is defined twice"},
      {"x\n{# never", "line 2, column 1: comment is never closed"},
      {"{{ 'abc }}", "line 1, column 4: string is never closed"},
      {"{{ 99999999999999999999 }}", "integer 99999999999999999999 is out of range"},
      {"{{ a $ b }}", "line 1, column 6: unexpected character '$' in tag"},
      {"{% if x %}{% macro m() %}{% endmacro %}{% endif %}",
       "\"macro\" is only allowed at the top level"},
      {"{% macro m() %}{% block b %}{% endblock %}{% endmacro %}",
       "a block cannot be defined inside a macro"},
      {"{% macro m(a, a) %}{% endmacro %}", "parameter \"a\" is listed twice"},
      {"{% macro m() %}{% endmacro %}{% macro m() %}{% endmacro %}",
       "macro \"m\" is defined twice"},
      {"{% for x in y %}{% endfor x %}", "line 1, column 27: expected end of tag, found 'x'"},
      {"{% macro m() %}{% endmacro n %}", "closing tag names \"n\", expected \"m\""},
      {"{% extends 'a' %}{% extends 'b' %}", "a template can extend only one other template"},
      {"{{ self::m(1) }}", "expected a named argument (name=value), found '1'"},
      {"{{ self::m(a=1, a=2) }}", "argument \"a\" is given twice"},
      {"{% import 'x' as self %}", "import prefix \"self\" is already in use"},
      {"{% set = 1 %}", "expected a variable name, found '='"},
      {"{% for x of y %}{% endfor %}", "expected 'in', found 'of'"},
      {"{% while x %}", "unexpected statement \"while\""},
      {"{{ " + repeated("(", 100) + "1" + repeated(")", 100) + " }}",
       "expression nests deeper than 64"},
      {"{{ " + repeated("not ", 100) + "x }}", "expression nests deeper than 64"},
      {repeated("{% if x %}", 100), "statements nest deeper than 64"},
      {"{{ 1" + repeated(" + 1", 100) + " }}", "expression nests deeper than 64"},
      {"{{ o" + repeated(".a", 100) + " }}", "expression nests deeper than 64"},
  };
  // An empty context is enough, since every case fails while parsing, before any variable is
  // looked up.
  expect_errors(cases, {});
}

TEST(TemplateErrors, RenderErrorsNameTemplateAndLine) {
  TemplateContext context;
  context.set("name", "input");
  context.set("words", TemplateList{"x"});
  context.set("nested", TemplateObject{{"a", 1}});
  context.set("nan", std::numeric_limits<double>::quiet_NaN());
  // The overflow case adds 1 to the int64 maximum and expects an error rather than a wrapped
  // value.
  const ErrorCase cases[] = {
      {"line one\n  {{ missing }}",
       "template \"t\", line 2, column 6: undefined variable \"missing\""},
      {"{% if missing %}{% endif %}", "line 1, column 7: undefined variable \"missing\""},
      {"{{ name + 1 }}", "line 1, column 9: cannot apply '+' to string and integer"},
      {"{{ name < 1 }}", "cannot apply '<' to string and integer"},
      {"{{ 1 / 0 }} {{ 1 % 0 }}", "division by zero"},
      {"{{ 1 % 0 }}", "remainder of a division by zero"},
      {"{{ 9223372036854775807 + 1 }}", "integer overflow in 9223372036854775807 + 1"},
      {"{{ -name }}", "cannot negate a string"},
      {"{{ words }}", "cannot write a list into the output"},
      {"{{ nested }}", "cannot write a object into the output"},
      {"{{ nan }}", "cannot write a non-finite float"},
      {"{{ words ~ 'x' }}", "cannot apply '~' to list and string"},
      {"{{ nested.b }}", "line 1, column 10: object has no member \"b\""},
      {"{{ name.b }}", "cannot read member \"b\" of a string"},
      {"{{ (name).b }}", "cannot read member \"b\" of a string"},
      {"{% for x in name %}{% endfor %}", "line 1, column 13: cannot loop over a string"},
      {"{{ words | capitalize }}", "filter \"capitalize\" needs a string, got a list"},
      {"{{ self::nope() }}", "template \"t\" has no macro \"nope\""},
  };
  expect_errors(cases, context);
}

// A self-calling macro stops at 16 nested calls. Ten levels of ten-way fan-out would mean 10^10
// calls and are stopped by the step count. Ten levels that repeat a 16-character leaf ten times
// would reach 16 * 10^10 characters; this size limit applies to text built by `set`, written in
// loops or joined with ~ inside an expression.
TEST(TemplateErrors, RunawayTemplatesStopAtTheLimits) {
  const ErrorCase cases[] = {
      {"{% macro m() %}{{ self::m() }}{% endmacro %}{{ self::m() }}",
       "macro calls nest deeper than 16"},
      // Each call makes ten more: 10^10 calls without the step limit.
      {"{% macro m(n, ten) %}{% if n > 0 %}{% for i in ten %}{{ self::m(n=n-1, ten=ten) }}{% "
       "endfor %}"
       "{% endif %}{% endmacro %}{{ self::m(n=10, ten=ten) }}",
       "rendering takes too many steps"},
      // The text grows tenfold with every call, in the output and inside expressions.
      {"{% macro m(n, ten) %}{% if n > 0 %}{% set s = self::m(n=n-1, ten=ten) %}{% for i in ten %}"
       "{{ s }}{% endfor %}{% else %}0123456789abcdef{% endif %}{% endmacro %}{{ self::m(n=10, "
       "ten=ten) }}",
       "output is too large"},
      {"{% macro m(n) %}{% if n > 0 %}{% set s = self::m(n=n-1) %}{{ s ~ s ~ s ~ s ~ s ~ s ~ s ~ s "
       "~ s ~ s }}{% else %}0123456789abcdef{% endif %}{% endmacro %}{{ self::m(n=10) }}",
       "output is too large"},
  };
  TemplateContext context;
  // A list of ten zeros, used only to make each loop run ten times.
  context.set("ten", TemplateList(10, TemplateValue(0)));
  expect_errors(cases, context);
}

TEST(TemplateErrors, OneBadTemplateFailsTheWholeSet) {
  const std::vector<TemplateSource> sources = {
      {"good", "{{ 1 }}"},
      {"bad", "first\nsecond {% if %}"},
      {"also_bad", "{% endfor %}"},
  };
  auto set = TemplateSet::from_sources(sources);
  ASSERT_FALSE(set);
  EXPECT_TRUE(set.error().is<errors::InternalUnexpected>());
  std::string text = error_text(set.error());
  EXPECT_NE(text.find("template \"bad\", line 2, column 14: expected a value, found end of tag"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("template \"also_bad\", line 1, column 1: unexpected statement \"endfor\""),
            std::string::npos)
      << text;
}

// References are resolved when the set is built. Unknown targets of extends or import, extends
// cycles (including a template that extends itself) and two templates with the same name all make
// the whole set fail.
TEST(TemplateErrors, MissingOrCircularReferencesFailTheSet) {
  struct Case {
    std::vector<TemplateSource> sources;
    const char* message;
  };
  const Case cases[] = {
      {{{"child", "\n{% extends \"nowhere\" %}"}},
       "template \"child\", line 2, column 1: extends unknown template \"nowhere\""},
      {{{"user", "{% import \"lib\" as l %}"}},
       "line 1, column 1: imports unknown template \"lib\""},
      {{{"a", "{% extends \"b\" %}"}, {"b", "{% extends \"a\" %}"}},
       "\"extends\" chain is circular or too long"},
      {{{"a", "{% extends \"a\" %}"}}, "\"extends\" chain is circular or too long"},
      {{{"a", "x"}, {"a", "y"}}, "template \"a\": a template of this name already exists"},
  };
  for (const Case& c : cases) {
    auto set = TemplateSet::from_sources(c.sources);
    ASSERT_FALSE(set) << c.message;
    EXPECT_NE(error_text(set.error()).find(c.message), std::string::npos)
        << error_text(set.error());
  }
}

// add is all-or-nothing: a batch holding one broken template adds neither template, even the valid
// child. The set keeps rendering as before, and the same child added alone then succeeds.
TEST(TemplateErrors, AFailedAddLeavesTheSetAsItWas) {
  auto set = TemplateSet::from_sources(
      std::vector<TemplateSource>{{"base", "[{% block b %}{% endblock %}]"}});
  ASSERT_TRUE(set) << error_text(set.error());
  auto added = set->add(std::vector<TemplateSource>{
      {"child", "{% extends \"base\" %}{% block b %}c{% endblock %}"}, {"broken", "{{"}});
  ASSERT_FALSE(added);
  EXPECT_FALSE(set->contains("child"));
  EXPECT_FALSE(set->contains("broken"));
  EXPECT_EQ(set->render("base", {}).value(), "[]");
  ASSERT_TRUE(set->add(std::vector<TemplateSource>{
      {"child", "{% extends \"base\" %}{% block b %}c{% endblock %}"}}));
  EXPECT_EQ(set->render("child", {}).value(), "[c]");
  // Rendering a name the set does not hold is an error whose text is exactly this sentence.
  auto missing = set->render("nothing", {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(error_text(missing.error()), "template \"nothing\" does not exist");
}

// A render that fails for a missing variable leaves the set unchanged, so the same template
// renders once the variable is supplied.
TEST(TemplateErrors, ARenderErrorLeavesTheSetUsable) {
  auto set = TemplateSet::from_sources(std::vector<TemplateSource>{{"needs_x", "{{ x }}"}});
  ASSERT_TRUE(set);
  ASSERT_FALSE(set->render("needs_x", {}));
  TemplateContext context;
  context.set("x", 5);
  EXPECT_EQ(set->render("needs_x", context).value(), "5");
}

}  // namespace
}  // namespace zanbrel
