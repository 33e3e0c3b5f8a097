// Runs of the image sources and bridges: decoding bytes into an image, an image into a
// composition, and rendering a composition into an image. Decoding and rendering are the only
// steps here that touch the GPU; their kinds are cached by the executor, so a repeated
// execution does neither again.
#include "foundation/src/bytes.hpp"
#include "graph/src/nodes/node_run.hpp"
#include "image_recipe/src/builders/recipe_output.hpp"
#include "image_recipe/src/builders/recipe_roots.hpp"
#include "image_recipe/src/nodes/composition_values.hpp"
#include "image_recipe/src/nodes/image_node_runs.hpp"

namespace zanbrel {

namespace {

Type image_value(Image image) {
  const UniqueId id = image.id();
  return Type::make<TypeKind::Image>(ImageWrapped{id, share_image(std::move(image))});
}

Result<Type> run(const nodes::ImageFromBytes&, NodeRun& r) {
  const Bytes bytes = ZB_TRY(r.input<TypeKind::Bytes>(0));
  return image_value(ZB_TRY(Image::new_from_bytes(r.context, bytes.span())));
}

// The root shares the image (and its texture); nothing is copied.
Result<Type> run(const nodes::CompositionFromImage&, NodeRun& r) {
  const ImageWrapped image = ZB_TRY(r.input<TypeKind::Image>(0));
  if (!image.object) return internal_error("an image value holds no image");
  return composition_value(ZB_TRY(builders::root(image.object)));
}

Task<Result<Type>> run(const nodes::CompositionRenderToImage&, NodeRun& r) {
  Result<std::shared_ptr<const ImageRecipe>> recipe = composition_input(r, 0);
  if (!recipe) co_return std::unexpected(std::move(recipe).error());
  Result<Image> image = co_await render_recipe_to_image(**recipe, r.context);
  if (!image) co_return std::unexpected(std::move(image).error());
  co_return image_value(std::move(*image));
}

}  // namespace

void register_image_source_node_runs() {
  register_node_run<nodes::ImageFromBytes, run>();
  register_node_run<nodes::CompositionFromImage, run>();
  register_node_run<nodes::CompositionRenderToImage, run>();
}

}  // namespace zanbrel
