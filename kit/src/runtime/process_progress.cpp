#include "kit/src/runtime/process_progress.hpp"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <string>
#include <string_view>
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

}  // namespace

std::optional<ProcessCounters> read_process_counters(pid_t pid) {
  const std::optional<std::string> stat = proc_file(pid, "stat");
  const std::optional<std::string> io = proc_file(pid, "io");
  if (!stat || !io) return std::nullopt;
  const std::optional<uint64_t> ticks = cpu_ticks(*stat);
  const std::optional<uint64_t> bytes = io_bytes(*io);
  const long ticks_per_second = ::sysconf(_SC_CLK_TCK);
  if (!ticks || !bytes || ticks_per_second <= 0) return std::nullopt;
  const auto tick = std::chrono::nanoseconds(std::chrono::seconds(1)) / ticks_per_second;
  return ProcessCounters{tick * static_cast<int64_t>(*ticks), *bytes};
}

StallWatch::StallWatch(std::chrono::milliseconds limit, Clock::time_point start)
    : limit_(limit), last_progress_(start), stretch_start_(start) {}

StallWatch::Clock::duration StallWatch::stretch() const {
  return std::min<Clock::duration>(kBusyStretch, limit_ / 2);
}

StallWatch::Clock::duration StallWatch::look_period() const {
  return std::max<Clock::duration>(stretch() / 4, std::chrono::milliseconds(1));
}

void StallWatch::look(Clock::time_point now, const ProcessCounters& counters) {
  if (counters.bytes != last_counters_.bytes) progressed(now);
  last_counters_ = counters;
  const Clock::duration judged = now - stretch_start_;
  if (judged < stretch()) return;
  using Seconds = std::chrono::duration<double>;
  const Seconds used = counters.cpu - stretch_cpu_;
  if (used.count() > 0 && used >= Seconds(judged) * kBusyShare) progressed(now);
  stretch_start_ = now;
  stretch_cpu_ = counters.cpu;
}

void StallWatch::progressed(Clock::time_point now) {
  last_progress_ = std::max(last_progress_, now);
}

bool StallWatch::stalled(Clock::time_point now) const { return now - last_progress_ >= limit_; }

}  // namespace zanbrel
