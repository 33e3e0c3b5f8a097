// Reading the small text files the kernel keeps under /proc and /sys.
#pragma once

#include <sys/types.h>

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "kit/src/files/file_read.hpp"

namespace zanbrel {

// The text of a kernel file, of 1 MiB at most; nullopt when it cannot be read.
inline std::optional<std::string> read_kernel_file(const std::string& path) {
  Result<std::vector<uint8_t>> bytes = read_whole_file(path, size_t{1} << 20);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

// The text without the blanks and line ends around it.
inline std::string_view trim_blanks(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// The text, blanks around it aside, as a whole decimal number; nullopt when it is not one.
template <class Int>
std::optional<Int> parse_kernel_number(std::string_view text) {
  text = trim_blanks(text);
  Int value{};
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// The names in a folder of /proc that are numbers: pids, or a process's threads or descriptors.
// None when the folder cannot be read (its process has gone).
std::vector<std::string> numbered_entries(const std::string& folder);

// One open descriptor of a process and what it names: "pipe:[INODE]", "socket:[INODE]", a path.
struct DescriptorLink {
  std::string fd;
  std::string target;
};

// The open descriptors of `pid`; none when it has gone or its descriptors may not be seen.
std::vector<DescriptorLink> descriptor_links(pid_t pid);
// The same, telling descriptors that may not be seen (nullopt: the process is another user's, or
// made itself non-dumpable) from a process that has gone (none).
std::optional<std::vector<DescriptorLink>> visible_descriptor_links(pid_t pid);

// The children of every thread of `pid`, as the kernel lists them
// (/proc/PID/task/TID/children: each thread lists those it started); none without /proc, once
// the process has gone, or when the kernel keeps no such lists.
std::vector<pid_t> children_of_threads(pid_t pid);

// What /proc/PID/stat says of a process, from the fields after its command name: that name is in
// parentheses and may hold spaces and parentheses itself, so the fields start after the last ')'.
struct ProcessStat {
  char state = '?';        // field 3: R, S, D, Z (a zombie), T, ...
  pid_t parent = 0;        // field 4
  uint64_t cpu_ticks = 0;  // fields 14 to 17: utime, stime, cutime and cstime, in clock ticks
  uint64_t started = 0;    // field 22: starttime, in clock ticks after boot
  uint64_t reaped_cpu_ticks = 0;  // fields 16 and 17 alone: its reaped children's
};

// The figures of a stat text; nullopt when it is cut short or not one.
std::optional<ProcessStat> parse_process_stat(std::string_view stat);

// The figures of `pid`; nullopt when it has gone or /proc is not there. Anyone may read them,
// also of another user's process or a zombie, whose times stay until it is reaped.
std::optional<ProcessStat> read_process_stat(pid_t pid);

// `root` first, then every process below it, each parent before its children, as the kernel
// lists each thread's children (/proc/PID/task/TID/children). Only `root` when the kernel keeps
// no such lists; none below a process that has gone meanwhile.
std::vector<pid_t> process_and_descendants(pid_t root);

}  // namespace zanbrel
