// Point2fFromComponents: the components copied unchanged.
#include <cstdint>

#include "graph/src/generated/node_runs.hpp"

namespace zanbrel::node_runs {

Result<Type> run(const nodes::Point2fFromComponents&, NodeRun& r) {
  // Slot 0 is read first, so when both inputs are wrong the error names slot 0.
  const float x = ZB_TRY(r.input<TypeKind::Float>(0));
  const float y = ZB_TRY(r.input<TypeKind::Float>(1));
  // No rounding or checks are applied; NaN passes through.
  return Type::make<TypeKind::Point2f>(Point2f{x, y});
}

}  // namespace zanbrel::node_runs
