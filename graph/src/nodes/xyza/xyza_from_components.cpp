// XYZAFromComponents: X, Y, Z, alpha copied unchanged.
#include "graph/src/generated/node_runs.hpp"
#include "graph/src/nodes/from_floats_run.hpp"

namespace zanbrel::node_runs {

Result<Type> run(const nodes::XYZAFromComponents&, NodeRun& r) {
  return from_floats_run<TypeKind::XYZA, 4>(r);
}

}  // namespace zanbrel::node_runs
