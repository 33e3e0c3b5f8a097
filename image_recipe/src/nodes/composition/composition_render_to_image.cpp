// CompositionRenderToImage: renders the composition's recipe into an image. The kind is cached
// by the executor, so a repeated execution does not render again.
#include "image_recipe/src/builders/recipe_output.hpp"
#include "image_recipe/src/generated/node_runs.hpp"
#include "image_recipe/src/nodes/composition_values.hpp"

namespace zanbrel::node_runs {

Task<Result<Type>> run(const nodes::CompositionRenderToImage&, NodeRun& r) {
  Result<std::shared_ptr<const ImageRecipe>> recipe = composition_input(r, 0);
  if (!recipe) co_return std::unexpected(std::move(recipe).error());
  Result<Image> image = co_await render_recipe_to_image(**recipe, r.context);
  if (!image) co_return std::unexpected(std::move(image).error());
  co_return image_value(std::move(*image));
}

}  // namespace zanbrel::node_runs
