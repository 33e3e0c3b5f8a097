// OkLabAFromComponents: L, a, b, alpha copied unchanged.
#include "graph/src/generated/node_runs.hpp"
#include "graph/src/nodes/from_floats_run.hpp"

namespace zanbrel::node_runs {

Result<Type> run(const nodes::OkLabAFromComponents&, NodeRun& r) {
  return from_floats_run<TypeKind::OkLabA, 4>(r);
}

}  // namespace zanbrel::node_runs
