// Fusion: every node may replace itself and its inputs by a simpler equivalent tree, and every
// output-space sub-recipe the context already rendered becomes a texture root over the cached
// texture. Each changed hash teaches the rendered-texture cache that the old and the new hash
// stand for the same pixels, so a later render of the unfused recipe finds what this one left.
#include <fmt/format.h>

#include <optional>
#include <unordered_map>
#include <vector>

#include "image_recipe/src/image_recipe/image_recipe.hpp"
#include "image_recipe/src/image_recipe/render_context.hpp"
#include "image_recipe/src/image_recipe/texture_root_op.hpp"

namespace zanbrel {
namespace {

// The nodes fused so far by the tree fusion running on this thread, by operation (one per node).
// An operation's fusion asks for its inputs' fusions through ImageRecipe::fuse; the tree fusion
// has made them already, so the asking never descends and a nested fusion of another tree keeps
// its own table.
using FusedNodes = std::unordered_map<const ImageRecipeOp*, ImageRecipe>;
thread_local FusedNodes* fused_on_this_thread = nullptr;

}  // namespace

Result<ImageRecipe> ImageRecipe::fuse(const RenderContext& render_context) const {
  if (fused_on_this_thread) {
    auto found = fused_on_this_thread->find(&op());
    if (found != fused_on_this_thread->end()) return found->second;
    // An input the operation does not list among its dependencies: fused on its own.
  }
  return fuse_tree(render_context);
}

// Every node's fusion comes after its inputs', in the order the recursive fusion would reach
// them (a cached node first, its subtree never), with an explicit stack: a chain of any depth
// fuses in constant native stack, and a node shared by several parents fuses once.
Result<ImageRecipe> ImageRecipe::fuse_tree(const RenderContext& render_context) const {
  FusedNodes fused;
  struct Scope {
    FusedNodes* outer;
    ~Scope() { fused_on_this_thread = outer; }
  } scope{fused_on_this_thread};
  fused_on_this_thread = &fused;

  struct Item {
    const ImageRecipe* recipe;
    bool inputs_fused;
  };
  std::vector<Item> stack{{this, false}};
  while (!stack.empty()) {
    const Item item = stack.back();
    stack.pop_back();
    const ImageRecipeOp* key = &item.recipe->op();
    if (fused.contains(key)) continue;
    if (item.inputs_fused) {
      fused.emplace(key, ZB_TRY(item.recipe->fuse_operation(render_context)));
      continue;
    }
    if (std::optional<ImageRecipe> cached = ZB_TRY(item.recipe->cached_fusion(render_context))) {
      fused.emplace(key, std::move(*cached));
      continue;
    }
    stack.push_back({item.recipe, true});
    const std::vector<ImageRecipeDependency> dependencies = item.recipe->op().dependencies();
    for (auto it = dependencies.rbegin(); it != dependencies.rend(); ++it)
      stack.push_back({it->recipe, false});
  }
  return std::move(fused.at(&op()));
}

// A cached rendering of an output-space recipe stands in for the whole subtree.
Result<std::optional<ImageRecipe>> ImageRecipe::cached_fusion(
    const RenderContext& render_context) const {
  if (!output_space()) return std::nullopt;
  std::optional<TiledTexture> cached =
      ZB_TRY(render_context.texture_cache().get_tiled_texture(render_context.context(), hash()));
  if (!cached) return std::nullopt;
  ColorRepresentation representation = ZB_TRY(color_representation());
  return ImageRecipe::make<TextureRootOp>(std::move(*cached), std::move(representation));
}

Result<ImageRecipe> ImageRecipe::fuse_operation(const RenderContext& render_context) const {
  ImageRecipe fused = ZB_TRY(node_->op->fuse(render_context));
  if (fused.hash() != hash())
    ZB_TRY_VOID(
        render_context.texture_cache().mark_equivalent_computation_hash(hash(), fused.hash()));
  return fused;
}

Result<ImageRecipe> ImageRecipe::run_fuse(const RenderContext& render_context) const {
  uint64_t previous = hash();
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
