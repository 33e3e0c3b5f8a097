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

// What /proc/PID/stat says of a process: its processor time and when it started.
struct StatFigures {
  uint64_t cpu_ticks = 0;  // utime, stime, cutime and cstime, in clock ticks
  uint64_t started = 0;    // starttime, in clock ticks after boot
};

// The fields after the command name, which may hold spaces and parentheses itself, start with the
// state (field 3), so utime to cstime (fields 14 to 17) are the 12th to 15th after it, and
// starttime (field 22) the 20th.
std::optional<StatFigures> stat_figures(std::string_view stat) {
  const size_t name_end = stat.rfind(')');
  if (name_end == std::string_view::npos) return std::nullopt;
  std::string_view rest = stat.substr(name_end + 1);
  std::vector<std::string_view> fields;
  while (fields.size() < 20) {
    while (rest.starts_with(' ')) rest.remove_prefix(1);
    if (rest.empty()) return std::nullopt;
    const size_t end = std::min(rest.find(' '), rest.size());
    fields.push_back(rest.substr(0, end));
    rest.remove_prefix(end);
  }
  StatFigures figures;
  for (size_t i = 11; i < 15; ++i) {
    const std::optional<uint64_t> field = parse_kernel_number<uint64_t>(fields[i]);
    if (!field) return std::nullopt;
    figures.cpu_ticks += *field;
  }
  const std::optional<uint64_t> started = parse_kernel_number<uint64_t>(fields[19]);
  if (!started) return std::nullopt;
  figures.started = *started;
  return figures;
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

// Adds the process's descriptors that are sockets.
void add_sockets(pid_t pid, std::vector<HeldSocket>& sockets) {
  for (const DescriptorLink& descriptor : descriptor_links(pid)) {
    std::string_view link = descriptor.target;
    if (!link.starts_with("socket:[") || !link.ends_with(']')) continue;
    link.remove_prefix(8);
    link.remove_suffix(1);
    const std::optional<uint64_t> inode = parse_kernel_number<uint64_t>(link);
    const std::optional<int> fd = parse_kernel_number<int>(descriptor.fd);
    if (inode && fd) sockets.push_back({pid, *fd, *inode});
  }
}

}  // namespace

ProcessCounterReader::Look ProcessCounterReader::look_at(pid_t pid,
                                                         std::unordered_map<pid_t, Seen>& seen,
                                                         std::vector<HeldSocket>& sockets) {
  const std::optional<std::string> stat = proc_file(pid, "stat");
  if (!stat) return Look::Gone;
  const std::optional<StatFigures> figures = stat_figures(*stat);
  const std::optional<std::string> io = proc_file(pid, "io");
  const std::optional<uint64_t> bytes = io ? io_bytes(*io) : std::nullopt;
  if (!figures || !bytes) {
    // Anyone may read a process's stat, but only who may trace it its io: a process still
    // there whose io cannot be read belongs to someone else.
    return proc_file(pid, "stat") ? Look::Refused : Look::Gone;
  }
  const Seen now{figures->started, figures->cpu_ticks, *bytes};
  // A process seen at the last look adds what it did since; one seen for the first time, or a
  // new one under a reused pid, all it did since it started.
  Seen before;
  if (const auto last = processes_.find(pid);
      last != processes_.end() && last->second.started == now.started)
    before = last->second;
  cpu_ticks_ += now.cpu_ticks >= before.cpu_ticks ? now.cpu_ticks - before.cpu_ticks : 0;
  bytes_ += now.bytes >= before.bytes ? now.bytes - before.bytes : 0;
  seen.emplace(pid, now);
  waits_.add_process(pid);
  add_sockets(pid, sockets);
  return Look::Read;
}

std::optional<ProcessCounters> ProcessCounterReader::read(Clock::time_point now) {
  const long ticks_per_second = ::sysconf(_SC_CLK_TCK);
  if (ticks_per_second <= 0) return std::nullopt;
  std::unordered_map<pid_t, Seen> seen;
  std::vector<HeldSocket> sockets;
  waits_.begin(now);
  for (const pid_t pid : process_and_descendants(pid_)) {
    const Look look = look_at(pid, seen, sockets);
    if (look == Look::Refused || (look == Look::Gone && pid == pid_)) return std::nullopt;
  }
  // Those gone since the last look keep what they were seen to do.
  processes_ = std::move(seen);
  const std::optional<uint64_t> socket_bytes = sockets_.look(sockets);
  if (!socket_bytes) return std::nullopt;
  const auto tick = std::chrono::nanoseconds(std::chrono::seconds(1)) / ticks_per_second;
  return ProcessCounters{tick * static_cast<int64_t>(cpu_ticks_), waits_.total(),
                         bytes_ + *socket_bytes};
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
  if (came_late(now)) return start_afresh(now, counters);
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
  // The waits of several threads, or one booked late in a lump, may add up past the stretch.
  const Seconds waited = std::min<Seconds>(counters.waited - stretch_counters_.waited, judged);
  const Seconds runnable = ran + waited;
  const bool busy = (ran.count() > 0 && ran >= Seconds(judged) * kBusyShare) ||
                    (runnable.count() > 0 && runnable >= Seconds(judged) * kRunnableShare);
  if (busy) progressed(now);
  stretch_start_ = now;
  stretch_counters_ = counters;
}

void StallWatch::look(Clock::time_point now, uint64_t piped_bytes) {
  if (came_late(now)) return start_afresh(now, last_counters_);
  count_bytes(now, piped_bytes);
}

StallWatch::Clock::duration StallWatch::late_after() const {
  return std::min<Clock::duration>(kLateLook, limit_ / 2);
}

bool StallWatch::came_late(Clock::time_point now) {
  const bool late = last_look_ && now - *last_look_ > look_period() + late_after();
  last_look_ = now;
  return late;
}

void StallWatch::start_afresh(Clock::time_point now, std::optional<ProcessCounters> counters) {
  last_work_ = now;
  bytes_at_ = {{now, bytes_}};
  last_counters_ = counters;
  stretch_start_ = now;
  if (counters) stretch_counters_ = *counters;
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
