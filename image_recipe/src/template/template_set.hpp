// A set of named text templates, parsed once and rendered many times into WGSL source.
//
// Threading: building and adding are not synchronised; once built, a set is only read, and any
// number of threads may render from it at once.
//
// Errors: everything the engine reports (parse errors with template, line and column; missing
// templates; undefined variables and type errors while rendering) comes back as
// errors::InternalUnexpected carrying that text, so a developer can see what broke. Callers
// that must expose only a plain failure turn it into errors::TemplateFailed.
#pragma once

#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "image_recipe/src/template/template_value.hpp"
#include "kit/src/error.hpp"

namespace zanbrel {

namespace template_engine {
struct ParsedTemplate;
}

struct TemplateSource {
  std::string_view name;
  std::string_view text;
};

class TemplateSet {
 public:
  TemplateSet() = default;

  // A set of exactly these templates; fails as a whole when any does not parse, a name is
  // repeated, or an "extends"/"import" names a template the set does not hold.
  static Result<TemplateSet> from_sources(std::span<const TemplateSource> sources);

  // Adds templates all together: on failure the set is left unchanged. References may point to
  // templates already in the set or in the same batch; a name already present is an error.
  Result<void> add(std::span<const TemplateSource> sources);

  // Renders the named template with the context's values.
  Result<std::string> render(std::string_view name, const TemplateContext& context) const;

  bool contains(std::string_view name) const { return templates_.contains(name); }

 private:
  std::map<std::string, std::shared_ptr<const template_engine::ParsedTemplate>, std::less<>>
      templates_;
};

}  // namespace zanbrel
