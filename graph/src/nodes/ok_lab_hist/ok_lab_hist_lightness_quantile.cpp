// OkLabHistLightnessQuantile: the lightness below which a share of the histogram's weight lies.
#include "graph/src/generated/node_runs.hpp"

namespace zanbrel::node_runs {

Result<Type> run(const nodes::OkLabHistLightnessQuantile&, NodeRun& r) {
  const OkLabHist hist = ZB_TRY(r.input<TypeKind::OkLabHist>(0));
  const float quantile = ZB_TRY(r.input<TypeKind::Float>(1));
  return Type::make<TypeKind::Float>(hist.lightness_quantile(quantile));
}

}  // namespace zanbrel::node_runs
