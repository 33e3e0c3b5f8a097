// FloatRoundToInt: half away from zero, saturated to the Int range.
#include "graph/src/generated/node_runs.hpp"
#include "graph/src/nodes/number_math.hpp"
#include "graph/src/nodes/scalar_run.hpp"

namespace zanbrel::node_runs {

Result<Type> run(const nodes::FloatRoundToInt&, NodeRun& r) {
  return unary_run<TypeKind::Float, TypeKind::Int, &number_math::round_to_int>(r);
}

}  // namespace zanbrel::node_runs
