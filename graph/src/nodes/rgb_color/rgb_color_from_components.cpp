// RGBColorFromComponents: r, g, b copied unchanged.
#include "graph/src/generated/node_runs.hpp"
#include "graph/src/nodes/from_floats_run.hpp"

namespace zanbrel::node_runs {

Result<Type> run(const nodes::RGBColorFromComponents&, NodeRun& r) {
  return from_floats_run<TypeKind::RGBColor, 3>(r);
}

}  // namespace zanbrel::node_runs
