// The shape shared by operations over one input placed with the identity transform: the input
// is their only dependency, and tree queries pass straight through them to it.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "image_recipe/src/image_recipe/image_recipe.hpp"

namespace zanbrel {

template <class Record, ImageRecipeKind Kind>
class ImageRecipeUnaryOpOf : public ImageRecipeOpOf<Record, Kind> {
 public:
  explicit ImageRecipeUnaryOpOf(ImageRecipe input) : input_(std::move(input)) {}

  const ImageRecipe& input() const { return input_; }

  std::vector<ImageRecipeDependency> dependencies() const override {
    return {ImageRecipeDependency{&input_, Transform2::identity()}};
  }
  bool hit_test(Point2f point, const Transform2& transform,
                std::vector<ImageRecipeHitTest>& hits) const override {
    return input_.hit_test(point, transform, hits);
  }
  void find_in_tree(u128 node_id, const Transform2& transform,
                    std::vector<ImageRecipeTreeMatch>& matches) const override {
    input_.find_in_tree(node_id, transform, matches);
  }
  std::optional<ImageRecipe> search_ancestor_in_tree(
      u128 node_id, const ImageRecipeOpPredicate& predicate,
      std::vector<ImageRecipe>& ancestors) const override {
    return input_.search_ancestor_in_tree(node_id, predicate, ancestors);
  }
  Bounds2f working_space_bounds() const override { return input_.working_space_bounds(); }

 private:
  ImageRecipe input_;
};

}  // namespace zanbrel
