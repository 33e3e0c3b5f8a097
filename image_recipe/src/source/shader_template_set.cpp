// The process-wide set built from the embedded templates.
#include "image_recipe/src/source/shader_template_set.hpp"

#include "image_recipe/src/source/template_texts.hpp"
#include "kit/src/generated/error_variants.hpp"

namespace zanbrel {

std::span<const TemplateSource> shader_template_sources() { return wgsl_templates::templates(); }

Result<TemplateSet> build_shader_template_set(std::span<const TemplateSource> sources) {
  auto set = TemplateSet::from_sources(sources);
  if (!set) return fail(errors::TemplateFailed{});
  return std::move(*set);
}

const Result<TemplateSet>& shader_template_set() {
  // A function-local static is initialised exactly once; other threads wait for it.
  static const Result<TemplateSet> set = build_shader_template_set(shader_template_sources());
  return set;
}

Result<std::string> render_shader_template(const Result<TemplateSet>& set, std::string_view name,
                                           const TemplateContext& context) {
  if (!set) return fail(errors::TemplateFailed{});
  auto text = set->render(name, context);
  if (!text) return fail(errors::TemplateFailed{});
  return std::move(*text);
}

Result<std::string> render_shader_template(std::string_view name, const TemplateContext& context) {
  return render_shader_template(shader_template_set(), name, context);
}

Result<std::string> render_shader_piece(std::string_view name, std::string_view piece) {
  TemplateContext context;
  context.set("piece", piece);
  std::string text = ZB_TRY(render_shader_template(name, context));
  // A template renders nothing for a piece it does not hold.
  if (text.empty()) return fail(errors::TemplateFailed{});
  return text;
}

}  // namespace zanbrel
