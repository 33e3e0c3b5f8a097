// The files of one request to an inference server live in a directory of the client's own, made
// fresh (mode 0700) under the system temporary directory for the request and removed with
// everything in it when the request ends, whichever way.
//
// Whatever answers on the server's port counts as the server, so the paths its answer names
// are not trusted: only a regular file directly inside this directory is read, without following
// a link; any other path is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "inference/src/settings.hpp"

namespace zanbrel::inference {

// The largest answer file (a mask, a matte, the detections) read back from a server.
inline constexpr size_t kMaxExchangeFileBytes = size_t{1} << 30;

class ExchangeDir {
 public:
  // A new directory; the message is the operating system's.
  static Result<ExchangeDir> create();
  ExchangeDir(ExchangeDir&& other) noexcept;
  ExchangeDir& operator=(ExchangeDir&&) = delete;
  ExchangeDir(const ExchangeDir&) = delete;
  ~ExchangeDir();

  const std::string& path() const { return path_; }

  // A new empty file in the directory, named ".tmp", six random characters, ".png", created
  // exclusively (never an existing file or link); its path.
  Result<std::string> new_file() const;
  // The whole content of `path` when it names a regular file directly inside the directory, at
  // most kMaxExchangeFileBytes of it. A path refused for being elsewhere, and the directory it
  // is not in, are shown as outside_text_shown shows them; the file errors escape the name of
  // one inside.
  Result<std::vector<uint8_t>> read_own_file(const std::string& path) const;

 private:
  explicit ExchangeDir(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

// Replaces the file's content; the message is the operating system's.
Result<void> write_file(const std::string& path, const std::vector<uint8_t>& bytes);

// The folder of one request with the image written to its input file and an empty output file
// beside it. The messages name the client (`who`: "SAM-3", "background removal"), as in
// "Failed to create SAM-3 input file: ...".
struct PreparedExchange {
  ExchangeDir dir;
  std::string input;
  std::string output;
};
Result<PreparedExchange> prepare_exchange(const std::vector<uint8_t>& image,
                                          const std::string& who);

}  // namespace zanbrel::inference
