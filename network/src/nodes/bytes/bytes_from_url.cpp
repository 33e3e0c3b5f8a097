// BytesFromURL: the bytes the loading rule yields for its string. Cached by the executor, so a
// repeated execution with the same locator reads nothing again.
#include "network/src/generated/node_runs.hpp"
#include "network/src/load_locator.hpp"

namespace zanbrel::node_runs {

Task<Result<Type>> run(const nodes::BytesFromURL&, NodeRun& r) {
  Result<std::vector<uint8_t>> bytes = co_await network::load_locator_input(r, 0);
  if (!bytes) co_return std::unexpected(std::move(bytes).error());
  co_return Type::make<TypeKind::Bytes>(Bytes::make(std::move(*bytes)));
}

}  // namespace zanbrel::node_runs
