// ListGet, ListFirst and ListLength. The list slot is generic: the computations check it where
// they use it.
#include "graph/src/generated/node_runs.hpp"
#include "graph/src/nodes/list_operations.hpp"

namespace zanbrel::node_runs {

Result<Type> run(const nodes::ListGet&, NodeRun& r) { return list_get(r.inputs[0], r.inputs[1]); }
Result<Type> run(const nodes::ListFirst&, NodeRun& r) { return list_first(r.inputs[0]); }
Result<Type> run(const nodes::ListLength&, NodeRun& r) { return list_length(r.inputs[0]); }

}  // namespace zanbrel::node_runs
