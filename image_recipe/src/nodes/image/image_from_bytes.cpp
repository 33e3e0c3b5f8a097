// ImageFromBytes: decodes PNG or JPEG bytes into an image on the GPU. The kind is cached by the
// executor, so a repeated execution does not decode again.
#include "foundation/src/bytes.hpp"
#include "image_recipe/src/generated/node_runs.hpp"
#include "image_recipe/src/nodes/composition_values.hpp"

namespace zanbrel::node_runs {

Result<Type> run(const nodes::ImageFromBytes&, NodeRun& r) {
  const Bytes bytes = ZB_TRY(r.input<TypeKind::Bytes>(0));
  return image_value(ZB_TRY(Image::new_from_bytes(r.context, bytes.span())));
}

}  // namespace zanbrel::node_runs
