// The array-of-colour uniform struct; its layout matches the 1040-byte input buffer.
#include "image_recipe/src/shaders/vector4f_array_wgsl.hpp"

#include "image_recipe/src/source/template_texts.hpp"

namespace zanbrel {

std::string_view vector4f_array_wgsl() {
  return wgsl_templates::file_text("include/vector4f_array.wgsl");
}

}  // namespace zanbrel
