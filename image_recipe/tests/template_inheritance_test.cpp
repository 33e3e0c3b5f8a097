// Templates built from others: "extends" with nested blocks, and imported macro libraries called
// with named arguments.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "image_recipe/tests/template_test_util.hpp"

namespace zanbrel {
namespace {

using testing::error_text;
using testing::render_in;

// A macro library in the shape the shaders use: emits nothing by itself.
constexpr std::string_view kLibrary =
    "{# texture helpers #}\n"
    "{% macro bindings(name, group, is_array) -%}\n"
    "{% if is_array %}@group({{ group }}) @binding(0) var {{ name }}: texture_2d_array<f32>;"
    "{% else %}@group({{ group }}) @binding(0) var {{ name }}: texture_2d<f32>;{% endif %}\n"
    "@group({{ group }}) @binding(1) var<uniform> {{ name }}_tiles: TilesUniform;\n"
    "{%- endmacro bindings %}\n"
    "{% macro loader(name, suffix=\"\") -%}\n"
    "fn load{{ name | capitalize }}{{ suffix }}()\n"
    "{%- endmacro %}\n"
    "{% macro twice(name) %}{{ self::loader(name=name) }}+{{ self::loader(name=name, suffix=2) }}"
    "{% endmacro %}\n";

// Imports the library as `tiled` and calls it with named arguments in any order, then leaves an
// empty shader_body block for children to fill.
constexpr std::string_view kBase =
    "{% import \"lib.wgsl\" as tiled %}\n"
    "{{ tiled::bindings(is_array=input_is_array, group=0, name=\"input\") }}\n"
    "{% block shader_body %}{% endblock %}\n";

// Text outside blocks in a child is dropped: "ignored outside blocks" never shows in the output.
// shader_body replaces the base's block and nests inputs and content, which further children may
// override.
constexpr std::string_view kFrame =
    "{% extends \"base.wgsl\" %}\n"
    "ignored outside blocks\n"
    "{% block shader_body -%}\n"
    "// frame\n"
    "{% block inputs %}{% endblock inputs %}\n"
    "fn content() {\n"
    "{% block content %}  return 0;{% endblock content %}\n"
    "}\n"
    "{%- endblock shader_body %}\n";

// Builds the context used by the frame templates: the array flag that picks the texture type, and
// two pipeline inputs named a and b.
TemplateContext frame_context(bool is_array) {
  TemplateContext c;
  c.set("input_is_array", is_array);
  c.set("pipeline_inputs",
        TemplateList{TemplateObject{{"name", "a"}, {"declaration", "var<uniform> a: f32"}},
                     TemplateObject{{"name", "b"}, {"declaration", "var<uniform> b: f32"}}});
  return c;
}

// The leaf overrides both nested blocks. inputs loops with loop.index0, giving bindings 0 and 1,
// and content calls loader, whose capitalize filter turns "leaf" into "loadLeaf". The base keeps
// its empty default, and the frame keeps "return 0;".
TEST(TemplateInheritance, ParentDefaultsAndNestedOverrides) {
  const std::string_view leaf =
      "{% extends \"frame.wgsl\" %}\n"
      "{% import \"lib.wgsl\" as t %}\n"
      "{% block inputs %}{% for input in pipeline_inputs -%}\n"
      "@group(3) @binding({{ loop.index0 }}) {{ input.declaration }};\n"
      "{% endfor -%}{% endblock %}\n"
      "{% block content %}  {{ t::loader(name=\"leaf\") }}{% endblock %}\n";
  struct Case {
    const char* rendered;
    bool is_array;
    const char* expected;
  };
  const Case cases[] = {
      {"base.wgsl", false,
       "\n@group(0) @binding(0) var input: texture_2d<f32>;\n"
       "@group(0) @binding(1) var<uniform> input_tiles: TilesUniform;\n\n"},
      {"frame.wgsl", true,
       "\n@group(0) @binding(0) var input: texture_2d_array<f32>;\n"
       "@group(0) @binding(1) var<uniform> input_tiles: TilesUniform;\n"
       "// frame\n\nfn content() {\n  return 0;\n}\n"},
      {"leaf.wgsl", false,
       "\n@group(0) @binding(0) var input: texture_2d<f32>;\n"
       "@group(0) @binding(1) var<uniform> input_tiles: TilesUniform;\n"
       "// frame\n"
       "@group(3) @binding(0) var<uniform> a: f32;\n"
       "@group(3) @binding(1) var<uniform> b: f32;\n\n"
       "fn content() {\n  fn loadLeaf()\n}\n"},
  };
  // Children listed before their parents: references resolve once the whole set is known.
  auto set = TemplateSet::from_sources(std::vector<TemplateSource>{
      {"leaf.wgsl", leaf}, {"frame.wgsl", kFrame}, {"base.wgsl", kBase}, {"lib.wgsl", kLibrary}});
  ASSERT_TRUE(set) << error_text(set.error());
  for (const Case& c : cases) {
    auto out = set->render(c.rendered, frame_context(c.is_array));
    ASSERT_TRUE(out) << c.rendered << ": " << error_text(out.error());
    EXPECT_EQ(*out, c.expected) << c.rendered;
  }
}

// Four threads each render the same set 200 times, with even and odd threads using the two
// contexts. Any failure or mismatch against the output rendered beforehand on one thread is
// counted in an atomic.
TEST(TemplateInheritance, ThreadsRenderFromOneSetAtOnce) {
  auto set = TemplateSet::from_sources(std::vector<TemplateSource>{
      {"frame.wgsl", kFrame}, {"base.wgsl", kBase}, {"lib.wgsl", kLibrary}});
  ASSERT_TRUE(set) << error_text(set.error());
  // The expected outputs are rendered before any thread starts, so the threads only read them.
  const std::string expected[2] = {set->render("frame.wgsl", frame_context(false)).value(),
                                   set->render("frame.wgsl", frame_context(true)).value()};
  std::atomic<int> mismatches = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      TemplateContext context = frame_context(t % 2 == 1);
      for (int i = 0; i < 200; ++i) {
        auto out = set->render("frame.wgsl", context);
        if (!out || *out != expected[t % 2]) ++mismatches;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
}

// The child replaces outer, so the parent's inner block no longer exists in the output. The
// grandchild's override of inner therefore has nowhere to go and is unused, while its override of
// extra takes effect, giving "[(g)]".
TEST(TemplateInheritance, OverridingAnOuterBlockDropsTheParentsInnerOnes) {
  const std::string_view parent =
      "[{% block outer %}<{% block inner %}p{% endblock %}>{% endblock %}]";
  const std::string_view child =
      "{% extends \"parent\" %}{% block outer %}({% block extra %}c{% endblock %}){% endblock %}";
  const std::string_view grandchild =
      "{% extends \"child\" %}{% block extra %}g{% endblock %}{% block inner %}unused{% endblock "
      "%}";
  auto set = TemplateSet::from_sources(std::vector<TemplateSource>{
      {"parent", parent}, {"child", child}, {"grandchild", grandchild}});
  ASSERT_TRUE(set) << error_text(set.error());
  EXPECT_EQ(set->render("parent", {}).value(), "[<p>]");
  EXPECT_EQ(set->render("child", {}).value(), "[(c)]");
  EXPECT_EQ(set->render("grandchild", {}).value(), "[(g)]");
}

// Named arguments may come in any order, and a missing suffix falls back to its default "". twice
// calls loader through self:: with suffix=2, which is written as "2", and `which` passes a context
// value in as an argument.
TEST(TemplateMacros, NamedArgumentsDefaultsAndSelfCalls) {
  const std::string_view caller =
      "{% import \"lib.wgsl\" as tiled %}"
      "{{ tiled::loader(suffix=\"_x\", name=\"output\") }}|{{ tiled::twice(name=which) }}";
  TemplateContext context;
  context.set("which", "input");
  auto out = render_in({{"caller", caller}, {"lib.wgsl", kLibrary}}, context);
  ASSERT_TRUE(out) << error_text(out.error());
  EXPECT_EQ(*out, "fn loadOutput_x()|fn loadInput()+fn loadInput2()");
}

TEST(TemplateMacros, CallErrorsNameTheCallSite) {
  struct Case {
    const char* call;
    const char* message;
  };
  const Case cases[] = {
      {"{{ tiled::loader() }}", "line 2, column 4: macro \"loader\" needs argument \"name\""},
      {"{{ tiled::loader(name=\"a\", size=1) }}",
       "line 2, column 4: macro \"loader\" has no parameter \"size\""},
      {"{{ tiled::missing(name=\"a\") }}",
       "line 2, column 4: template \"lib.wgsl\" has no macro \"missing\""},
      {"{{ other::loader(name=\"a\") }}", "line 2, column 4: no import is named \"other\""},
      // A macro sees only its arguments, not the caller's variables.
      {"{{ self::leak() }}",
       "template \"caller\", line 3, column 22: undefined variable \"secret\""},
  };
  TemplateContext context;
  context.set("secret", 1);
  for (const Case& c : cases) {
    std::string caller = std::string("{% import \"lib.wgsl\" as tiled %}\n") + c.call +
                         "\n{% macro leak() %}{{ secret }}{% endmacro %}";
    auto out = render_in({{"caller", caller}, {"lib.wgsl", kLibrary}}, context);
    ASSERT_FALSE(out) << c.call;
    EXPECT_NE(error_text(out.error()).find(c.message), std::string::npos)
        << c.call << " gave " << error_text(out.error());
  }
}

TEST(TemplateMacros, ErrorsInsideAnImportedMacroNameTheLibrary) {
  auto out = render_in({{"caller", "{% import \"lib\" as l %}{{ l::m(x=1) }}"},
                        {"lib", "{% macro m(x) %}\n\n  {{ x + 's' }}{% endmacro %}"}});
  ASSERT_FALSE(out);
  EXPECT_NE(error_text(out.error()).find("template \"lib\", line 3, column 8"), std::string::npos)
      << error_text(out.error());
}

}  // namespace
}  // namespace zanbrel
