// The temporary files saves are writing, known process-wide, so that a process that ends while a
// save still writes leaves none of them in the user's folder: a save an execution left running
// when it failed goes on after the caller has its error, and may still be writing when the
// program returns.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "kit/src/error.hpp"
#include "kit/src/files/held_folder.hpp"
#include "kit/src/runtime/process_owner.hpp"

namespace zanbrel {

class SavesInFlight;

// The steps of a save between the making of its temporary file and the flush of its folder after
// the rename, each a system call that a file system which stopped answering can hold for good;
// and the removal of a temporary file that is not renamed, by the save itself or by the end.
enum class SaveStep { create, write, flush, close, rename, flush_folder, remove };

// One save's temporary file, registered from its creation until it is renamed onto the target
// or removed. It holds the folder the file is in, so that the file is written, renamed and
// removed there whatever happens meanwhile to the names leading to that folder. Dropped before
// `finish` succeeded, it closes and removes the file.
//
// Each step of the save gives up once the registry has ended, with IoFailed "the process is
// ending", and the end waits for none of them: a thread that was inside a step as the end came
// is given up (abandoned_threads.hpp), nothing joins it, and once its step returns, if it ever
// does, it takes away the file it was making and stops for good. So no save renames its file
// into place after the end, and the target is either complete or as it was. The end waits for
// the removals of the files instead (SavesInFlight::end).
class SaveInFlight {
 public:
  SaveInFlight(SaveInFlight&& other) noexcept;
  SaveInFlight& operator=(SaveInFlight&&) = delete;
  SaveInFlight(const SaveInFlight&) = delete;
  SaveInFlight& operator=(const SaveInFlight&) = delete;
  ~SaveInFlight();

  // The temporary file, open for writing.
  int fd() const { return fd_; }

  // Writes every byte to the file, in pieces, and gives up between two of them once the registry
  // has ended: an end that comes while a large save still writes need not wait for the rest.
  Result<void> write(std::span<const uint8_t> bytes);

  // Gives the file `mode` when set, flushes it to the disk, closes it and renames it onto
  // `target`, a name in the file's own folder, then flushes that folder, so that a crash of the
  // machine after the save reported success keeps the rename. A folder the system cannot flush
  // (it cannot be opened for reading, or its file system does not flush folders: EINVAL, EROFS,
  // ENOTSUP) is no failure; any other failure of that last flush fails the save, as the new bytes
  // may not outlive a crash, with IoFailed "the file was replaced, but its folder could not be
  // flushed to the disk: " and the system's text: the target holds the new bytes already.
  Result<void> finish(const std::string& target, std::optional<mode_t> mode = std::nullopt);

 private:
  friend class SavesInFlight;
  SaveInFlight(SavesInFlight* registry, uint64_t id, int fd, OwnedDescriptor folder)
      : registry_(registry), id_(id), fd_(fd), folder_(std::move(folder)) {}

  Result<void> flush_folder();

  SavesInFlight* registry_;
  uint64_t id_;
  int fd_;
  // Outlives the registry's entry for the file, which names the folder by it.
  OwnedDescriptor folder_;
};

class SavesInFlight {
 public:
  // The process that made the registry, whose saves it holds.
  const ProcessOwner& owner() const { return owner_; }

  // Creates the new file `name` (0666 before the umask; the system's "File exists" when anything
  // is there) in the folder `folder` holds, and registers it; `folder_gone`, when given, tells
  // that the folder was not there (any more). Fails with IoFailed "the process is ending",
  // creating nothing, once `end` has run.
  Result<SaveInFlight> create(int folder, const std::string& name, bool* folder_gone = nullptr);
  // Creates the file as `create` does, naming its folder by the path `folder` from the folder
  // `at` holds, in the same step as the file: for a folder someone keeps removing, which may be
  // gone again between being opened and being written into. The file is then held in the folder
  // it was made in.
  Result<SaveInFlight> create_through(int at, const std::filesystem::path& folder,
                                      const std::string& name, bool* folder_gone = nullptr);

  // Waits until no save is in flight, from the making of its file to the flush of its folder,
  // for `limit` at most; saves may start meanwhile. True when none is left.
  bool wait_until_none(std::chrono::milliseconds limit);

