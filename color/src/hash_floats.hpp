// Feeds a colour value's components to a hasher: each float's bit pattern, in order, no tag.
#pragma once

#include <initializer_list>

#include "kit/src/hasher.hpp"

namespace zanbrel {

inline void hash_floats(Hasher& h, std::initializer_list<float> components) {
  for (float v : components) h.write_f32(v);
}

}  // namespace zanbrel
