// The temporary files saves are writing, known process-wide, so that a process that ends while a
// save still writes leaves none of them in the user's folder: a save an execution left running
// when it failed goes on after the caller has its error, and may still be writing when the
// program returns.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "kit/src/error.hpp"

namespace zanbrel {

class SavesInFlight;

// One save's temporary file, registered from its creation until it is renamed onto the target
// or removed. Dropped before `finish` succeeded, it closes and removes the file.
class SaveInFlight {
 public:
  SaveInFlight(SaveInFlight&& other) noexcept;
  SaveInFlight& operator=(SaveInFlight&&) = delete;
  SaveInFlight(const SaveInFlight&) = delete;
  SaveInFlight& operator=(const SaveInFlight&) = delete;
  ~SaveInFlight();

  // The temporary file, open for writing.
  int fd() const { return fd_; }

  // Closes the file and renames it onto `target`. Once the registry has ended, which removed the
  // file, fails with IoFailed "the process is ending" and renames nothing.
  Result<void> finish(const std::string& target);

 private:
  friend class SavesInFlight;
  SaveInFlight(SavesInFlight* registry, uint64_t id, int fd)
      : registry_(registry), id_(id), fd_(fd) {}

  SavesInFlight* registry_;
  uint64_t id_;
  int fd_;
};

class SavesInFlight {
 public:
  // Creates the new file `temp` (0666 before the umask; the system's "File exists" when anything
  // is there) and registers it; `folder_gone`, when given, tells that its folder was not there.
  // Fails with IoFailed "the process is ending", creating nothing, once `end` has run.
  Result<SaveInFlight> create(const std::string& temp, bool* folder_gone = nullptr);

  // Waits until no save is in flight, for `limit` at most; saves may start meanwhile.
  void wait_until_none(std::chrono::milliseconds limit);

  // Removes the temporary files of the saves still in flight, whose renames then fail, and
  // refuses every save from now on. For the very end of the process.
  void end();

 private:
  friend class SaveInFlight;
  // Renames the file of save `id` onto `target` unless `end` has removed it.
  Result<void> rename(uint64_t id, const std::string& target);
  // Forgets save `id`, removing its file unless it was renamed or `end` removed it.
  void drop(uint64_t id);
  // Forgets save `id`, whose file was renamed.
  void forget(uint64_t id);

  std::mutex mutex_;
  std::condition_variable none_left_;
  // The temporary files of the saves in flight, by save.
  std::map<uint64_t, std::string> temporaries_;
  uint64_t next_id_ = 0;
  bool ended_ = false;
};

// The registry every save of this process goes through. Never destroyed, so that workers still
// saving while the process exits can use it to the last.
SavesInFlight& saves_in_flight();

}  // namespace zanbrel
