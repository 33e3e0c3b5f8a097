// Renders a parsed template with a context: the inheritance chain picks each block's most
// derived body, macros run in their own scope, and every value is checked before use.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "image_recipe/src/template/template_ast.hpp"

namespace zanbrel {

using TemplateMap = std::map<std::string, std::shared_ptr<const ParsedTemplate>, std::less<>>;

// Deepest chain of macro calls, and longest chain of "extends".
inline constexpr int kTemplateMaxCallDepth = 64;
inline constexpr int kTemplateMaxExtendsDepth = 32;
// Bounds on one render's work and output, so that a template cannot run away even when macros
// call each other many times.
inline constexpr size_t kTemplateMaxSteps = 1'000'000;
inline constexpr size_t kTemplateMaxOutputBytes = 16u << 20;

// `templates` must hold `leaf` and everything it extends or imports. Reentrant: a render keeps
// all its state on its own.
TemplateResult<std::string> render_template(const TemplateMap& templates,
                                            const ParsedTemplate& leaf,
                                            const TemplateContext& context);

}  // namespace zanbrel
