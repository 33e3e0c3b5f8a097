#include "kit/src/files/saves_in_flight.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kit/src/files/file_errors.hpp"
#include "kit/src/files/file_write.hpp"
#include "kit/src/generated/error_variants.hpp"
#include "kit/src/outside_input.hpp"
#include "kit/src/runtime/abandoned_threads.hpp"

namespace zanbrel {

namespace {

std::unexpected<Error> process_ending() { return fail(errors::IoFailed{"the process is ending"}); }

// How long the end's wait for its removals goes without asking whether it is interrupted.
constexpr std::chrono::milliseconds kInterruptLookInterval{50};

// The most a save writes in one call, between two looks at whether the process is ending. Kept
// small because the process's own exit can wait for a write in hand: on a file system served by
// a program of its own, the kernel lets the writing thread go only once that program has answered
// for the whole call. At 10 ms per 4 kB, 128 KiB take a third of a second.
constexpr size_t kWritePiece = size_t{128} << 10;

// Set by set_save_step_hook.
std::atomic<void (*)(SaveStep, int)> g_step_hook{nullptr};

// Where each step's system call is about to act on `fd`.
void at_step(SaveStep step, int fd) {
  if (auto* hook = g_step_hook.load(std::memory_order_acquire)) hook(step, fd);
}

// Errors of a folder's fsync that say its file system does not flush folders that way, rather
// than that the flush failed.
bool cannot_flush(int error) {
  return error == EINVAL || error == EROFS || error == ENOTSUP || error == EOPNOTSUPP ||
         error == ENOSYS;
}

}  // namespace

template <class Act>
Result<void> SavesInFlight::step(uint64_t id, Act act) {
  if (!stepping(id)) return process_ending();
  Result<void> done = act();
  if (!stepped(id)) return process_ending();
  return done;
}

void set_save_step_hook(void (*hook)(SaveStep, int)) {
  g_step_hook.store(hook, std::memory_order_release);
}

SaveInFlight::SaveInFlight(SaveInFlight&& other) noexcept
    : registry_(std::exchange(other.registry_, nullptr)),
      id_(other.id_),
      fd_(std::exchange(other.fd_, -1)),
      folder_(std::move(other.folder_)) {}

// Once the process is ending the file is left open: closing may wait on its file system, and the
// process's exit closes it anyway.
SaveInFlight::~SaveInFlight() {
  if (fd_ >= 0 && !(registry_ && registry_->has_ended())) ::close(fd_);
  if (registry_) registry_->drop(id_);
}

Result<void> SaveInFlight::write(std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    const std::span<const uint8_t> piece = bytes.first(std::min(bytes.size(), kWritePiece));
    ZB_TRY_VOID(registry_->step(id_, [&] {
      at_step(SaveStep::write, fd_);
      return write_all(fd_, piece);
    }));
    bytes = bytes.subspan(piece.size());
  }
  return {};
}

Result<void> SaveInFlight::finish(const std::string& target, std::optional<mode_t> mode) {
  ZB_TRY_VOID(registry_->step(id_, [&]() -> Result<void> {
    at_step(SaveStep::flush, fd_);
    if (mode && ::fchmod(fd_, *mode) != 0) return io_error(errno);
    if (::fsync(fd_) != 0) return io_error(errno);
    return {};
  }));
  ZB_TRY_VOID(registry_->step(id_, [&]() -> Result<void> {
    at_step(SaveStep::close, fd_);
    if (::close(std::exchange(fd_, -1)) != 0) return io_error(errno);
    return {};
  }));
  ZB_TRY_VOID(registry_->rename(id_, target));
  Result<void> flushed = flush_folder();
  registry_->forget(id_);
  registry_ = nullptr;
  return flushed;
}

namespace {

// A failure to flush the folder after the rename, which the caller must not take for a save that
// left the old file: what was done already, then the system's text as io_error gives it.
std::unexpected<Error> folder_not_flushed(int error) {
  const std::string reason = Error::from_errno(error).get_if<errors::IoFailed>()->value;
  return fail(errors::IoFailed{
      "the file was replaced, but its folder could not be flushed to the disk: " + reason});
}

}  // namespace

