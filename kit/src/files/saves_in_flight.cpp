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

// The file is opened outside the lock and registered under it: `end` either finds it registered
// or has set `ended_` by then, and the file is taken away again here.
Result<SaveInFlight> SavesInFlight::create(const std::string& temp, bool* folder_gone) {
  if (std::lock_guard lock(mutex_); ended_) return process_ending();
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    const int error = errno;
    if (folder_gone) *folder_gone = error == ENOENT;
    return io_error(error);
  }
  std::unique_lock lock(mutex_);
  if (ended_) {
    lock.unlock();
    ::close(fd);
    ::unlink(temp.c_str());
    return process_ending();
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

void SavesInFlight::forget(uint64_t id) {
  std::lock_guard lock(mutex_);
  temporaries_.erase(id);
  if (temporaries_.empty()) none_left_.notify_all();
}

// The rename runs outside the lock. `end` removes the temporary by its own unique name, so once
// the rename has made it the target, `end` finds nothing there; before, the rename finds nothing.
Result<void> SavesInFlight::rename(uint64_t id, const std::string& target) {
  std::string temp;
  {
    std::lock_guard lock(mutex_);
    const auto found = temporaries_.find(id);
    if (found == temporaries_.end()) return process_ending();
    temp = found->second;
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int error = errno;
    std::lock_guard lock(mutex_);
    if (error == ENOENT && !temporaries_.contains(id)) return process_ending();
    return io_error(error);
  }
  forget(id);
  return {};
}

// Removed before it is forgotten, so that one waiting for no save in flight finds it gone.
void SavesInFlight::drop(uint64_t id) {
  std::string temp;
  {
    std::lock_guard lock(mutex_);
    const auto found = temporaries_.find(id);
    if (found == temporaries_.end()) return;
    temp = found->second;
  }
  ::unlink(temp.c_str());
  forget(id);
}

SavesInFlight& saves_in_flight() {
  static SavesInFlight* const registry = new SavesInFlight;
  return *registry;
}

}  // namespace zanbrel
