// The OkLabA component getters: each stored field returned bit for bit.
#include "graph/src/generated/node_runs.hpp"
#include "graph/src/nodes/component_run.hpp"

namespace zanbrel::node_runs {

Result<Type> run(const nodes::OkLabAL&, NodeRun& r) {
  return component_run<TypeKind::OkLabA, &OkLabA::l>(r);
}
Result<Type> run(const nodes::OkLabAA&, NodeRun& r) {
  return component_run<TypeKind::OkLabA, &OkLabA::a>(r);
}
Result<Type> run(const nodes::OkLabAB&, NodeRun& r) {
  return component_run<TypeKind::OkLabA, &OkLabA::b>(r);
}
Result<Type> run(const nodes::OkLabAAlpha&, NodeRun& r) {
  return component_run<TypeKind::OkLabA, &OkLabA::alpha>(r);
}

}  // namespace zanbrel::node_runs
