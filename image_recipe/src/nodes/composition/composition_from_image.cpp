// CompositionFromImage: a composition whose root is the image.
#include "image_recipe/src/builders/recipe_roots.hpp"
#include "image_recipe/src/generated/node_runs.hpp"
#include "image_recipe/src/nodes/composition_values.hpp"

namespace zanbrel::node_runs {

// The root shares the image (and its texture); nothing is copied.
Result<Type> run(const nodes::CompositionFromImage&, NodeRun& r) {
  const ImageWrapped image = ZB_TRY(r.input<TypeKind::Image>(0));
  if (!image.object) return internal_error("an image value holds no image");
  return composition_value(ZB_TRY(builders::root(image.object)));
}

}  // namespace zanbrel::node_runs
