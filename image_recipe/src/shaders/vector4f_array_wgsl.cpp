// The array-of-colour uniform struct; its layout matches the 1040-byte input buffer.
#include "image_recipe/src/shaders/vector4f_array_wgsl.hpp"

namespace zanbrel {

std::string_view vector4f_array_wgsl() {
  return "const _BC_VECTOR4F_ARRAY_CAPACITY: u32 = 64u;\n"
         "\n"
         "struct _BcVector4fArray {\n"
         "    values: array<vec4<f32>, _BC_VECTOR4F_ARRAY_CAPACITY>,\n"
         "    count: u32,\n"
         "    padding_1: u32,\n"
         "    padding_2: u32,\n"
         "    padding_3: u32,\n"
         "}\n";
}

}  // namespace zanbrel
