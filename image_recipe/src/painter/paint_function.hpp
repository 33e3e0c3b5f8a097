// What brushes and fills share: a WGSL function body the painter shader calls, module-scope
// helpers it may use, and the named uniform inputs it reads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image_recipe/src/image_recipe/custom_shader_input.hpp"
#include "kit/src/hasher.hpp"

namespace zanbrel {

struct PaintFunction {
  // Statements that end by returning a colour with straight alpha, in the painter's input
  // colour representation.
  std::string function_body;
  std::string helpers;
  std::vector<CustomTransformerShaderInput> inputs;

  // The body and helpers as text, the number of inputs, then each input.
  void hash(Hasher& h) const;
  // The texts and what the inputs keep alive (an image input's textures among them), for the
  // result cache's byte budget. Adds up the few inputs: the handles of brushes and fills and the
  // render styles keep it from when they are made.
  uint64_t held_bytes() const;
};

}  // namespace zanbrel
