// Registration of the built-in templates and the process-wide set built from them.
#include "image_recipe/src/source/shader_template_set.hpp"

#include "image_recipe/src/source/template_texts.hpp"

namespace zanbrel {
namespace {

namespace t = wgsl_templates;

}  // namespace

std::span<const TemplateSource> shader_template_sources() {
  static const TemplateSource sources[] = {
      {"shared/tiled_texture.wgsl", t::tiled_texture},
      {"shared/input_textures.wgsl", t::input_textures},
      {"shared/variant_modifier_base.wgsl", t::variant_modifier_base},
      {"morphological.wgsl", t::morphological},
      {"painter.wgsl", t::painter},
      {"painter/elliptical.wgsl", t::painter_elliptical},
      {"freeform.wgsl", t::freeform},
      {"blend.wgsl", t::blend},
      {"blit.wgsl", t::blit},
      {"convolution.wgsl", t::convolution},
      {"modify_orientation.wgsl", t::modify_orientation},
      {"color_transformer.wgsl", t::color_transformer},
      {"custom_transformer_shader/variant.wgsl", t::custom_transformer_variant},
      {"point_effect_shader.wgsl", t::point_effect_shader},
      {"ui/fill_custom.wgsl", t::ui_fill_custom},
      {"ui/brush_custom.wgsl", t::ui_brush_custom},
      {"ui/point_effect_shader.wgsl", t::ui_point_effect_shader},
      {"ui/spacial_displacement_shader.wgsl", t::ui_spacial_displacement_shader},
      {"ui/color_transformer_shader.wgsl", t::ui_color_transformer_shader},
      {"ui/freeform.wgsl", t::ui_freeform},
  };
  return sources;
}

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

}  // namespace zanbrel
