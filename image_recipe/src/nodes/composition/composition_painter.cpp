// CompositionPainter: a painter as a composition; the painter's list is shared, not copied.
#include "image_recipe/src/builders/geometry_builders.hpp"
#include "image_recipe/src/generated/node_runs.hpp"
#include "image_recipe/src/nodes/composition_values.hpp"
#include "image_recipe/src/nodes/painter_values.hpp"

namespace zanbrel::node_runs {

using namespace painter_values;

Result<Type> run(const nodes::CompositionPainter&, NodeRun& r) {
  return composition_value(builders::painter(ZB_TRY(painter_input(r, 0))), r.id);
}

}  // namespace zanbrel::node_runs
