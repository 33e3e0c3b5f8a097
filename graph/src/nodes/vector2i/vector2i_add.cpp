// Vector2iAdd: the componentwise sum; the sums wrap.
#include "graph/src/generated/node_runs.hpp"
#include "graph/src/nodes/vector_sum_run.hpp"

namespace zanbrel::node_runs {

Result<Type> run(const nodes::Vector2iAdd&, NodeRun& r) {
  return vector_sum_run<TypeKind::Vector2i>(r);
}

}  // namespace zanbrel::node_runs
