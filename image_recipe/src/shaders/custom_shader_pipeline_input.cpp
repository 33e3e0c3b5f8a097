// Pipeline inputs as template values.
#include "image_recipe/src/shaders/custom_shader_pipeline_input.hpp"

namespace zanbrel {

TemplateValue pipeline_inputs_value(std::span<const CustomShaderPipelineInput> inputs) {
  TemplateList list;
  list.reserve(inputs.size());
  for (const CustomShaderPipelineInput& input : inputs) {
    // Each input becomes one object with the keys "name" and "declaration", in input order;
    // templates loop over this list.
    list.emplace_back(TemplateObject{{"name", input.name}, {"declaration", input.declaration}});
  }
  return list;
}

}  // namespace zanbrel
