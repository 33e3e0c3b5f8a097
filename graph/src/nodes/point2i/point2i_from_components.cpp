// Point2iFromComponents: the components copied unchanged.
#include <cstdint>

#include "graph/src/generated/node_runs.hpp"

namespace zanbrel::node_runs {

Result<Type> run(const nodes::Point2iFromComponents&, NodeRun& r) {
  // Slot 0 is read first, so when both inputs are wrong the error names slot 0.
  const int32_t x = ZB_TRY(r.input<TypeKind::Int>(0));
  const int32_t y = ZB_TRY(r.input<TypeKind::Int>(1));
  // The Ints are stored as given, with no range checks or conversion.
  return Type::make<TypeKind::Point2i>(Point2i{x, y});
}

}  // namespace zanbrel::node_runs
