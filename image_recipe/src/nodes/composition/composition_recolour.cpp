// Recolouring a composition with given colours: palette reduction and duotone. Each run reads
// its inputs in slot order and calls one builder, which converts the colours and the composition
// to OkLab and refuses a palette the shader cannot hold; the result is marked with the node's id.
#include <utility>
#include <vector>

#include "graph/src/value/typed_generic_list.hpp"
#include "image_recipe/src/builders/palette_builders.hpp"
#include "image_recipe/src/generated/node_runs.hpp"
#include "image_recipe/src/nodes/color_values.hpp"
#include "image_recipe/src/nodes/composition_values.hpp"

namespace zanbrel::node_runs {

Result<Type> run(const nodes::CompositionPaletteReduction&, NodeRun& r) {
  const auto recipe = ZB_TRY(composition_input(r, 0));
  const GenericList list = ZB_TRY(r.input<TypeKind::ProfiledColorList>(1));
  std::vector<ProfiledColor> palette;
  for (const Opaque<ProfiledColor>& colour : ZB_TRY(list.as_profiled_color_list()).to_vec()) {
    if (!colour.get()) return internal_error("a ProfiledColor value holds nothing");
    palette.push_back(*colour.get());
  }
  return composition_value(ZB_TRY(builders::palette_reduction(*recipe, r.context, palette)), r.id);
}

Result<Type> run(const nodes::CompositionDuotone&, NodeRun& r) {
  const auto recipe = ZB_TRY(composition_input(r, 0));
  const float threshold = ZB_TRY(r.input<TypeKind::Float>(1));
  const ProfiledColor color_1 = ZB_TRY(profiled_color_input(r, 2));
  const ProfiledColor color_2 = ZB_TRY(profiled_color_input(r, 3));
  return composition_value(
      ZB_TRY(builders::duotone(*recipe, r.context, color_1, color_2, threshold)), r.id);
}

}  // namespace zanbrel::node_runs
