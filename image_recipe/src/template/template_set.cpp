// Building a template set (parse everything, then check references) and rendering from it.
#include "image_recipe/src/template/template_set.hpp"

#include <fmt/format.h>

#include "image_recipe/src/template/template_parser.hpp"
#include "image_recipe/src/template/template_render.hpp"
#include "kit/src/generated/error_variants.hpp"

namespace zanbrel {
namespace {

using template_engine::kTemplateMaxExtendsDepth;
using template_engine::ParsedTemplate;
using template_engine::SourcePos;
using template_engine::TemplateMap;

// Every "extends" and "import" names a template of `all`, and no "extends" chain loops or
// runs longer than the renderer allows.
void check_references(const TemplateMap& all, const ParsedTemplate& t,
                      std::vector<TemplateError>& errors) {
  // Attributes the error to the template being checked, at the position where it names the missing
  // target.
  auto missing = [&](SourcePos pos, std::string_view what, const std::string& target) {
    errors.push_back(TemplateError{t.name, pos.line, pos.column,
                                   fmt::format("{} unknown template \"{}\"", what, target)});
  };
  for (const auto& [prefix, target] : t.imports) {
    // Each import is checked and every missing one is reported, rather than stopping at the first.
    if (!all.contains(target)) missing(t.import_pos.at(prefix), "imports", target);
  }
  if (!t.parent) return;
  // A missing direct parent is reported once here; there is no chain to walk after it.
  if (!all.contains(*t.parent)) return missing(t.parent_pos, "extends", *t.parent);
  const ParsedTemplate* step = &t;
  // `step == &t` catches a loop back to `t`. A loop that never reaches `t` (t → A → B → A) is
  // caught by the depth bound, once more than kTemplateMaxExtendsDepth steps have been taken.
  for (int depth = 0; step->parent; ++depth) {
    auto it = all.find(*step->parent);
    if (it == all.end()) return;  // reported for the template that names it
    step = it->second.get();
    if (step == &t || depth >= kTemplateMaxExtendsDepth) {
      errors.push_back(TemplateError{t.name, t.parent_pos.line, t.parent_pos.column,
                                     "\"extends\" chain is circular or too long"});
      return;
    }
  }
}

Error combine(const std::vector<TemplateError>& errors) {
  // Joins the messages one per line, with no leading or trailing newline.
  std::string text;
  for (const TemplateError& e : errors) {
    if (!text.empty()) text += '\n';
    text += e.describe();
  }
  return errors::InternalUnexpected{std::move(text)};
}

}  // namespace

Result<TemplateSet> TemplateSet::from_sources(std::span<const TemplateSource> sources) {
  TemplateSet set;
  ZB_TRY_VOID(set.add(sources));
  return set;
}

Result<void> TemplateSet::add(std::span<const TemplateSource> sources) {
  // Works on a copy, so a failure anywhere leaves templates_ untouched; the copy replaces it only
  // at the end.
  TemplateMap all = templates_;
  std::vector<TemplateError> errors;
  std::vector<const ParsedTemplate*> added;
  for (const TemplateSource& source : sources) {
    // `all` grows as templates parse, so a name repeated within the batch is caught as well as one
    // already in the set.
    if (all.contains(source.name)) {
      errors.push_back(
          TemplateError{std::string(source.name), 0, 0, "a template of this name already exists"});
      continue;
    }
    auto parsed = template_engine::parse_template(source.name, source.text);
    if (!parsed) {
      errors.push_back(std::move(parsed).error());
      continue;
    }
    // The pointer stays valid after the shared_ptr is moved into the map, because the object
    // itself does not move.
    added.push_back(parsed->get());
    all.emplace(std::string(source.name), std::move(*parsed));
  }
  // References are checked only after the whole batch has parsed, so templates in one batch may
  // name each other in any order.
  for (const ParsedTemplate* t : added) check_references(all, *t, errors);
  if (!errors.empty()) return std::unexpected(combine(errors));
  templates_ = std::move(all);
  return {};
}

Result<std::string> TemplateSet::render(std::string_view name,
                                        const TemplateContext& context) const {
  auto it = templates_.find(name);
  if (it == templates_.end())
    return internal_error(fmt::format("template \"{}\" does not exist", name));
  // The whole map is passed so the renderer can resolve the leaf's "extends" and imports; engine
  // errors become Error through to_error.
  auto rendered = template_engine::render_template(templates_, *it->second, context);
  if (!rendered) return std::unexpected(rendered.error().to_error());
  return std::move(*rendered);
}

}  // namespace zanbrel
