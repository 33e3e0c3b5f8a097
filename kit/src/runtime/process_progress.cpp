#include "kit/src/runtime/process_progress.hpp"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kit/src/runtime/kernel_files.hpp"

namespace zanbrel {

namespace {

std::optional<std::string> proc_file(pid_t pid, const char* name) {
  return read_kernel_file("/proc/" + std::to_string(pid) + "/" + name);
}

// utime, stime, cutime and cstime from /proc/PID/stat, in clock ticks. The fields after the
// command name, which may hold spaces and parentheses itself, start with the state (field 3),
// so these four, fields 14 to 17, are the 12th to 15th after it.
std::optional<uint64_t> cpu_ticks(std::string_view stat) {
  const size_t name_end = stat.rfind(')');
  if (name_end == std::string_view::npos) return std::nullopt;
  std::string_view rest = stat.substr(name_end + 1);
  std::vector<std::string_view> fields;
  while (fields.size() < 15) {
    while (rest.starts_with(' ')) rest.remove_prefix(1);
    if (rest.empty()) return std::nullopt;
    const size_t end = std::min(rest.find(' '), rest.size());
    fields.push_back(rest.substr(0, end));
    rest.remove_prefix(end);
  }
  uint64_t ticks = 0;
  for (size_t i = 11; i < 15; ++i) {
    const std::optional<uint64_t> field = parse_kernel_number<uint64_t>(fields[i]);
    if (!field) return std::nullopt;
    ticks += *field;
  }
  return ticks;
}

// rchar plus wchar from /proc/PID/io.
std::optional<uint64_t> io_bytes(std::string_view io) {
  uint64_t bytes = 0;
  int found = 0;
  while (!io.empty()) {
    const size_t end = std::min(io.find('\n'), io.size());
    const std::string_view line = io.substr(0, end);
    io.remove_prefix(std::min(end + 1, io.size()));
    for (std::string_view key : {"rchar: ", "wchar: "}) {
      if (!line.starts_with(key)) continue;
      const std::optional<uint64_t> value = parse_kernel_number<uint64_t>(line.substr(key.size()));
      if (!value) return std::nullopt;
      bytes += *value;
      ++found;
    }
  }
  if (found != 2) return std::nullopt;
  return bytes;
}

// The process's descriptors that are sockets, by inode.
std::vector<uint64_t> socket_inodes(pid_t pid) {
  std::vector<uint64_t> inodes;
  for (const DescriptorLink& descriptor : descriptor_links(pid)) {
    std::string_view link = descriptor.target;
    if (!link.starts_with("socket:[") || !link.ends_with(']')) continue;
    link.remove_prefix(8);
    link.remove_suffix(1);
    if (std::optional<uint64_t> inode = parse_kernel_number<uint64_t>(link))
      inodes.push_back(*inode);
  }
  return inodes;
}

}  // namespace

std::chrono::nanoseconds ProcessCounterReader::look_at_threads() {
  const std::string folder = "/proc/" + std::to_string(pid_) + "/task";
  std::unordered_map<pid_t, uint64_t> waits;
  for (const std::string& entry : numbered_entries(folder)) {
    const std::optional<pid_t> tid = parse_kernel_number<pid_t>(entry);
    const std::optional<std::string> schedstat =
        read_kernel_file(folder + "/" + entry + "/schedstat");
    if (!tid || !schedstat) continue;  // the thread has just ended
    // "run_ns wait_ns slices"
    std::string_view fields = trim_blanks(*schedstat);
    const size_t first = fields.find(' ');
    if (first == std::string_view::npos) continue;
    fields.remove_prefix(first + 1);
    const std::optional<uint64_t> wait =
        parse_kernel_number<uint64_t>(fields.substr(0, fields.find(' ')));
    if (!wait) continue;
    // A thread seen for the first time brings all it has waited; a smaller figure than last
    // time is a new thread with the same id.
    const auto last = thread_waits_.find(*tid);
    const uint64_t before = last == thread_waits_.end() || last->second > *wait ? 0 : last->second;
    waited_ += std::chrono::nanoseconds(*wait - before);
    waits.emplace(*tid, *wait);
  }
  thread_waits_ = std::move(waits);
  return waited_;
}

std::optional<ProcessCounters> ProcessCounterReader::read(Clock::time_point now) {
  const std::optional<std::string> stat = proc_file(pid_, "stat");
  const std::optional<std::string> io = proc_file(pid_, "io");
  if (!stat || !io) return std::nullopt;
  const std::optional<uint64_t> ticks = cpu_ticks(*stat);
  const std::optional<uint64_t> bytes = io_bytes(*io);
  const long ticks_per_second = ::sysconf(_SC_CLK_TCK);
  if (!ticks || !bytes || ticks_per_second <= 0) return std::nullopt;
  const auto tick = std::chrono::nanoseconds(std::chrono::seconds(1)) / ticks_per_second;
  const std::vector<uint64_t> sockets = socket_inodes(pid_);
  return ProcessCounters{tick * static_cast<int64_t>(*ticks), look_at_threads(),
                         *bytes + sockets_.look(sockets, now)};
}

StallWatch::StallWatch(std::chrono::milliseconds limit, Clock::time_point start)
    : limit_(limit), last_work_(start), bytes_at_{{start, 0}}, stretch_start_(start) {}

StallWatch::Clock::duration StallWatch::stretch() const {
  return std::min<Clock::duration>(kBusyStretch, limit_ / 2);
}

StallWatch::Clock::duration StallWatch::look_period() const {
  return std::max<Clock::duration>(stretch() / 4, std::chrono::milliseconds(1));
}

void StallWatch::look(Clock::time_point now, const ProcessCounters& counters,
                      uint64_t piped_bytes) {
  if (!last_counters_) {
    // The pipes are counted from the watch's start, not the process's.
    count_bytes(now, piped_bytes);
    last_counters_ = counters;
    stretch_start_ = now;
    stretch_counters_ = counters;
    return;
  }
  // What the process writes into its pipes is in its own counters too: take the larger figure,
  // not their sum. The pipes still show what a program it started writes there.
  const uint64_t own =
      counters.bytes > last_counters_->bytes ? counters.bytes - last_counters_->bytes : 0;
  count_bytes(now, std::max(own, piped_bytes));
  last_counters_ = counters;
  const Clock::duration judged = now - stretch_start_;
  if (judged < stretch()) return;
  using Seconds = std::chrono::duration<double>;
  const Seconds ran = counters.cpu - stretch_counters_.cpu;
  const Seconds runnable = ran + Seconds(counters.waited - stretch_counters_.waited);
  const bool busy = (ran.count() > 0 && ran >= Seconds(judged) * kBusyShare) ||
                    (runnable.count() > 0 && runnable >= Seconds(judged) * kRunnableShare);
  if (busy) progressed(now);
  stretch_start_ = now;
  stretch_counters_ = counters;
}

void StallWatch::look(Clock::time_point now, uint64_t piped_bytes) {
  count_bytes(now, piped_bytes);
}

void StallWatch::count_bytes(Clock::time_point now, uint64_t bytes) {
  bytes_ += bytes;
  bytes_at_.emplace_back(now, bytes_);
  // Keep the last look at least a limit ago: the bytes since are those within the limit.
  while (bytes_at_.size() > 1 && bytes_at_[1].first <= now - limit_) bytes_at_.pop_front();
}

void StallWatch::progressed(Clock::time_point now) { last_work_ = std::max(last_work_, now); }

bool StallWatch::stalled(Clock::time_point now) const {
  if (now - last_work_ < limit_) return false;
  uint64_t before = bytes_at_.front().second;
  for (const auto& [at, bytes] : bytes_at_) {
    if (at > now - limit_) break;
    before = bytes;
  }
  const uint64_t wanted = std::max<uint64_t>(
      1, static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(limit_).count()));
  return bytes_ - before < wanted;
}

}  // namespace zanbrel
