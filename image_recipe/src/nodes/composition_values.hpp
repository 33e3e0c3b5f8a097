// Compositions and images as graph values: how a node run reads the recipe of a Composition
// input and wraps the recipe or image it built.
#pragma once

#include <cstddef>
#include <memory>

#include "graph/src/nodes/node_run.hpp"
#include "image_recipe/src/image/image.hpp"
#include "image_recipe/src/image_recipe/image_recipe.hpp"

namespace zanbrel {

// The recipe of input `slot`: InvalidInput "expected type Composition" for another variant.
// Recipes are immutable and shared, so the run reads the value's own recipe without copying.
Result<std::shared_ptr<const ImageRecipe>> composition_input(const NodeRun& run, size_t slot);

// A Composition value holding `recipe`, with its content hash taken as it is; it counts the
// textures of the recipe's roots as what it holds.
Type composition_value(ImageRecipe recipe);
// The same with the recipe marked as the output of the graph node `node_id` (the hash is
// unchanged: node ids are not part of it).
Type composition_value(const ImageRecipe& recipe, u128 node_id);

// The run of an effect whose builder takes the composition of slot 0 and the Float of slot 1
// (and converts on its own), the result marked with the node's id.
using CompositionFloatBuilder = Result<ImageRecipe> (*)(const ImageRecipe&, const Context&, float);
template <CompositionFloatBuilder Build>
Result<Type> composition_float_run(NodeRun& r) {
  const auto recipe = ZB_TRY(composition_input(r, 0));
  const float value = ZB_TRY(r.input<TypeKind::Float>(1));
  return composition_value(ZB_TRY(Build(*recipe, r.context, value)), r.id);
}

// An Image value sharing `image` (and its texture) under the image's own id; it counts the
// texture as what it holds.
Type image_value(Image image);

}  // namespace zanbrel
