// The one process-wide set of WGSL templates every pass renders its shader from.
//
// Threading: the set is built once, under a one-time guard, by whichever thread needs it first;
// afterwards it is only read and any number of threads may render from it at once.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "image_recipe/src/template/template_set.hpp"
#include "kit/src/error.hpp"

namespace zanbrel {

// The built-in templates (the embedded template files), in name order.
std::span<const TemplateSource> shader_template_sources();

// A set of exactly `sources`, or TemplateFailed when any of them does not parse or refers to a
// template that is missing; the engine's own message is dropped.
Result<TemplateSet> build_shader_template_set(std::span<const TemplateSource> sources);

// The set built from the built-in templates on first use; a failed build is kept and every
// later call returns TemplateFailed again.
const Result<TemplateSet>& shader_template_set();

// Renders one template of `set`; a missing set or any render failure is TemplateFailed.
Result<std::string> render_shader_template(const Result<TemplateSet>& set, std::string_view name,
                                           const TemplateContext& context);

// The same with the process-wide set.
Result<std::string> render_shader_template(std::string_view name, const TemplateContext& context);

// One piece of fixed WGSL (an effect's body, the helper functions it calls) from a built-in
// template holding several, each chosen by the template's "piece" variable. TemplateFailed when
// the template holds no such piece.
Result<std::string> render_shader_piece(std::string_view name, std::string_view piece);

}  // namespace zanbrel
