// The LMSA component getters: each stored field returned bit for bit.
#include "graph/src/generated/node_runs.hpp"
#include "graph/src/nodes/component_run.hpp"

namespace zanbrel::node_runs {

Result<Type> run(const nodes::LMSAL&, NodeRun& r) {
  return component_run<TypeKind::LMSA, &LMSA::l>(r);
}
Result<Type> run(const nodes::LMSAM&, NodeRun& r) {
  return component_run<TypeKind::LMSA, &LMSA::m>(r);
}
Result<Type> run(const nodes::LMSAS&, NodeRun& r) {
  return component_run<TypeKind::LMSA, &LMSA::s>(r);
}
Result<Type> run(const nodes::LMSAAlpha&, NodeRun& r) {
  return component_run<TypeKind::LMSA, &LMSA::alpha>(r);
}

}  // namespace zanbrel::node_runs
