// IntRange: the Ints from min to max as a list.
#include "graph/src/generated/node_runs.hpp"
#include "graph/src/nodes/number_math.hpp"
#include "graph/src/nodes/scalar_run.hpp"

namespace zanbrel::node_runs {

Result<Type> run(const nodes::IntRange&, NodeRun& r) {
  return binary_run<TypeKind::Int, TypeKind::IntList, &number_math::int_range>(r);
}

}  // namespace zanbrel::node_runs
