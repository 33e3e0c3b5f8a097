#include "kit/src/files/saves_in_flight.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <utility>

#include "kit/src/files/file_errors.hpp"
#include "kit/src/files/file_write.hpp"
#include "kit/src/generated/error_variants.hpp"

namespace zanbrel {

namespace {

std::unexpected<Error> process_ending() { return fail(errors::IoFailed{"the process is ending"}); }

// How long the end of the process waits for creations between their open and registration.
constexpr std::chrono::seconds kOpeningWait{1};

// The most a save writes between two looks at whether the process is ending.
constexpr size_t kWritePiece = size_t{4} << 20;

}  // namespace

SaveInFlight::SaveInFlight(SaveInFlight&& other) noexcept
    : registry_(std::exchange(other.registry_, nullptr)),
      id_(other.id_),
      fd_(std::exchange(other.fd_, -1)) {}

SaveInFlight::~SaveInFlight() {
  if (fd_ >= 0) ::close(fd_);
  if (registry_) registry_->drop(id_);
}

Result<void> SaveInFlight::write(std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    if (registry_->has_ended()) return process_ending();
    const std::span<const uint8_t> piece = bytes.first(std::min(bytes.size(), kWritePiece));
    ZB_TRY_VOID(write_all(fd_, piece));
    bytes = bytes.subspan(piece.size());
  }
  return {};
}

Result<void> SaveInFlight::finish(const std::string& target) {
  const int closed = ::close(std::exchange(fd_, -1));
  if (closed != 0) return io_error(errno);
  ZB_TRY_VOID(registry_->rename(id_, target));
  registry_ = nullptr;
  return {};
}

// The file is opened outside the lock and registered under it: `end` either finds it registered
// or has set `ended_` by then, and the file is taken away again here, before `end` is told that
// this creation is over.
Result<SaveInFlight> SavesInFlight::create(const std::string& temp, bool* folder_gone) {
  {
    std::lock_guard lock(mutex_);
    if (ended_) return process_ending();
    ++opening_;
  }
  const auto opened = [this] {
    if (--opening_ == 0) none_opening_.notify_all();
  };
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  const int error = errno;
  std::unique_lock lock(mutex_);
  if (fd < 0) {
    opened();
    if (folder_gone) *folder_gone = error == ENOENT;
    return io_error(error);
  }
  if (ended_) {
    lock.unlock();
    ::close(fd);
    ::unlink(temp.c_str());
    lock.lock();
    opened();
    return process_ending();
  }
  opened();
  const uint64_t id = next_id_++;
  temporaries_.emplace(id, temp);
  return SaveInFlight(this, id, fd);
}

bool SavesInFlight::wait_until_none(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return none_left_.wait_for(lock, limit, [this] { return temporaries_.empty(); });
}

void SavesInFlight::end() {
  std::unique_lock lock(mutex_);
  ended_ = true;
  for (const auto& [id, temp] : temporaries_) ::unlink(temp.c_str());
  temporaries_.clear();
  // A creation past its open takes its file away itself; an open that hangs (a file system that
  // does not answer) is not waited for beyond this.
  none_opening_.wait_for(lock, kOpeningWait, [this] { return opening_ == 0; });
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

// The parent's registry is left as it is in a child, never used nor destroyed there; a child
// whose threads race to make their own keeps one and drops the others, which nothing used yet.
SavesInFlight& saves_in_flight() {
  static std::atomic<SavesInFlight*> current{nullptr};
  SavesInFlight* registry = current.load(std::memory_order_acquire);
  while (!registry || !registry->owner().is_current()) {
    auto own = std::make_unique<SavesInFlight>();
    if (current.compare_exchange_strong(registry, own.get(), std::memory_order_acq_rel))
      return *own.release();
  }
  return *registry;
}

}  // namespace zanbrel
