// The WGSL of the uniform struct behind array-of-colour shader inputs, embedded from
// source/templates/include/vector4f_array.wgsl.
#pragma once

#include <string_view>

namespace zanbrel {

// The capacity constant and the "_BcVector4fArray" uniform struct (1040 bytes: 64 vec4 values,
// the count, three padding words) that a shader declaring an array input needs once.
std::string_view vector4f_array_wgsl();

}  // namespace zanbrel
