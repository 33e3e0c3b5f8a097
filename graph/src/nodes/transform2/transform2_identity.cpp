// Transform2Identity.
#include "graph/src/generated/node_runs.hpp"

namespace zanbrel::node_runs {

// No input is read, so this run cannot fail and always gives the same value.
Result<Type> run(const nodes::Transform2Identity&, NodeRun&) {
  return Type::make<TypeKind::Transform2>(Transform2::identity());
}

}  // namespace zanbrel::node_runs
