// Fuzz driver for the WGSL template engine: the input is up to four templates named t0, t1, ...
// (separated by "%%%" lines, so extends and import reach each other), parsed as one set and
// each rendered with a small context holding every kind of value.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_target.hpp"
#include "image_recipe/fuzz/text_parts.hpp"
#include "image_recipe/src/template/template_set.hpp"

namespace {

constexpr size_t kMaxTemplates = 4;

const zanbrel::TemplateContext& context() {
  static const zanbrel::TemplateContext c = [] {
    using namespace zanbrel;
    TemplateContext c;
    c.set("n", 3);
    c.set("f", 1.5);
    c.set("flag", true);
    c.set("s", "text");
    c.set("x", TemplateList{1, 2, 3});
    c.set("names", TemplateList{"r", "g", "b"});
    c.set("o", TemplateObject{{"name", "n"}, {"x", TemplateList{}}, {"k", 2}});
    return c;
  }();
  return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> parts = zanbrel::fuzz::split_parts(text);
  if (parts.size() > kMaxTemplates) parts.resize(kMaxTemplates);
  std::vector<std::string> names;
  for (size_t i = 0; i < parts.size(); ++i) names.push_back("t" + std::to_string(i));
  std::vector<zanbrel::TemplateSource> sources;
  for (size_t i = 0; i < parts.size(); ++i) sources.push_back({names[i], parts[i]});

  auto set = zanbrel::TemplateSet::from_sources(sources);
  if (!set) {
    // One bad part fails the whole set; the first alone still reaches the renderer.
    sources.resize(1);
    set = zanbrel::TemplateSet::from_sources(sources);
  }
  if (!set) return 0;
  for (const zanbrel::TemplateSource& source : sources) {
    (void)set->render(source.name, context());
  }
  return 0;
}

const zanbrel::fuzz::MutationHints& zanbrel::fuzz::mutation_hints() {
  static const MutationHints hints{
      .tokens = {"{{",         "}}",       "{%",         "%}",      "{#",
                 "#}",         "{%-",      "-%}",        " if ",    " elif ",
                 " else ",     " endif ",  " for ",      " in ",    " endfor ",
                 " set ",      " block ",  " endblock ", " macro ", " endmacro ",
                 " extends ",  " import ", " as ",       "\"t1\"",  "\"t0\"",
                 "self::",     " and ",    " or ",       " not ",   " is ",
                 "loop.index", "==",       "!=",         "<=",      ">=",
                 "(",          ")",        "[",          "]",       ",",
                 ".",          "|",        "~",          "+",       "-",
                 "*",          "/",        "%",          "**",      "\"",
                 "'",          "x",        "o.name",     "names",   "9223372036854775807",
                 "1e308",      "0.5",      "true",       "none",    "\n%%%\n"}};
  return hints;
}
