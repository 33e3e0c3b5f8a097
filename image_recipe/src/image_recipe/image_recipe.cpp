// Building, hashing, copying and querying recipe nodes, and the shared operation defaults.
#include "image_recipe/src/image_recipe/image_recipe.hpp"

#include "color/src/icc/icc_profile.hpp"
#include "kit/src/generated/error_variants.hpp"
#include "kit/src/saturating.hpp"

namespace zanbrel {

std::string_view to_string(ImageRecipeKind kind) {
  switch (kind) {
    case ImageRecipeKind::ImageRoot:
      return "ImageRoot";
    case ImageRecipeKind::TextureRoot:
      return "TextureRoot";
    case ImageRecipeKind::Crop:
      return "Crop";
    case ImageRecipeKind::Morphological:
      return "Morphological";
    case ImageRecipeKind::Convolution:
      return "Convolution";
    case ImageRecipeKind::Blend:
      return "Blend";
    case ImageRecipeKind::ModifyOrientation:
      return "ModifyOrientation";
    case ImageRecipeKind::Passthrough:
      return "Passthrough";
    case ImageRecipeKind::Painter:
      return "Painter";
    case ImageRecipeKind::Blit:
      return "Blit";
    case ImageRecipeKind::MarkColorRepresentation:
      return "MarkColorRepresentation";
    case ImageRecipeKind::ColorTransformerShader:
      return "ColorTransformerShader";
    case ImageRecipeKind::PointEffectShader:
      return "PointEffectShader";
    case ImageRecipeKind::ProfiledColorRoot:
      return "ProfiledColorRoot";
    case ImageRecipeKind::SpacialEffectShader:
      return "SpacialEffectShader";
    case ImageRecipeKind::FreeformShader:
      return "FreeformShader";
    case ImageRecipeKind::Transparent:
      return "Transparent";
  }
  return "Unknown";
}

bool ImageRecipeOp::hit_test(Point2f, const Transform2&, std::vector<ImageRecipeHitTest>&) const {
  return true;
}

void ImageRecipeOp::find_in_tree(u128, const Transform2&,
                                 std::vector<ImageRecipeTreeMatch>&) const {}

std::optional<ImageRecipe> ImageRecipeOp::search_ancestor_in_tree(u128,
                                                                  const ImageRecipeOpPredicate&,
                                                                  std::vector<ImageRecipe>&) const {
  return std::nullopt;
}

Result<ColorRepresentation> ImageRecipeOp::color_representation() const {
  const ImageRecipe* input = color_representation_input();
  if (!input)
    return internal_error("an operation without an input states no colour representation");
  return input->color_representation();
}

Result<ProfiledColor> ImageRecipeOp::cpu_evaluate() const {
  return fail(errors::OpDoesNotSupportCPUEvaluation{});
}

// Every query answered here is taken from the inputs' nodes, which hold theirs already, so
// building a node costs the same at any depth.
ImageRecipe ImageRecipe::create(std::unique_ptr<ImageRecipeOp> op) {
  auto node = std::make_shared<Node>();
  node->output_space = op->output_space();
  node->bounds = op->working_space_bounds();
  if (const ImageRecipe* input = op->color_representation_input())
    node->color_representation = input->node_->color_representation;
  else
    node->color_representation =
        std::make_shared<const Result<ColorRepresentation>>(op->color_representation());
  node->held_bytes = op->own_held_bytes();
  Hasher h;
  h.write_u64(static_cast<uint64_t>(op->kind()));
  for (const ImageRecipeDependency& dependency : op->dependencies()) {
    h.write_u64(dependency.recipe->hash());
    node->held_bytes = saturating_add(node->held_bytes, dependency.recipe->held_bytes());
  }
  op->hash_internal_items(h);
  node->hash = h.digest64();
  node->op = std::move(op);
  return ImageRecipe(std::move(node));
}

ImageRecipe& ImageRecipe::operator=(ImageRecipe other) noexcept {
  std::swap(node_, other.node_);
  std::swap(node_id_, other.node_id_);
  return *this;
}

ImageRecipe::~ImageRecipe() { release(std::move(node_)); }

// Letting go of a node's last owner destroys its operation, whose input recipes then let go of
// theirs, and so on down the tree: by plain recursion that takes native stack in proportion to
// the tree's depth. So the outermost release on a thread drops the nodes one after another,
// and a recipe destroyed meanwhile on that thread (inside some node's destruction) only hands
// its node to that release. Whether a node goes is the shared pointer's own decision, taken at
// its last owner's release, so no other thread's last read of it can overlap its destruction.
void ImageRecipe::release(std::shared_ptr<Node> node) {
  thread_local std::vector<std::shared_ptr<Node>>* releasing = nullptr;
  if (!node) return;
  if (releasing) {
    releasing->push_back(std::move(node));
    return;
  }
  std::vector<std::shared_ptr<Node>> pending;
  releasing = &pending;
  node.reset();
  while (!pending.empty()) {
    std::shared_ptr<Node> next = std::move(pending.back());
    pending.pop_back();
    next.reset();
  }
  releasing = nullptr;
}

Result<ColorRepresentation> ImageRecipe::color_representation() const {
  const Result<ColorRepresentation>& representation = *node_->color_representation;
  if (!representation) return std::unexpected(representation.error().clone());
  return *representation;
}

ImageRecipe ImageRecipe::with_node_id(u128 node_id) const {
  ImageRecipe copy(*this);
  copy.node_id_ = node_id;
  return copy;
}

bool ImageRecipe::hit_test(Point2f point, const Transform2& transform,
                           std::vector<ImageRecipeHitTest>& hits) const {
  if (node_->op->hit_test(point, transform, hits)) return true;
  if (node_id_) hits.push_back(ImageRecipeHitTest{*this, transform});
  return false;
}

void ImageRecipe::find_in_tree(u128 node_id, const Transform2& transform,
                               std::vector<ImageRecipeTreeMatch>& matches) const {
  if (node_id_ == node_id)
    matches.push_back(ImageRecipeTreeMatch{*this, working_space_bounds(), transform});
  node_->op->find_in_tree(node_id, transform, matches);
}

std::optional<ImageRecipe> ImageRecipe::search_ancestor_in_tree(
    u128 node_id, const ImageRecipeOpPredicate& predicate,
    std::vector<ImageRecipe>& ancestors) const {
  if (node_id_ == node_id) {
    for (auto it = ancestors.rbegin(); it != ancestors.rend(); ++it) {
      if (predicate(it->op())) return *it;
    }
    return std::nullopt;
  }
  ancestors.push_back(*this);
  std::optional<ImageRecipe> found =
      node_->op->search_ancestor_in_tree(node_id, predicate, ancestors);
  ancestors.pop_back();
  return found;
}

Result<ColorProfile> fallback_working_color_profile() { return ColorProfile(ICCProfile::s_rgb()); }

}  // namespace zanbrel
