#include "kit/src/files/saves_in_flight.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "kit/src/files/file_errors.hpp"
#include "kit/src/generated/error_variants.hpp"

namespace zanbrel {

namespace {

std::unexpected<Error> process_ending() { return fail(errors::IoFailed{"the process is ending"}); }

}  // namespace

SaveInFlight::SaveInFlight(SaveInFlight&& other) noexcept
    : registry_(std::exchange(other.registry_, nullptr)),
      id_(other.id_),
      fd_(std::exchange(other.fd_, -1)) {}

SaveInFlight::~SaveInFlight() {
  if (fd_ >= 0) ::close(fd_);
  if (registry_) registry_->drop(id_);
}

Result<void> SaveInFlight::finish(const std::string& target) {
  const int closed = ::close(std::exchange(fd_, -1));
  if (closed != 0) return io_error(errno);
  ZB_TRY_VOID(registry_->rename(id_, target));
  registry_ = nullptr;
  return {};
}

// The file is created under the lock, so that `end` either finds it registered or refuses it.
Result<SaveInFlight> SavesInFlight::create(const std::string& temp, bool* folder_gone) {
  std::lock_guard lock(mutex_);
  if (ended_) return process_ending();
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    const int error = errno;
    if (folder_gone) *folder_gone = error == ENOENT;
    return io_error(error);
  }
  const uint64_t id = next_id_++;
  temporaries_.emplace(id, temp);
  return SaveInFlight(this, id, fd);
}

void SavesInFlight::wait_until_none(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  none_left_.wait_for(lock, limit, [this] { return temporaries_.empty(); });
}

void SavesInFlight::end() {
  std::lock_guard lock(mutex_);
  ended_ = true;
  for (const auto& [id, temp] : temporaries_) ::unlink(temp.c_str());
  temporaries_.clear();
}

// Under the lock, so that `end` never removes a file the rename has already made the target.
Result<void> SavesInFlight::rename(uint64_t id, const std::string& target) {
  std::lock_guard lock(mutex_);
  const auto found = temporaries_.find(id);
  if (found == temporaries_.end()) return process_ending();
  if (::rename(found->second.c_str(), target.c_str()) != 0) return io_error(errno);
  temporaries_.erase(found);
  if (temporaries_.empty()) none_left_.notify_all();
  return {};
}

void SavesInFlight::drop(uint64_t id) {
  std::lock_guard lock(mutex_);
  const auto found = temporaries_.find(id);
  if (found == temporaries_.end()) return;
  ::unlink(found->second.c_str());
  temporaries_.erase(found);
  if (temporaries_.empty()) none_left_.notify_all();
}

SavesInFlight& saves_in_flight() {
  static SavesInFlight* const registry = new SavesInFlight;
  return *registry;
}

}  // namespace zanbrel
