// Fusion: every node may replace itself and its inputs by a simpler equivalent tree, and every
// output-space sub-recipe the context already rendered becomes a texture root over the cached
// texture. Each changed hash teaches the rendered-texture cache that the old and the new hash
// stand for the same pixels, so a later render of the unfused recipe finds what this one left.
#include <fmt/format.h>

#include "image_recipe/src/image_recipe/image_recipe.hpp"
#include "image_recipe/src/image_recipe/render_context.hpp"
#include "image_recipe/src/image_recipe/texture_root_op.hpp"

namespace zanbrel {

Result<ImageRecipe> ImageRecipe::fuse(const RenderContext& render_context) const {
  const TextureCache& cache = render_context.texture_cache();
  if (output_space_) {
    std::optional<TiledTexture> cached =
        ZB_TRY(cache.get_tiled_texture(render_context.context(), hash_));
    if (cached) {
      ColorRepresentation representation = ZB_TRY(color_representation());
      return ImageRecipe::make<TextureRootOp>(std::move(*cached), std::move(representation));
    }
  }
  ImageRecipe fused = ZB_TRY(op_->fuse(render_context));
  if (fused.hash() != hash_)
    ZB_TRY_VOID(cache.mark_equivalent_computation_hash(hash_, fused.hash()));
  return fused;
}

Result<ImageRecipe> ImageRecipe::run_fuse(const RenderContext& render_context) const {
  uint64_t previous = hash_;
  ImageRecipe current = ZB_TRY(fuse(render_context));
  // An operation whose fusion never settles would otherwise spin this render for ever while it
  // holds one of the context's render permits.
  for (int pass = 1; current.hash() != previous; ++pass) {
    if (pass >= kMaxFusePasses) {
      return internal_error(
          fmt::format("fusion did not reach a fixed point after {} passes (last hash {})",
                      kMaxFusePasses, current.hash()));
    }
    previous = current.hash();
    ImageRecipe next = ZB_TRY(current.fuse(render_context));
    current = std::move(next);
  }
  return current;
}

}  // namespace zanbrel
