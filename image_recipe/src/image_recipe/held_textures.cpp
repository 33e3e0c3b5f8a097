// Walks a recipe tree for the textures its roots hold.
#include "image_recipe/src/image_recipe/held_textures.hpp"

#include <unordered_set>
#include <variant>
#include <vector>

#include "image_recipe/src/image/image.hpp"
#include "image_recipe/src/image_recipe/image_recipe.hpp"
#include "image_recipe/src/image_recipe/image_root_op.hpp"
#include "image_recipe/src/image_recipe/texture_root_op.hpp"

namespace zanbrel {
namespace {

// The texture a root node holds, or null for a node of another kind.
const TextureHandle* root_texture(const ImageRecipe& node) {
  if (const auto* image_root = node.op_as<ImageRootOp>())
    return image_root->image()->texture().get();
  if (const auto* texture_root = node.op_as<TextureRootOp>()) {
    const TiledOrHandle& texture = texture_root->texture();
    if (const auto* tiled = std::get_if<TiledTexture>(&texture)) return tiled->texture().get();
    return std::get<TiledTexture::SharedTexture>(texture).get();
  }
  return nullptr;
}

}  // namespace

uint64_t held_texture_bytes(const Image& image) {
  const SharedTexture texture = image.texture();
  return texture ? texture->bytes() : 0;
}

uint64_t held_texture_bytes(const ImageRecipe& recipe) {
  // Recipes share nodes, so the walk visits each node once and counts each texture once; an
  // explicit stack keeps deep chains off the native one.
  std::unordered_set<const ImageRecipeOp*> visited;
  std::unordered_set<const TextureHandle*> counted;
  std::vector<const ImageRecipe*> pending{&recipe};
  uint64_t bytes = 0;
  while (!pending.empty()) {
    const ImageRecipe* node = pending.back();
    pending.pop_back();
    if (!visited.insert(&node->op()).second) continue;
    const TextureHandle* texture = root_texture(*node);
    if (texture != nullptr && counted.insert(texture).second) bytes += texture->bytes();
    for (const ImageRecipeDependency& input : node->op().dependencies())
      pending.push_back(input.recipe);
  }
  return bytes;
}

}  // namespace zanbrel
