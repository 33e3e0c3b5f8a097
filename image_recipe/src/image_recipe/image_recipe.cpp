// Building, hashing, copying and querying recipe nodes, and the shared operation defaults.
#include "image_recipe/src/image_recipe/image_recipe.hpp"

#include "color/src/icc/icc_profile.hpp"
#include "kit/src/generated/error_variants.hpp"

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

Result<ProfiledColor> ImageRecipeOp::cpu_evaluate() const {
  return fail(errors::OpDoesNotSupportCPUEvaluation{});
}

ImageRecipe ImageRecipe::create(std::unique_ptr<ImageRecipeOp> op) {
  const bool output_space = op->output_space();
  Hasher h;
  h.write_u64(static_cast<uint64_t>(op->kind()));
  for (const ImageRecipeDependency& dependency : op->dependencies())
    h.write_u64(dependency.recipe->hash());
  op->hash_internal_items(h);
  return ImageRecipe(std::move(op), h.digest64(), output_space);
}

ImageRecipe::ImageRecipe(const ImageRecipe& other)
    : op_(other.op_ ? other.op_->clone() : nullptr),
      hash_(other.hash_),
      output_space_(other.output_space_),
      node_id_(other.node_id_) {}

ImageRecipe& ImageRecipe::operator=(const ImageRecipe& other) {
  if (this != &other) *this = ImageRecipe(other);
  return *this;
}

ImageRecipe::~ImageRecipe() = default;

ImageRecipe ImageRecipe::with_node_id(u128 node_id) const {
  ImageRecipe copy(*this);
  copy.node_id_ = node_id;
  return copy;
}

bool ImageRecipe::hit_test(Point2f point, const Transform2& transform,
                           std::vector<ImageRecipeHitTest>& hits) const {
  if (op_->hit_test(point, transform, hits)) return true;
  if (node_id_) hits.push_back(ImageRecipeHitTest{*this, transform});
  return false;
}

void ImageRecipe::find_in_tree(u128 node_id, const Transform2& transform,
                               std::vector<ImageRecipeTreeMatch>& matches) const {
  if (node_id_ == node_id)
    matches.push_back(ImageRecipeTreeMatch{*this, working_space_bounds(), transform});
  op_->find_in_tree(node_id, transform, matches);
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
  std::optional<ImageRecipe> found = op_->search_ancestor_in_tree(node_id, predicate, ancestors);
  ancestors.pop_back();
  return found;
}

Result<ColorProfile> fallback_working_color_profile() { return ColorProfile(ICCProfile::s_rgb()); }

}  // namespace zanbrel
