// RGBAColorFromComponents: r, g, b, a copied unchanged; the catalogue's 0..1 range is a hint.
#include "graph/src/generated/node_runs.hpp"
#include "graph/src/nodes/from_floats_run.hpp"

namespace zanbrel::node_runs {

Result<Type> run(const nodes::RGBAColorFromComponents&, NodeRun& r) {
  return from_floats_run<TypeKind::RGBAColor, 4>(r);
}

}  // namespace zanbrel::node_runs
