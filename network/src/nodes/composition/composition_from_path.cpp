// CompositionFromPath: the image a locator names (a path under the root, a file URL or a network
// URL), decoded, as a composition upright by its EXIF orientation. Cached by the executor, so a
// repeated execution neither loads nor decodes again.
#include "foundation/src/bytes.hpp"
#include "image_recipe/src/builders/recipe_roots.hpp"
#include "image_recipe/src/nodes/composition_values.hpp"
#include "network/src/generated/node_runs.hpp"
#include "network/src/load_locator.hpp"

namespace zanbrel::node_runs {

Task<Result<Type>> run(const nodes::CompositionFromPath&, NodeRun& r) {
  Result<std::vector<uint8_t>> loaded = co_await network::load_locator_input(r, 0);
  if (!loaded) co_return std::unexpected(std::move(loaded).error());
  Result<Image> image = [&] {
    // The bytes are released once decoded.
    const Bytes bytes = Bytes::make(std::move(*loaded));
    return Image::new_from_bytes(r.context, bytes.span());
  }();
  if (!image) co_return std::unexpected(std::move(image).error());
  Result<ImageRecipe> recipe = builders::root_from_image(std::move(*image));
  if (!recipe) co_return std::unexpected(std::move(recipe).error());
  co_return composition_value(std::move(*recipe));
}

}  // namespace zanbrel::node_runs
