// NullValue: the value of an unconnected input.
#include "graph/src/generated/node_runs.hpp"

namespace zanbrel::node_runs {

Result<Type> run(const nodes::NullValue&, NodeRun&) { return Type::null(); }

}  // namespace zanbrel::node_runs
