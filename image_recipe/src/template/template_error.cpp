// Text of template engine errors and their conversion to the project's error.
#include "image_recipe/src/template/template_error.hpp"

#include <fmt/format.h>

#include "kit/src/generated/error_variants.hpp"

namespace zanbrel {

std::string TemplateError::describe() const {
  if (line == 0) return fmt::format("template \"{}\": {}", template_name, message);
  return fmt::format("template \"{}\", line {}, column {}: {}", template_name, line, column,
                     message);
}

Error TemplateError::to_error() const { return errors::InternalUnexpected{describe()}; }

}  // namespace zanbrel
