// Test helper: a control group of the cpu controller (version 1) held to a share of a processor,
// made for the helper's lifetime and removed after it. Making one takes root; where it cannot be
// made, usable() says so and the test skips what needs it.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace zanbrel {

class CpuGroup {
 public:
  // `quota` of processor time in each `period`.
  CpuGroup(std::chrono::microseconds quota, std::chrono::microseconds period) {
    const std::string path = kHome + "/zanbrel-test-" + std::to_string(::getpid());
    if (::mkdir(path.c_str(), 0755) != 0) return;
    path_ = path;
    std::ofstream(path_ + "/cpu.cfs_period_us") << period.count() << std::flush;
    std::ofstream quota_file(path_ + "/cpu.cfs_quota_us");
    if (!(quota_file << quota.count() << std::flush)) path_.clear();
  }
  CpuGroup(const CpuGroup&) = delete;
  CpuGroup& operator=(const CpuGroup&) = delete;
  ~CpuGroup() {
    if (path_.empty()) return;
    // A process that joined whole goes back where it came from.
    for (const pid_t pid : joined_) std::ofstream(kHome + "/cgroup.procs") << pid << std::flush;
    // The group can go once its processes are reaped, which their owners may still be doing.
    for (int i = 0; i < 200 && ::rmdir(path_.c_str()) != 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  bool usable() const { return !path_.empty(); }
  // The file a thread writes its id into to join the group.
  std::string tasks() const { return path_ + "/tasks"; }
  // The file a process writes its pid into to join the group with all its threads.
  std::string processes() const { return path_ + "/cgroup.procs"; }
  // Moves process `pid`, all its threads, into the group until the group goes.
  bool join(pid_t pid) {
    std::ofstream file(processes());
    if (!(file << pid << std::flush)) return false;
    joined_.push_back(pid);
    return true;
  }

 private:
  inline static const std::string kHome = "/sys/fs/cgroup/cpu";
  std::string path_;
  std::vector<pid_t> joined_;
};

}  // namespace zanbrel
