// Creation of the shared cache folder.
#include "kit/src/cache_directory.hpp"

#include <system_error>

#include "kit/src/scratch_directory.hpp"

namespace zanbrel {

// Builds the path under the system temporary directory and creates it through the error-code
// overload, so a failure returns as a folder error naming that path instead of throwing.
Result<CacheDirectory> CacheDirectory::create() {
  std::filesystem::path path = system_temp_directory() / "zanbrel_cache";
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) return std::unexpected(folder_error(path, ec));
  return CacheDirectory(std::move(path));
}

}  // namespace zanbrel
