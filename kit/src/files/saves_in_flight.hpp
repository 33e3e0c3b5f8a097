// The temporary files saves are writing, known process-wide, so that a process that ends while a
// save still writes leaves none of them in the user's folder: a save an execution left running
// when it failed goes on after the caller has its error, and may still be writing when the
// program returns.
#pragma once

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

#include "kit/src/error.hpp"
#include "kit/src/files/held_folder.hpp"
#include "kit/src/runtime/process_owner.hpp"

namespace zanbrel {

class SavesInFlight;

// One save's temporary file, registered from its creation until it is renamed onto the target
// or removed. It holds the folder the file is in, so that the file is written, renamed and
// removed there whatever happens meanwhile to the names leading to that folder. Dropped before
// `finish` succeeded, it closes and removes the file.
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
  // has ended, with IoFailed "the process is ending": an end that comes while a large save still
  // writes need not wait for the rest of it. Nor does it wait for the piece in hand: a thread
  // whose write the end gave up stops for good once the write returns, if it ever does
  // (abandoned_threads.hpp), and nothing joins it.
  Result<void> write(std::span<const uint8_t> bytes);

  // Closes the file and renames it onto `target`, a name in the file's own folder. Once the
  // registry has ended, which removed the file, fails with IoFailed "the process is ending" and
  // renames nothing.
  Result<void> finish(const std::string& target);

 private:
  friend class SavesInFlight;
  SaveInFlight(SavesInFlight* registry, uint64_t id, int fd, OwnedDescriptor folder)
      : registry_(registry), id_(id), fd_(fd), folder_(std::move(folder)) {}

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

  // Waits until no save is in flight, for `limit` at most; saves may start meanwhile. True when
  // none is left.
  bool wait_until_none(std::chrono::milliseconds limit);

  // Removes the temporary files of the saves still in flight, through the folders they hold,
  // gives up the threads inside one of their writes without waiting for them, and refuses every
  // save from now on; those saves' writes and renames then fail. For the very end of the process.
  void end();
  // True once `end` has run.
  bool has_ended() const noexcept { return ended_.load(std::memory_order_relaxed); }

 private:
  friend class SaveInFlight;
  // One save's temporary file: its name in the folder its SaveInFlight holds, and the thread
  // inside a write to it, if any.
  struct Temporary {
    int folder;
    std::string name;
    std::optional<std::thread::id> writer;
  };

  // What a creation made: the file, open, and the folder it is in; or the system's error.
  struct Created {
    int fd = -1;
    OwnedDescriptor folder;
    int error = 0;
  };
  // Registers the file `name` that `open` makes, unless `end` has run.
  Result<SaveInFlight> create_with(const std::string& name, bool* folder_gone,
                                   const std::function<Created()>& open);

  // Notes that the calling thread writes to the file of save `id`; false once `end` has run.
  bool writing(uint64_t id);
  // Notes that that write returned. A thread whose write `end` gave up stops here for good.
  void written(uint64_t id);
  // Renames the file of save `id` onto `target` unless `end` has removed it.
  Result<void> rename(uint64_t id, const std::string& target);
  // Forgets save `id`, removing its file unless it was renamed or `end` removed it.
  void drop(uint64_t id);
  // Forgets save `id`, whose file was renamed.
  void forget(uint64_t id);

  std::mutex mutex_;
  std::condition_variable none_left_;
  // The temporary files of the saves in flight, by save.
  std::map<uint64_t, Temporary> temporaries_;
  uint64_t next_id_ = 0;
  // Creations between their open and their registration: `end` waits for them, so that none
  // leaves a file behind once it has returned and the process goes.
  int opening_ = 0;
  std::condition_variable none_opening_;
  std::atomic<bool> ended_{false};
  ProcessOwner owner_;
};

// For tests: while `held`, every save's write stops before its next piece, as one into a file
// system that stopped answering does, and goes on once writes are let go again.
void hold_save_writes(bool held);

// The registry every save of this process goes through. Never destroyed, so that workers still
// saving while the process exits can use it to the last. A child forked from the process gets a
// registry of its own at its first call: the parent's saves are the parent's to finish, its lock
// may be held for good by a thread the child lacks, and their files are not the child's to
// remove, so the child's end neither waits for them nor removes them.
SavesInFlight& saves_in_flight();

}  // namespace zanbrel
