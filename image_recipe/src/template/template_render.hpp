// Renders a parsed template with a context: the inheritance chain picks each block's most
// derived body, macros run in their own scope, and every value is checked before use.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "image_recipe/src/template/template_ast.hpp"

namespace zanbrel::template_engine {

using TemplateMap = std::map<std::string, std::shared_ptr<const ParsedTemplate>, std::less<>>;

// Deepest chain of macro calls, and longest chain of "extends". Each macro level may nest
// statements and expressions up to their own limits, so this one stays small to keep a render's
// stack within a few megabytes on any thread.
inline constexpr int kTemplateMaxCallDepth = 16;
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

}  // namespace zanbrel::template_engine
