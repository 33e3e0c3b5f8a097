// The XYZA component getters: each stored field returned bit for bit.
#include "graph/src/generated/node_runs.hpp"
#include "graph/src/nodes/component_run.hpp"

namespace zanbrel::node_runs {

Result<Type> run(const nodes::XYZAX&, NodeRun& r) {
  return component_run<TypeKind::XYZA, &XYZA::x>(r);
}
Result<Type> run(const nodes::XYZAY&, NodeRun& r) {
  return component_run<TypeKind::XYZA, &XYZA::y>(r);
}
Result<Type> run(const nodes::XYZAZ&, NodeRun& r) {
  return component_run<TypeKind::XYZA, &XYZA::z>(r);
}
Result<Type> run(const nodes::XYZAAlpha&, NodeRun& r) {
  return component_run<TypeKind::XYZA, &XYZA::alpha>(r);
}

}  // namespace zanbrel::node_runs
