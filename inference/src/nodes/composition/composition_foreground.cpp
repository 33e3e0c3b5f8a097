// CompositionForegroundMask and CompositionForegroundCutout: the background-removal server's
// matte of a composition, as a mask or as the subject cut out with its edge colours
// re-estimated.
#include "image_recipe/src/builders/refine_foreground.hpp"
#include "image_recipe/src/nodes/composition_values.hpp"
#include "inference/src/foreground.hpp"
#include "inference/src/generated/node_runs.hpp"

namespace zanbrel::node_runs {

Task<Result<Type>> run(const nodes::CompositionForegroundMask&, NodeRun& r) {
  Result<std::shared_ptr<const ImageRecipe>> source = composition_input(r, 0);
  if (!source) co_return std::unexpected(std::move(source).error());
  Result<ImageRecipe> mask = co_await inference::foreground_mask(r.context, **source);
  if (!mask) co_return std::unexpected(std::move(mask).error());
  co_return composition_value(*mask, r.id);
}

Task<Result<Type>> run(const nodes::CompositionForegroundCutout&, NodeRun& r) {
  Result<std::shared_ptr<const ImageRecipe>> source = composition_input(r, 0);
  if (!source) co_return std::unexpected(std::move(source).error());
  Result<ImageRecipe> matte = co_await inference::foreground_mask(r.context, **source);
  if (!matte) co_return std::unexpected(std::move(matte).error());
  Result<ImageRecipe> cutout = builders::refine_foreground(**source, r.context, *matte);
  if (!cutout) co_return std::unexpected(std::move(cutout).error());
  co_return composition_value(*cutout, r.id);
}

}  // namespace zanbrel::node_runs
