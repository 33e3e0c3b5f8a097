// The {name, declaration} pair that pipeline parameters keep of each binding of a named shader
// input: part of pipeline keys, and the list templates loop over to declare and touch inputs.
#pragma once

#include <span>
#include <string>

#include "image_recipe/src/template/template_value.hpp"

namespace zanbrel {

// What shader parameters keep of a binding; part of pipeline keys.
struct CustomShaderPipelineInput {
  std::string name;
  std::string declaration;

  friend bool operator==(const CustomShaderPipelineInput&,
                         const CustomShaderPipelineInput&) = default;
};

// The list as template objects with the members "name" and "declaration".
TemplateValue pipeline_inputs_value(std::span<const CustomShaderPipelineInput> inputs);

}  // namespace zanbrel
