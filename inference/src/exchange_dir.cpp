#include "inference/src/exchange_dir.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "kit/src/files/file_read.hpp"
#include "kit/src/files/file_write.hpp"
#include "kit/src/text_util.hpp"

namespace zanbrel::inference {

namespace {

std::string os_text(int error) { return std::strerror(error); }

// The final component of `path` when its directory part is exactly `dir`, else nothing.
std::optional<std::string> name_inside(const std::string& dir, const std::string& path) {
  // The system would read a path only up to a NUL byte: such a path names nothing the server
  // could have meant.
  if (path.find('\0') != std::string::npos) return std::nullopt;
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return std::nullopt;
  const std::string parent = path.substr(0, slash);
  const std::string name = path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  std::error_code error;
  const std::filesystem::path real_parent = std::filesystem::canonical(parent, error);
  if (error || real_parent != std::filesystem::path(dir)) return std::nullopt;
  return name;
}

}  // namespace

Result<ExchangeDir> ExchangeDir::create() {
  std::error_code error;
  std::filesystem::path base = std::filesystem::temp_directory_path(error);
  if (error) return io_failure(error.message());
  // The directory is named by its canonical path, so that answers naming it through a link
  // (/tmp being one on some systems) still compare equal.
  base = std::filesystem::canonical(base, error);
  if (error) return io_failure(error.message());
  std::string pattern = (base / "zanbrel-inference-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return io_failure(os_text(errno));
  return ExchangeDir(std::move(pattern));
}

ExchangeDir::ExchangeDir(ExchangeDir&& other) noexcept : path_(std::move(other.path_)) {
  other.path_.clear();
}

ExchangeDir::~ExchangeDir() {
  if (path_.empty()) return;
  std::error_code ignored;  // nothing to report to: the request already has its outcome
  std::filesystem::remove_all(path_, ignored);
}

Result<std::string> ExchangeDir::new_file() const {
  std::string pattern = path_ + "/.tmpXXXXXX.png";
  const int fd = ::mkstemps(pattern.data(), 4);
  if (fd < 0) return io_failure(os_text(errno));
  ::close(fd);
  return pattern;
}

Result<std::vector<uint8_t>> ExchangeDir::read_own_file(const std::string& path) const {
  const std::optional<std::string> name = name_inside(path_, path);
  if (!name) {
    // The folder is named after TMPDIR, which may hold anything too.
    return io_failure("refusing to read " + outside_text_shown(path) + ": it is not a file of " +
                      outside_text_shown(path_));
  }
  // The directory is our own (mode 0700), so its path names the same folder as the check above;
  // the file itself may be a link or a FIFO the server put there.
  return read_whole_file(path_ + "/" + *name, kMaxExchangeFileBytes, LastLink::Refuse);
}

Result<void> write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  return overwrite_regular_file(path, bytes);
}

Result<PreparedExchange> prepare_exchange(const std::vector<uint8_t>& image,
                                          const std::string& who) {
  Result<ExchangeDir> dir = ExchangeDir::create();
  if (!dir)
    return io_failure("Failed to create " + who + " input file: " + failure_text(dir.error()));
  Result<std::string> input = dir->new_file();
  if (!input)
    return io_failure("Failed to create " + who + " input file: " + failure_text(input.error()));
  Result<std::string> output = dir->new_file();
  if (!output)
    return io_failure("Failed to create " + who + " output file: " + failure_text(output.error()));
  Result<void> written = write_file(*input, image);
  if (!written)
    return io_failure("Failed to write " + who + " input file: " + failure_text(written.error()));
  return PreparedExchange{std::move(*dir), std::move(*input), std::move(*output)};
}

}  // namespace zanbrel::inference
