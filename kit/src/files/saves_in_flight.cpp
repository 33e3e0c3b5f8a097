#include "kit/src/files/saves_in_flight.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <utility>

#include "kit/src/files/file_errors.hpp"
#include "kit/src/files/file_write.hpp"
#include "kit/src/generated/error_variants.hpp"
#include "kit/src/runtime/abandoned_threads.hpp"

namespace zanbrel {

namespace {

std::unexpected<Error> process_ending() { return fail(errors::IoFailed{"the process is ending"}); }

// How long the end of the process waits for creations between their open and registration.
constexpr std::chrono::seconds kOpeningWait{1};

// The most a save writes in one call, between two looks at whether the process is ending. Kept
// small because the process's own exit can wait for a write in hand: on a file system served by
// a program of its own, the kernel lets the writing thread go only once that program has answered
// for the whole call. At 10 ms per 4 kB, 128 KiB take a third of a second.
constexpr size_t kWritePiece = size_t{128} << 10;

// Set by hold_save_writes.
std::atomic<bool> g_writes_held{false};

// One piece of a save's write, which waits first while writes are held, as a write into a file
// system that stopped answering does.
Result<void> write_piece(int fd, std::span<const uint8_t> piece) {
  while (g_writes_held.load(std::memory_order_relaxed))
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return write_all(fd, piece);
}

}  // namespace

void hold_save_writes(bool held) { g_writes_held = held; }

SaveInFlight::SaveInFlight(SaveInFlight&& other) noexcept
    : registry_(std::exchange(other.registry_, nullptr)),
      id_(other.id_),
      fd_(std::exchange(other.fd_, -1)),
      folder_(std::move(other.folder_)) {}

SaveInFlight::~SaveInFlight() {
  if (fd_ >= 0) ::close(fd_);
  if (registry_) registry_->drop(id_);
}

Result<void> SaveInFlight::write(std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    const std::span<const uint8_t> piece = bytes.first(std::min(bytes.size(), kWritePiece));
    if (!registry_->writing(id_)) return process_ending();
    Result<void> written = write_piece(fd_, piece);
    registry_->written(id_);
    ZB_TRY_VOID(written);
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

namespace {

constexpr int kCreateFlags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC;

// Whether `name` in `folder` is the file open as `fd`.
bool holds_file(int folder, const std::string& name, int fd) {
  struct stat named {};
  struct stat open {};
  return ::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         ::fstat(fd, &open) == 0 && named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

}  // namespace

Result<SaveInFlight> SavesInFlight::create(int folder, const std::string& name, bool* folder_gone) {
  return create_with(name, folder_gone, [&] {
    Created created;
    Result<OwnedDescriptor> held = duplicate(folder);
    if (!held) {
      created.error = errno;
      return created;
    }
    created.folder = std::move(*held);
    created.fd = ::openat(created.folder.get(), name.c_str(), kCreateFlags, 0666);
    created.error = errno;
    return created;
  });
}

// The folder is opened after the file is in it, which no one can remove then; a folder put in its
// place between the two steps (renamed, or a link re-pointed) holds no such file, and the file is
// taken away again by the name it was made under.
Result<SaveInFlight> SavesInFlight::create_through(int at, const std::filesystem::path& folder,
                                                   const std::string& name, bool* folder_gone) {
  const std::filesystem::path path = folder / name;
  return create_with(name, folder_gone, [&] {
    Created created;
    created.fd = ::openat(at, path.c_str(), kCreateFlags, 0666);
    created.error = errno;
    if (created.fd < 0) return created;
    Result<OwnedDescriptor> held = open_folder(at, folder);
    if (held && holds_file(held->get(), name, created.fd)) {
      created.folder = std::move(*held);
      return created;
    }
    ::close(std::exchange(created.fd, -1));
    ::unlinkat(at, path.c_str(), 0);
    created.error = ENOENT;
    return created;
  });
}

// The file is opened outside the lock and registered under it: `end` either finds it registered
// or has set `ended_` by then, and the file is taken away again here, before `end` is told that
// this creation is over.
Result<SaveInFlight> SavesInFlight::create_with(const std::string& name, bool* folder_gone,
                                                const std::function<Created()>& open) {
  {
    std::lock_guard lock(mutex_);
    if (ended_) return process_ending();
    ++opening_;
  }
  const auto opened = [this] {
    if (--opening_ == 0) none_opening_.notify_all();
  };
  Created created = open();
  std::unique_lock lock(mutex_);
  if (created.fd < 0) {
    opened();
    // Creating in a folder that was removed meanwhile fails as in one that never was.
    if (folder_gone) *folder_gone = created.error == ENOENT;
    return io_error(created.error);
  }
  if (ended_) {
    lock.unlock();
    ::close(created.fd);
    ::unlinkat(created.folder.get(), name.c_str(), 0);
    lock.lock();
    opened();
    return process_ending();
  }
  opened();
  const uint64_t id = next_id_++;
  temporaries_.emplace(id, Temporary{created.folder.get(), name, std::nullopt});
  return SaveInFlight(this, id, created.fd, std::move(created.folder));
}

bool SavesInFlight::wait_until_none(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return none_left_.wait_for(lock, limit, [this] { return temporaries_.empty(); });
}

// The files go while their writers may still be inside write(2): a write into a file system that
// answers slowly, or not at all, holds no lock and is not waited for. Its thread is given up, so
// that no owner of it joins it on the way out.
void SavesInFlight::end() {
  std::unique_lock lock(mutex_);
  ended_ = true;
  for (const auto& [id, temp] : temporaries_) {
    ::unlinkat(temp.folder, temp.name.c_str(), 0);
    if (temp.writer) abandon_thread(*temp.writer);
  }
  temporaries_.clear();
  // A creation past its open takes its file away itself; an open that hangs (a file system that
  // does not answer) is not waited for beyond this.
  none_opening_.wait_for(lock, kOpeningWait, [this] { return opening_ == 0; });
}

bool SavesInFlight::writing(uint64_t id) {
  std::lock_guard lock(mutex_);
  if (ended_) return false;
  const auto found = temporaries_.find(id);
  if (found != temporaries_.end()) found->second.writer = std::this_thread::get_id();
  return true;
}

// `writing` and `end` both hold the lock: a write that finds the registry ended here began
// before `end`, which gave its thread up. What comes after the write (the save's failure, and
// the task awaiting it) may belong to objects that go while the process ends, so the thread
// touches nothing any more.
void SavesInFlight::written(uint64_t id) {
  std::unique_lock lock(mutex_);
  if (ended_) {
    lock.unlock();
    park_abandoned_thread();
  }
  const auto found = temporaries_.find(id);
  if (found != temporaries_.end()) found->second.writer.reset();
}

void SavesInFlight::forget(uint64_t id) {
  std::lock_guard lock(mutex_);
  temporaries_.erase(id);
  if (temporaries_.empty()) none_left_.notify_all();
}

// The rename runs outside the lock, in the folder the file was made in. `end` removes the
// temporary by its own unique name, so once the rename has made it the target, `end` finds nothing
// there; before, the rename finds nothing.
Result<void> SavesInFlight::rename(uint64_t id, const std::string& target) {
  Temporary temp{};
  {
    std::lock_guard lock(mutex_);
    const auto found = temporaries_.find(id);
    if (found == temporaries_.end()) return process_ending();
    temp = found->second;
  }
  if (::renameat(temp.folder, temp.name.c_str(), temp.folder, target.c_str()) != 0) {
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
  Temporary temp{};
  {
    std::lock_guard lock(mutex_);
    const auto found = temporaries_.find(id);
    if (found == temporaries_.end()) return;
    temp = found->second;
  }
  ::unlinkat(temp.folder, temp.name.c_str(), 0);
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
