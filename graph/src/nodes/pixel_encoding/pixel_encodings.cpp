// The three pixel encodings, as fixed values.
#include "graph/src/generated/node_runs.hpp"

namespace zanbrel::node_runs {

// Each run ignores its inputs and returns the same enumerator every time. The three kinds differ
// only in which PixelEncoding they yield.
Result<Type> run(const nodes::PixelEncodingEncoded&, NodeRun&) {
  return Type::make<TypeKind::PixelEncoding>(PixelEncoding::Encoded);
}
Result<Type> run(const nodes::PixelEncodingLinear&, NodeRun&) {
  return Type::make<TypeKind::PixelEncoding>(PixelEncoding::Linear);
}
Result<Type> run(const nodes::PixelEncodingPremultipliedAlpha&, NodeRun&) {
  return Type::make<TypeKind::PixelEncoding>(PixelEncoding::PremultipliedAlpha);
}

}  // namespace zanbrel::node_runs
