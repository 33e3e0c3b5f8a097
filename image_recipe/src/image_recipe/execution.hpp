// Render planning: the unit of planned work and the geometry that places children.
//
// Screen coordinates are those of the render output. An execution's transform maps screen
// coordinates into its recipe's own; its bounds are in screen coordinates, absent when nothing
// of it is needed. A dependency's transform maps the dependency's coordinates into those of the
// operation that reads it.
#pragma once

#include <cstdint>
#include <optional>

#include "image_recipe/src/image_recipe/image_recipe.hpp"
#include "linalg/src/bounds.hpp"
#include "linalg/src/transform.hpp"

namespace zanbrel {

struct ImageRecipeExecution {
  // Lent from the fused tree, which lives for the whole planning call.
  const ImageRecipe* recipe;
  uint64_t hash;
  Transform2 transform;
  std::optional<Bounds2f> bounds;

  static ImageRecipeExecution create(const ImageRecipe& recipe, const Transform2& transform,
                                     const std::optional<Bounds2f>& bounds);
};

// XXH3-64 of the recipe's hash, the nine forward-matrix entries' bit patterns (row-major), the
// presence of bounds as 8 bytes and, when present, min x, min y, max x, max y as bit patterns.
// The stored inverse is not hashed.
uint64_t execution_hash(uint64_t recipe_hash, const Transform2& transform,
                        const std::optional<Bounds2f>& bounds);

// floor of the minima, ceil of the maxima, saturated to i32 (NaN gives 0), each axis ordered.
Bounds2i integer_bounds(const Bounds2f& bounds);

// Per axis (max of the minima, min of the maxima), a NaN operand giving way to the other
// value; absent when the result has no positive width or height.
std::optional<Bounds2f> intersect_bounds(const Bounds2f& a, const Bounds2f& b);

// The child execution for `dependency` of `parent` (which has bounds): the part of the child
// the parent needs, grown by the child's expand_bounds, limited to the child's working space.
ImageRecipeExecution child_execution(const ImageRecipeExecution& parent,
                                     const ImageRecipeDependency& dependency);

}  // namespace zanbrel
