// IntToFloat: the nearest float, ties to even.
#include <cstdint>

#include "graph/src/generated/node_runs.hpp"
#include "graph/src/nodes/scalar_run.hpp"

namespace zanbrel::node_runs {

namespace {
float int_to_float(int32_t number) { return static_cast<float>(number); }
}  // namespace

Result<Type> run(const nodes::IntToFloat&, NodeRun& r) {
  return unary_run<TypeKind::Int, TypeKind::Float, &int_to_float>(r);
}

}  // namespace zanbrel::node_runs
