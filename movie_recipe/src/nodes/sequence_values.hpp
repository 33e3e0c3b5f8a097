// Sequences as graph values: reading the recipe of a Sequence input and wrapping a new recipe
// with a fresh identity.
#pragma once

#include <cstddef>
#include <memory>

#include "graph/src/nodes/node_run.hpp"
#include "movie_recipe/src/movie_recipe.hpp"

namespace zanbrel {

// The recipe of input `slot`: InvalidInput "expected type Sequence" for another variant.
Result<std::shared_ptr<const MovieRecipe>> sequence_input(const NodeRun& run, size_t slot);

// A Sequence value holding `recipe` under an identity drawn now.
Type sequence_value(MovieRecipe recipe);

}  // namespace zanbrel