// A descriptor that names the folder only (O_PATH) cannot be flushed: a readable one is opened
// through it, the very folder the file was renamed in.
Result<void> SaveInFlight::flush_folder() {
  return registry_->step(id_, [&]() -> Result<void> {
    const int folder = ::openat(folder_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder this process may write into but not read cannot be flushed by it.
    if (folder < 0) return errno == EACCES || errno == EPERM ? Result<void>{} : io_error(errno);
    at_step(SaveStep::flush_folder, folder);
    const int error = ::fsync(folder) == 0 ? 0 : errno;
    ::close(folder);
    if (error == 0 || cannot_flush(error)) return {};
    return folder_not_flushed(error);
  });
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
  return create_with(folder, name, name, folder_gone, [&] {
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
  return create_with(at, path, name, folder_gone, [&] {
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

// The save is registered before its file is made, under the path it is made by: an end that
// comes meanwhile removes the file if it is there already, and a file made after that is taken
// away by the creating thread itself, as its step returns.
Result<SaveInFlight> SavesInFlight::create_with(int at, const std::string& path,
                                                const std::string& name, bool* folder_gone,
                                                const std::function<Created()>& open) {
  uint64_t id = 0;
  {
    std::lock_guard lock(mutex_);
    if (ended_) return process_ending();
    id = next_id_++;
    temporaries_.emplace(id, Temporary{at, path, std::this_thread::get_id()});
  }
  at_step(SaveStep::create, at);
  Created created = open();
  const bool kept = stepped(id, [&] {
    if (created.fd >= 0)
      ::unlinkat(created.folder ? created.folder.get() : at,
                 created.folder ? name.c_str() : path.c_str(), 0);
  });
  if (!kept) return process_ending();
  if (created.fd < 0) {
    forget(id);
    // Creating in a folder that was removed meanwhile fails as in one that never was.
    if (folder_gone) *folder_gone = created.error == ENOENT;
    return io_error(created.error);
  }
  {
    std::lock_guard lock(mutex_);
    const auto found = temporaries_.find(id);
    if (found != temporaries_.end()) found->second = Temporary{created.folder.get(), name, {}};
  }
  return SaveInFlight(this, id, created.fd, std::move(created.folder));
}

bool SavesInFlight::wait_until_none(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return none_left_.wait_for(lock, limit, [this] { return temporaries_.empty(); });
}

namespace {

// The end's removals of temporary files. A removal thread takes the next file no thread has
// taken yet, and once it is done with that one the next again, until none waits: the files whose
// own thread could not be made go on the threads that were.
struct Removals {
  struct File {
    // The removal's own descriptor of the file's folder (AT_FDCWD: the working folder), closed
    // once the file is removed.
    int at;
    std::string path;
    bool removed = false;
  };

  std::mutex mutex;
  std::condition_variable removed_one;
  // Not resized once a thread runs: the threads hold its elements.
  std::vector<File> files;
  // The files before this one are taken by a thread.
  size_t taken = 0;
  size_t left = 0;

  bool any_waiting() {
    std::lock_guard lock(mutex);
    return taken < files.size();
  }

  // A removal thread's work.
  void remove_waiting() {
    for (;;) {
      File* file = nullptr;
      {
        std::lock_guard lock(mutex);
        if (taken == files.size()) return;
        file = &files[taken++];
      }
      remove(*file);
    }
  }

  // The close comes after the count, as it may wait on the file system too.
  void remove(File& file) {
    at_step(SaveStep::remove, file.at);
    ::unlinkat(file.at, file.path.c_str(), 0);
    {
      std::lock_guard lock(mutex);
      file.removed = true;
      --left;
      removed_one.notify_all();
    }
    if (file.at != AT_FDCWD) ::close(file.at);
  }

  // Waits until none is left, for `limit` at most, asking `interrupted` in between when given.
  void wait(std::chrono::milliseconds limit, const std::function<bool()>& interrupted) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + limit;
    std::unique_lock lock(mutex);
    for (;;) {
      const Clock::time_point until =
          interrupted ? std::min(deadline, Clock::now() + kInterruptLookInterval) : deadline;
      if (removed_one.wait_until(lock, until, [this] { return left == 0; })) return;
      if (Clock::now() >= deadline) return;
      lock.unlock();
      if (interrupted()) return;
      lock.lock();
    }
  }

  // The paths of the files not removed. Named under the lock, which a removal takes before it
  // closes the folder's descriptor: each descriptor read here is still the file's folder.
  std::vector<std::string> not_removed() {
    std::lock_guard lock(mutex);
    std::vector<std::string> paths;
    for (const File& file : files)
      if (!file.removed) paths.push_back(path_of(file));
    return paths;
  }

  // The folder as the system names it now (the link /proc gives its descriptor, which no file
  // system is asked for), then the path from it; the path alone when the system cannot tell.
  static std::string path_of(const File& file) {
    const std::string link =
        file.at == AT_FDCWD ? "/proc/self/cwd" : "/proc/self/fd/" + std::to_string(file.at);
    char folder[PATH_MAX];
    const ssize_t length = ::readlink(link.c_str(), folder, sizeof folder);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof folder || folder[0] != '/')
      return file.path;
    std::string path(folder, static_cast<size_t>(length));
    if (path.back() != '/') path += '/';
    return path + file.path;
  }
};

// Set by set_removal_thread_hook.
std::atomic<bool (*)()> g_removal_thread_refused{nullptr};

// Starts a thread that removes the files waiting in `removals`; false when none could be made.
bool start_removal_thread(const std::shared_ptr<Removals>& removals) {
  if (auto* refused = g_removal_thread_refused.load(std::memory_order_acquire);
      refused && refused())
    return false;
  try {
    std::thread([removals] { removals->remove_waiting(); }).detach();
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

void set_removal_thread_hook(bool (*refused)()) {
  g_removal_thread_refused.store(refused, std::memory_order_release);
}

// The threads inside a step hold no lock and are not waited for: a system call into a file system
// that answers slowly, or not at all, may never return. They are given up, so that no owner of
// them joins them on the way out. Each removal runs on a thread of its own: a file system that
// holds a save's call holds the removal of its file too, and so may the kernel while a rename
// there is in hand, but that holds none of the other removals. Nothing before the wait calls into
// a file system, so the wait's limit and `interrupted` hold the whole of the end.
std::vector<std::string> SavesInFlight::end(const std::function<bool()>& interrupted) {
  auto removals = std::make_shared<Removals>();
  // The files left as no descriptor of their folder could be had for their removal.
  std::vector<std::string> unreachable;
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
    for (const auto& [id, temp] : temporaries_) {
      if (temp.stepping) abandon_thread(*temp.stepping);
      if (temp.renamed) continue;
      // The folder is duplicated here, as its owner may close it once the lock is let go.
      const int at = temp.at == AT_FDCWD ? AT_FDCWD : ::fcntl(temp.at, F_DUPFD_CLOEXEC, 0);
      if (at == -1)
        unreachable.push_back(Removals::path_of({temp.at, temp.path}));
      else
        removals->files.push_back({at, temp.path});
    }
    temporaries_.clear();
    none_left_.notify_all();
  }
  if (removals->files.empty()) return unreachable;
  removals->left = removals->files.size();
  bool started = false;
  for (size_t i = 0; i < removals->files.size() && removals->any_waiting(); ++i)
    started = start_removal_thread(removals) || started;
  if (started) removals->wait(kTransferStallLimit, interrupted);
  std::vector<std::string> left = removals->not_removed();
  left.insert(left.end(), unreachable.begin(), unreachable.end());
  return left;
}

bool SavesInFlight::stepping(uint64_t id) {
  std::lock_guard lock(mutex_);
  if (ended_) return false;
  const auto found = temporaries_.find(id);
  if (found != temporaries_.end()) found->second.stepping = std::this_thread::get_id();
  return true;
}

// `stepping` and `end` both hold the lock: a step that finds the registry ended here began before
// `end`, which gave its thread up. What comes after the step (the save's failure, and the task
// awaiting it) may belong to objects that go while the process ends, so the thread touches
// nothing any more.
bool SavesInFlight::stepped(uint64_t id, const std::function<void()>& given_up) {
  std::unique_lock lock(mutex_);
  if (ended_) {
    lock.unlock();
    if (given_up) given_up();
    if (is_abandoned(std::this_thread::get_id())) park_abandoned_thread();
    return false;
  }
  const auto found = temporaries_.find(id);
  if (found != temporaries_.end()) found->second.stepping.reset();
  return true;
}

// The rename runs outside the lock, in the folder the file was made in. `end` removes the
// temporary by its own unique name, so once the rename has made it the target, `end` finds nothing
// there; before, the rename finds nothing. A rename that the end finds in hand is given up with
// its thread, and none starts after it.
Result<void> SavesInFlight::rename(uint64_t id, const std::string& target) {
  Temporary temp{};
  {
    std::lock_guard lock(mutex_);
    const auto found = temporaries_.find(id);
    if (found == temporaries_.end()) return process_ending();
    temp = found->second;
  }
  return step(id, [&]() -> Result<void> {
    at_step(SaveStep::rename, temp.at);
    if (::renameat(temp.at, temp.path.c_str(), temp.at, target.c_str()) != 0)
      return io_error(errno);
    renamed(id);
    return {};
  });
}

void SavesInFlight::renamed(uint64_t id) {
  std::lock_guard lock(mutex_);
  const auto found = temporaries_.find(id);
  if (found != temporaries_.end()) found->second.renamed = true;
}

void SavesInFlight::forget(uint64_t id) {
  std::lock_guard lock(mutex_);
  temporaries_.erase(id);
  if (temporaries_.empty()) none_left_.notify_all();
}

// Removed before it is forgotten, so that one waiting for no save in flight finds it gone; the
// removal is a step like the others, which the end takes over.
void SavesInFlight::drop(uint64_t id) {
  Temporary temp{};
  {
    std::lock_guard lock(mutex_);
    const auto found = temporaries_.find(id);
    if (found == temporaries_.end()) return;
    temp = found->second;
  }
  if (!temp.renamed) {
    (void)step(id, [&] {
      at_step(SaveStep::remove, temp.at);
      ::unlinkat(temp.at, temp.path.c_str(), 0);
      return Result<void>{};
    });
  }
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
