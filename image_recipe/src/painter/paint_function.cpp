/*
 * Hashes and measures a paint function. The byte count is both texts' lengths plus what the inputs
 * hold, with the final sum saturating.
 */
#include "image_recipe/src/painter/paint_function.hpp"

#include "kit/src/saturating.hpp"

namespace zanbrel {

void PaintFunction::hash(Hasher& h) const {
  h.write_str(function_body);
  h.write_str(helpers);
  h.write_usize(inputs.size());
  CustomTransformerShaderInput::hash_slice(inputs, h);
}

uint64_t PaintFunction::held_bytes() const {
  return saturating_add(function_body.size() + helpers.size(), zanbrel::held_bytes(inputs));
}

}  // namespace zanbrel
