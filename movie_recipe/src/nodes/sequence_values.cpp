/*
 * Converts between graph Sequence values and MovieRecipe pointers; each new value gets a fresh
 * UniqueId and reports its size through held_bytes().
 */
#include "movie_recipe/src/nodes/sequence_values.hpp"

#include <utility>

namespace zanbrel {

Result<std::shared_ptr<const MovieRecipe>> sequence_input(const NodeRun& run, size_t slot) {
  const SequenceValue sequence = ZB_TRY(run.input<TypeKind::Sequence>(slot));
  // A null recipe is an internal error, not bad input.
  if (!sequence.recipe) return internal_error("a sequence value holds no recipe");
  return sequence.recipe;
}

Type sequence_value(MovieRecipe recipe) {
  return Type::make<TypeKind::Sequence>(
      SequenceValue{std::make_shared<const MovieRecipe>(std::move(recipe)), UniqueId::create(),
                    [](const MovieRecipe& r) { return r.held_bytes(); }});
}

}  // namespace zanbrel
