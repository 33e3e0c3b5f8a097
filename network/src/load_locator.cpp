#include "network/src/load_locator.hpp"

#include <utility>

#include "graph/src/file_system.hpp"
#include "kit/src/context.hpp"
#include "kit/src/files/file_read.hpp"
#include "kit/src/generated/error_variants.hpp"
#include "network/src/request.hpp"
#include "network/src/url.hpp"

namespace zanbrel::network {

LocatorKind classify_locator(std::string_view locator) {
  const std::optional<Url> url = parse_url(locator);
  if (!url) return LocatorKind::RelativePath;
  return url->scheme == "file" ? LocatorKind::FileUrl : LocatorKind::NetworkUrl;
}

Task<Result<std::vector<uint8_t>>> load_locator_bytes(std::string root_path, std::string locator,
                                                      HttpClient& client) {
  // Checked before parsing, which drops leading and trailing controls and percent-encodes the
  // others.
  ZB_CO_TRY_VOID(refuse_nul(locator, "the path or URL"));
  const std::optional<Url> url = parse_url(locator);
  if (!url) co_return FileSystem(std::move(root_path)).read_bytes(locator);
  if (url->scheme == "file") {
    const std::optional<std::string> path = file_url_to_path(*url);
    if (!path) co_return fail(errors::InvalidURL{});
    // A "%00" in the URL decodes to a NUL in the path, which the read refuses.
    co_return read_whole_file(*path, kMaxLoadedBytes);
  }
  // Named first: GCC 12 can destroy a temporary of a co_await operand twice.
  Request request{.url = std::move(locator)};
  Result<std::vector<uint8_t>> body = co_await get_bytes(std::move(request), client);
  co_return body;
}

Task<Result<std::vector<uint8_t>>> load_locator_input(NodeRun& r, size_t slot) {
  Result<std::string> locator = r.input<TypeKind::String>(slot);
  if (!locator) co_return std::unexpected(std::move(locator).error());
  std::string root = r.context.root_path();
  Result<std::vector<uint8_t>> bytes =
      co_await load_locator_bytes(std::move(root), std::move(*locator));
  co_return bytes;
}

}  // namespace zanbrel::network
