#include "image_recipe/src/painter/paint_function.hpp"

namespace zanbrel {

void PaintFunction::hash(Hasher& h) const {
  h.write_str(function_body);
  h.write_str(helpers);
  h.write_usize(inputs.size());
  CustomTransformerShaderInput::hash_slice(inputs, h);
}

}  // namespace zanbrel
