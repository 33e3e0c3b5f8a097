/*
 * Reads the recipe out of a Composition input, and wraps built recipes and images as graph values,
 * each with its identity and a counter of held bytes.
 */
#include "image_recipe/src/nodes/composition_values.hpp"

#include <utility>

#include "image_recipe/src/image_recipe/image_held_bytes.hpp"

namespace zanbrel {

Result<std::shared_ptr<const ImageRecipe>> composition_input(const NodeRun& run, size_t slot) {
  CompositionValue value = ZB_TRY(run.input<TypeKind::Composition>(slot));
  // A value with a null recipe is an internal error and is never passed on as null.
  if (!value.recipe) return internal_error("a composition value holds no recipe");
  return std::move(value.recipe);
}

Type composition_value(ImageRecipe recipe) {
  // The hash is taken before the recipe is moved into the shared pointer.
  const uint64_t hash = recipe.hash();
  return Type::make<TypeKind::Composition>(
      CompositionValue{hash, std::make_shared<const ImageRecipe>(std::move(recipe)),
                       [](const ImageRecipe& r) { return r.held_bytes(); }});
}

Type composition_value(const ImageRecipe& recipe, u128 node_id) {
  return composition_value(recipe.with_node_id(node_id));
}

Type image_value(Image image) {
  const UniqueId id = image.id();
  return Type::make<TypeKind::Image>(ImageWrapped{
      id, share_image(std::move(image)), [](const Image& i) { return image_held_bytes(i); }});
}

}  // namespace zanbrel
