#include "inference/src/exchange_dir.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace zanbrel::inference {

namespace {

std::string os_text(int error) { return std::strerror(error); }

// The final component of `path` when its directory part is exactly `dir`, else nothing.
std::optional<std::string> name_inside(const std::string& dir, const std::string& path) {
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
  if (!name) return io_failure("refusing to read " + path + ": it is not a file of " + path_);
  const int dir = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return io_failure(os_text(errno));
  const int fd = ::openat(dir, name->c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  const int open_error = errno;
  ::close(dir);
  if (fd < 0) return io_failure(os_text(open_error));
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return io_failure("refusing to read " + path + ": it is not a regular file");
  }
  std::vector<uint8_t> bytes;
  uint8_t buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int read_error = errno;
      ::close(fd);
      return io_failure(os_text(read_error));
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  ::close(fd);
  return bytes;
}

Result<void> write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return io_failure(os_text(errno));
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int write_error = errno;
      ::close(fd);
      return io_failure(os_text(write_error));
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) return io_failure(os_text(errno));
  return {};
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
