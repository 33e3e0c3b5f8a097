// ImageToBytes: the PNG file of an image, read back from the GPU. Cached by the executor, so a
// repeated execution does not read the texture back again.
#include "foundation/src/bytes.hpp"
#include "image_recipe/src/builders/recipe_output.hpp"
#include "image_recipe/src/generated/node_runs.hpp"
#include "image_recipe/src/nodes/composition_values.hpp"

namespace zanbrel::node_runs {

Task<Result<Type>> run(const nodes::ImageToBytes&, NodeRun& r) {
  Result<ImageWrapped> image = r.input<TypeKind::Image>(0);
  if (!image) co_return std::unexpected(std::move(image).error());
  if (!image->object) co_return internal_error("an image value holds no image");
  const PngImage* png = image->object->png();
  // A decoded JPEG keeps its samples unoriented, and CMYK ones unconverted, so its texture is no
  // PNG yet; a render (CompositionFromImage, then CompositionRenderToImage) makes it one.
  if (!png)
    co_return invalid_input(
        "a decoded JPEG image has no PNG encoding; render it to an image first (Composition from "
        "Image, then Composition Render to Image)");
  Result<std::vector<uint8_t>> bytes = co_await png_image_to_png_bytes(*png, r.context);
  if (!bytes) co_return std::unexpected(std::move(bytes).error());
  co_return Type::make<TypeKind::Bytes>(Bytes::make(std::move(*bytes)));
}

}  // namespace zanbrel::node_runs
