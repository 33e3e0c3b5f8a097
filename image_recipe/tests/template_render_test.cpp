// Rendering of single templates: expressions, statements, loops, filters and whitespace control.
#include <gtest/gtest.h>

#include "image_recipe/tests/template_test_util.hpp"

namespace zanbrel {
namespace {

using testing::error_text;
using testing::expect_renders;
using testing::render_text;
using testing::RenderCase;

// Every case in this file renders against this one context: an int, a float, both booleans, a
// string that tests as false in `if`, a list of objects with string fields, a list of strings, and
// a two-level object for dotted access.
TemplateContext sample_context() {
  TemplateContext c;
  c.set("name", "input");
  c.set("count", 3);
  c.set("half", 0.5);
  c.set("yes", true);
  c.set("no", false);
  c.set("empty", "");
  c.set("format", "rgba16float");
  // Two objects, so the binding case can show `loop.index0 + 2` numbering them 2 and 3.
  c.set("pipeline_inputs",
        TemplateList{TemplateObject{{"name", "a"}, {"declaration", "var<uniform> a: f32"}},
                     TemplateObject{{"name", "b"}, {"declaration", "var<uniform> b: vec4<f32>"}}});
  c.set("words", TemplateList{"x", "y", "z"});
  c.set("nested", TemplateObject{{"inner", TemplateObject{{"value", 7}}}});
  return c;
}

TEST(TemplateRender, Expressions) {
  // The expected strings fix the number rules. `7 / 2` gives 3.5, and `4 / 2` still gives a float
  // written as 2.0. Int times float is a float (3 * 0.5 is 1.5). Subtraction is left-associative
  // (10 - 4 - 3 is 3). A filter binds tighter than `~`, so `'x' ~ name | capitalize` capitalizes
  // only name. Comparing a string with an int yields false rather than an error.
  const RenderCase cases[] = {
      {"{{ name }}", "input"},
      {"{{ count }} {{ half }} {{ yes }} {{ no }}", "3 0.5 true false"},
      {"{{ 'single' }} {{ \"dou\\\"ble\" }}", "single dou\"ble"},
      {"{{ 1 + 2 * 3 }} {{ (1 + 2) * 3 }} {{ 7 % 3 }} {{ 10 - 4 - 3 }}", "7 9 1 3"},
      {"{{ 7 / 2 }} {{ 4 / 2 }} {{ count * half }} {{ 1.25 + 1 }}", "3.5 2.0 1.5 2.25"},
      {"{{ -count + 1 }} {{ - -2 }} {{ -half }}", "-2 2 -0.5"},
      {"{{ 2.0 }} {{ 1.0 * 3 }}", "2.0 3.0"},
      {"{{ name ~ '_' ~ count ~ '_' ~ yes }}", "input_3_true"},
      {"{{ nested.inner.value + 1 }}", "8"},
      {"{{ name | capitalize }} {{ 'hELLO wORLD' | capitalize }} {{ empty | capitalize }}",
       "Input Hello world "},
      {"{{ 'x' ~ name | capitalize }}", "xInput"},
      {"{{ count == 3 }} {{ count != 3 }} {{ count == 3.0 }} {{ name == 'input' }}",
       "true false true true"},
      {"{{ count < 4 }} {{ count > 4 }} {{ count <= 3 }} {{ count >= 3.5 }} {{ 'a' < 'b' }}",
       "true false true false true"},
      {"{{ yes and no }} {{ yes or no }} {{ not no }} {{ not yes or yes }}",
       "false true true true"},
      {"{{ 1 + 1 == 2 and not 3 < 2 }}", "true"},
      {"{{ name == 3 }} {{ words == words }}", "false true"},
  };
  // The helper returns at the first case that fails to render, so later cases in the array go
  // unchecked after an error.
  expect_renders(cases, sample_context());
}

TEST(TemplateRender, LogicalOperatorsShortCircuit) {
  // The right side would fail on an undefined name if it were evaluated.
  auto out = render_text("{{ no and missing }} {{ yes or missing }}");
  // In an empty context even the left operand is undefined, which shows that an undefined name
  // fails the render rather than rendering empty.
  ASSERT_FALSE(out);  // yes/no are not defined in an empty context
  TemplateContext context = sample_context();
  // With the context, `no` is false, so `and` stops, and `yes` is true, so `or` stops. Had either
  // evaluated `missing`, the render would fail as above.
  out = render_text("{{ no and missing }} {{ yes or missing }}", context);
  ASSERT_TRUE(out) << error_text(out.error());
  EXPECT_EQ(*out, "false true");
}

TEST(TemplateRender, Statements) {
  // The first true branch of an if/elif chain wins (count is 3, so "3"). A non-empty list tests
  // true and an empty string false. `set` may rebind a name (6, then 7) or shadow a context value.
  // Comments swallow any tags inside them. In nested loops, `loop` inside the inner loop is the
  // inner one, and after `endfor` it refers to the outer one again, giving "123" then the outer
  // index.
  const RenderCase cases[] = {
      {"{% if yes %}A{% endif %}|{% if no %}B{% endif %}", "A|"},
      {"{% if no %}1{% elif count > 5 %}2{% elif count == 3 %}3{% else %}4{% endif %}", "3"},
      {"{% if no %}1{% elif empty %}2{% else %}4{% endif %}", "4"},
      {"{% if not yes %}n{% else %}{% if count %}nested{% endif %}{% endif %}", "nested"},
      {"{% if pipeline_inputs %}list{% endif %}{% if empty %}x{% endif %}", "list"},
      {"{% set x = count * 2 %}{{ x }} {% set x = x + 1 %}{{ x }}", "6 7"},
      {"{% set name = 'shadow' %}{{ name }}", "shadow"},
      {"a{# a comment with {{ tags }} and {% if %} #}b", "ab"},
      {"{% for w in words %}{{ loop.index0 }}{{ loop.index }}{{ w }} {% endfor %}", "01x 12y 23z "},
      {"{% for w in words %}{% if loop.first %}[{% endif %}{{ w }}{% if not loop.last %},"
       "{% else %}]{% endif %}{% endfor %}",
       "[x,y,z]"},
      {"{% for input in pipeline_inputs %}@binding({{ loop.index0 + 2 }}) {{ input.declaration }};"
       "{% endfor %}",
       "@binding(2) var<uniform> a: f32;@binding(3) var<uniform> b: vec4<f32>;"},
      {"{% for a in words %}{% for b in words %}{{ loop.index }}{% endfor %}{{ loop.index }}|"
       "{% endfor %}",
       "1231|1232|1233|"},
      {"{% for w in words %}{% set last = w %}{% endfor %}{{ name }}", "input"},
  };
  expect_renders(cases, sample_context());
}

TEST(TemplateRender, VariablesSetInsideALoopStayInTheLoop) {
  // A `set` inside a loop body does not outlive the loop, so `inner` is undefined after `endfor`
  // and the render fails.
  auto out = render_text("{% for w in words %}{% set inner = w %}{% endfor %}{{ inner }}",
                         sample_context());
  ASSERT_FALSE(out);
  // Only a substring is searched, because the message may carry a template name and place before
  // the text.
  EXPECT_NE(error_text(out.error()).find("undefined variable \"inner\""), std::string::npos);
}

TEST(TemplateRender, WhitespaceControlTrimsOnlyTheMarkedSide) {
  // A dash trims every whitespace character, newlines included, on its own side only. In the first
  // case "  \n " before the tag goes and the two spaces after it stay. A plain comment keeps the
  // spaces on both sides ("a  b"). An `endif` without a dash keeps the newline before it, so
  // "kept\n".
  const RenderCase cases[] = {
      {"a  \n {{- name }}  b", "ainput  b"},
      {"a  {{ name -}} \n\t b", "a  inputb"},
      {"a \n {{- name -}} \n b", "ainputb"},
      {"x\n{% if yes -%}\n  y\n{%- endif %}\nz", "x\ny\nz"},
      {"{% for input in pipeline_inputs -%}\n  {{ input.name }}\n{% endfor -%}\nend", "a\nb\nend"},
      {"{% if not no -%}\n    kept\n{% endif %}", "kept\n"},
      {"a\n{#- gone -#}\nb", "ab"},
      {"a {# gone #} b", "a  b"},
      {"\n\n{%- set x = 1 -%}\n\n{{ x }}", "1"},
      {"{{ count -}}  {{- count }}", "33"},
  };
  expect_renders(cases, sample_context());
}

TEST(TemplateRender, TextWithoutTagsIsCopiedVerbatim) {
  // Lone braces, `%` and closing markers such as `%}`, `#}` and `}}` are not tags without an
  // opening `{{`, `{%` or `{#`. The whole text, including \r\n and trailing spaces, must come back
  // unchanged.
  std::string text = "fn main() { let a = b % 2; } // { } %} #} }}\r\n\ttrailing  ";
  auto out = render_text(text);
  ASSERT_TRUE(out) << error_text(out.error());
  EXPECT_EQ(*out, text);
}

}  // namespace
}  // namespace zanbrel
