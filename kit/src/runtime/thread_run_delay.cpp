/*
 * Reads the calling thread's schedstat file and turns its first three space-separated numbers into
 * a SchedStat; any later fields are ignored.
 */
#include "kit/src/runtime/thread_run_delay.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "kit/src/runtime/kernel_files.hpp"

namespace zanbrel {

std::optional<SchedStat> parse_schedstat(std::string_view text) {
  std::array<uint64_t, 3> figures{};
  std::string_view fields = trim_blanks(text);
  for (uint64_t& figure : figures) {
    const size_t end = std::min(fields.find(' '), fields.size());
    const std::optional<uint64_t> value = parse_kernel_number<uint64_t>(fields.substr(0, end));
    if (!value) return std::nullopt;
    figure = *value;
    // Clamped so that after a field with no space behind it the view becomes empty instead of
    // being cut past its end.
    fields.remove_prefix(std::min(end + 1, fields.size()));
  }
  return SchedStat{figures[0], figures[1], figures[2]};
}

std::optional<SchedStat> this_thread_schedstat() {
  const std::optional<std::string> text = read_kernel_file("/proc/thread-self/schedstat");
  if (!text) return std::nullopt;
  const std::optional<SchedStat> figures = parse_schedstat(*text);
  // A thread that asks has run, so zero time on a processor means the kernel keeps no such counts.
  if (!figures || figures->ran_ns == 0) return std::nullopt;
  return figures;
}

}  // namespace zanbrel
