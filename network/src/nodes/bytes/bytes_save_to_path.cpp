// BytesSaveToPath: writes the bytes to the path as given and returns the path. Not cached: every
// execution writes again. A save into a FIFO waits for its reader without holding a worker.
#include "kit/src/files/file_save.hpp"
#include "network/src/generated/node_runs.hpp"

namespace zanbrel::node_runs {

Task<Result<Type>> run(const nodes::BytesSaveToPath&, NodeRun& r) {
  const Bytes bytes = ZB_CO_TRY(r.input<TypeKind::Bytes>(0));
  std::string path = ZB_CO_TRY(r.input<TypeKind::String>(1));
  auto saving = save_file_replacing(path, bytes.span());
  Result<void> saved = co_await std::move(saving);
  if (!saved) co_return std::unexpected(std::move(saved).error());
  co_return Type::make<TypeKind::String>(std::move(path));
}

}  // namespace zanbrel::node_runs
