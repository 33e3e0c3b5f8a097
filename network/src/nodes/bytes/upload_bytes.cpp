// UploadBytes: a PUT of the bytes to the URL with the given content type. Not cached: every
// execution uploads again.
#include "network/src/generated/node_runs.hpp"
#include "network/src/request.hpp"

namespace zanbrel::node_runs {

Task<Result<Type>> run(const nodes::UploadBytes&, NodeRun& r) {
  Result<Bytes> bytes = r.input<TypeKind::Bytes>(0);
  if (!bytes) co_return std::unexpected(std::move(bytes).error());
  Result<std::string> url = r.input<TypeKind::String>(1);
  if (!url) co_return std::unexpected(std::move(url).error());
  Result<std::string> content_type = r.input<TypeKind::String>(2);
  if (!content_type) co_return std::unexpected(std::move(content_type).error());
  const std::span<const uint8_t> span = bytes->span();
  std::vector<uint8_t> body(span.begin(), span.end());
  Result<void> sent = co_await network::upload_byte_list(std::move(body), std::move(*url),
                                                         std::move(*content_type));
  if (!sent) co_return std::unexpected(std::move(sent).error());
  co_return Type::void_value();
}

}  // namespace zanbrel::node_runs
