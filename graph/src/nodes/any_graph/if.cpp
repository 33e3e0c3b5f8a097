// If: evaluates only the chosen branch.
#include "graph/src/generated/node_runs.hpp"
#include "kit/src/context.hpp"

namespace zanbrel::node_runs {

// The branch runs as a nested execution with the same context (so Inputs bound around the If
// keep their values) and the same progress handle. Its outcome is returned unchanged, Null
// included.
Task<Result<Type>> run(const nodes::If& node, NodeRun& r) {
  Result<bool> condition = r.input<TypeKind::Bool>(0);
  if (!condition) co_return std::unexpected(std::move(condition).error());
  const Graph& branch = *condition ? node.then : node.otherwise;
  Result<Type> value = co_await Graph::execute(branch, r.context, r.handle);
  co_return value;
}

}  // namespace zanbrel::node_runs
