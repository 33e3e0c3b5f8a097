// WGSL text of the RGB curve evaluators.
#include "image_recipe/src/shaders/rgb_curve_wgsl.hpp"

#include "image_recipe/src/source/shader_template_set.hpp"

namespace zanbrel {

Result<std::string> rgb_curve_declarations_wgsl() {
  // The context is empty: the declarations take no values, so every call renders the same text.
  return render_shader_template("rgb_curve/declarations.wgsl", TemplateContext{});
}

Result<std::string> rgb_curve_functions_wgsl(uint32_t pass_id) {
  TemplateContext context;
  // The pass id keeps each pass's names apart: id 3 reads "_bc_params_3".
  context.set("pass_id", pass_id);
  return render_shader_template("rgb_curve/functions.wgsl", context);
}

}  // namespace zanbrel
