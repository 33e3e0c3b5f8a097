// Pi, FloatSin and FloatCos.
#include <bit>
#include <cmath>
#include <cstdint>

#include "graph/src/generated/node_runs.hpp"
#include "graph/src/nodes/run_kinds.hpp"
#include "graph/src/nodes/scalar_run.hpp"

namespace zanbrel::node_runs {

namespace {

// The single-precision float nearest to pi, 3.14159274.
constexpr uint32_t kPiBits = 0x40490FDBu;

// The C library's single-precision functions, whose results the nodes pass on unchanged.
float c_sin(float angle) { return ::sinf(angle); }
float c_cos(float angle) { return ::cosf(angle); }

}  // namespace

Result<Type> run(const nodes::Pi&, NodeRun&) {
  return Type::make<kFloat>(std::bit_cast<float>(kPiBits));
}
Result<Type> run(const nodes::FloatSin&, NodeRun& r) {
  return unary_run<kFloat, kFloat, &c_sin>(r);
}
Result<Type> run(const nodes::FloatCos&, NodeRun& r) {
  return unary_run<kFloat, kFloat, &c_cos>(r);
}

}  // namespace zanbrel::node_runs