  // Gives up the saves still in flight at whatever step they are, without waiting for any of
  // their threads, removes their temporary files through the folders they hold, and refuses
  // every save from now on. For the very end of the process.
  //
  // Each removal runs on a thread of its own, and the end waits for them all, for the stall limit
  // of transfers at most: on a file system that holds a save's call (a write, a flush), the
  // kernel holds the removal of that file until the call returns, so a file system that answers
  // again within the limit still gets its file removed, and the files elsewhere go meanwhile.
  // A file whose thread cannot be made waits for one of the others to be done with its own; the
  // calling thread removes none, so nothing holds it beyond the wait. `interrupted`, when given, is
  // asked every 50 ms while removals are left; true ends the wait at once, and the removals left
  // go on without being waited for.
  //
  // Returns the paths of the files not removed when it returns (their folder's path as the
  // system names it now, then the name; empty when all went): those still in hand or waiting
  // when the wait ended, which may still go, all of them when no thread could be made, and any
  // whose folder the end could not hold (no descriptor left).
  std::vector<std::string> end(const std::function<bool()>& interrupted = {});
  // True once `end` has run.
  bool has_ended() const noexcept { return ended_.load(std::memory_order_relaxed); }

 private:
  friend class SaveInFlight;
  // One save in flight: the name its file has or is being made under, from the folder `at`
  // holds (the file's folder once it is made), and the thread inside one of its steps, if any.
  struct Temporary {
    int at;
    std::string path;
    std::optional<std::thread::id> stepping;
    // Once its file is the target there is nothing to remove.
    bool renamed = false;
  };

  // What a creation made: the file, open, and the folder it is in; or the system's error.
  struct Created {
    int fd = -1;
    OwnedDescriptor folder;
    int error = 0;
  };
  // Registers the save whose file `open` makes as `name` (`path` from `at`), unless `end` has run.
  Result<SaveInFlight> create_with(int at, const std::string& path, const std::string& name,
                                   bool* folder_gone, const std::function<Created()>& open);

  // Notes that the calling thread begins a step of save `id`; false once `end` has run.
  bool stepping(uint64_t id);
  // Notes that that step returned; false when `end` ran meanwhile. Then `given_up` takes away what
  // the step made and the end could not know of, and a thread whose step `end` gave up stops here
  // for good.
  bool stepped(uint64_t id, const std::function<void()>& given_up = {});
  // Runs `act` as a step of save `id`: IoFailed "the process is ending" once `end` has run, else
  // what `act` gives.
  template <class Act>
  Result<void> step(uint64_t id, Act act);
  // Renames the file of save `id` onto `target`, a name in its folder.
  Result<void> rename(uint64_t id, const std::string& target);

  // Notes that the file of save `id` is the target now.
  void renamed(uint64_t id);
  // Forgets save `id`, removing its file unless it was renamed or `end` removed it.
  void drop(uint64_t id);
  // Forgets save `id`.
  void forget(uint64_t id);

  std::mutex mutex_;
  std::condition_variable none_left_;
  // The saves in flight, by save.
  std::map<uint64_t, Temporary> temporaries_;
  uint64_t next_id_ = 0;
  std::atomic<bool> ended_{false};
  ProcessOwner owner_;
};

// For tests: `hook`, when set, runs on a save's thread inside each of its steps, right before the
// system call, with the descriptor the call acts on (the folder for create, rename, flush_folder
// and remove; else the file): a hook that does not return stands for a file system that stopped
// answering there. The end's removals run it on their own threads. Null takes it away.
void set_save_step_hook(void (*hook)(SaveStep step, int fd));
// For tests: `refused`, when set, is asked on the ending thread before each of the end's removal
// threads is made; true stands for a system that has no thread to give. Null takes it away.
void set_removal_thread_hook(bool (*refused)());

// The registry every save of this process goes through. Never destroyed, so that workers still
// saving while the process exits can use it to the last. A child forked from the process gets a
// registry of its own at its first call: the parent's saves are the parent's to finish, its lock
// may be held for good by a thread the child lacks, and their files are not the child's to
// remove, so the child's end neither waits for them nor removes them.
SavesInFlight& saves_in_flight();

}  // namespace zanbrel
