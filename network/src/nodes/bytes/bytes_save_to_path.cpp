// BytesSaveToPath: writes the bytes to the path as given and returns the path. Not cached: every
// execution writes again.
#include "graph/src/file_system.hpp"
#include "network/src/generated/node_runs.hpp"

namespace zanbrel::node_runs {

Result<Type> run(const nodes::BytesSaveToPath&, NodeRun& r) {
  const Bytes bytes = ZB_TRY(r.input<TypeKind::Bytes>(0));
  std::string path = ZB_TRY(r.input<TypeKind::String>(1));
  ZB_TRY(save_file_replacing(path, bytes.span()));
  return Type::make<TypeKind::String>(std::move(path));
}

}  // namespace zanbrel::node_runs
