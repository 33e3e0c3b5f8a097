#include "kit/src/runtime/kernel_files.hpp"

#include <dirent.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <unordered_set>

namespace zanbrel {

namespace {

// The numbered names in `folder`: none when it has gone, nullopt when it may not be read.
std::optional<std::vector<std::string>> numbered_entries_if_visible(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) {
    if (errno == EACCES || errno == EPERM) return std::nullopt;
    return names;
  }
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (!name.empty() &&
        std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
      names.emplace_back(name);
  }
  ::closedir(dir);
  return names;
}

}  // namespace

std::vector<std::string> numbered_entries(const std::string& folder) {
  return numbered_entries_if_visible(folder).value_or(std::vector<std::string>{});
}

std::optional<std::vector<DescriptorLink>> visible_descriptor_links(pid_t pid) {
  const std::string folder = "/proc/" + std::to_string(pid) + "/fd/";
  std::optional<std::vector<std::string>> fds = numbered_entries_if_visible(folder);
  if (!fds) return std::nullopt;
  std::vector<DescriptorLink> links;
  for (std::string& fd : *fds) {
    char target[PATH_MAX];
    const ssize_t n = ::readlink((folder + fd).c_str(), target, sizeof target);
    // One refused means all are: the process belongs to someone else.
    if (n < 0 && (errno == EACCES || errno == EPERM)) return std::nullopt;
    if (n <= 0) continue;  // closed since the listing
    links.push_back({std::move(fd), std::string(target, static_cast<size_t>(n))});
  }
  return links;
}

std::vector<DescriptorLink> descriptor_links(pid_t pid) {
  return visible_descriptor_links(pid).value_or(std::vector<DescriptorLink>{});
}

std::vector<pid_t> children_of_threads(pid_t pid) {
  std::vector<pid_t> children;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task/";
  for (const std::string& thread : numbered_entries(tasks)) {
    const std::optional<std::string> text = read_kernel_file(tasks + thread + "/children");
    if (!text) continue;  // the thread has ended, or the kernel keeps no such list
    std::string_view rest = *text;
    while (!(rest = trim_blanks(rest)).empty()) {
      const size_t end = std::min(rest.find(' '), rest.size());
      if (const auto child = parse_kernel_number<pid_t>(rest.substr(0, end)))
        children.push_back(*child);
      rest.remove_prefix(end);
    }
  }
  return children;
}

std::optional<ProcessStat> parse_process_stat(std::string_view stat) {
  const size_t name_end = stat.rfind(')');
  if (name_end == std::string_view::npos) return std::nullopt;
  std::string_view rest = stat.substr(name_end + 1);
  // Fields 3 to 22, the 1st to 20th after the name.
  std::array<std::string_view, 20> fields;
  for (std::string_view& field : fields) {
    rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
    if (rest.empty()) return std::nullopt;
    const size_t end = std::min(rest.find(' '), rest.size());
    field = rest.substr(0, end);
    rest.remove_prefix(end);
  }
  ProcessStat figures;
  if (fields[0].size() != 1) return std::nullopt;
  figures.state = fields[0][0];
  const std::optional<pid_t> parent = parse_kernel_number<pid_t>(fields[1]);
  const std::optional<uint64_t> started = parse_kernel_number<uint64_t>(fields[19]);
  if (!parent || !started) return std::nullopt;
  figures.parent = *parent;
  figures.started = *started;
  for (size_t i = 11; i < 15; ++i) {
    const std::optional<uint64_t> ticks = parse_kernel_number<uint64_t>(fields[i]);
    if (!ticks) return std::nullopt;
    figures.cpu_ticks += *ticks;
    if (i >= 13) figures.reaped_cpu_ticks += *ticks;
  }
  return figures;
}

std::optional<ProcessStat> read_process_stat(pid_t pid) {
  const std::optional<std::string> stat =
      read_kernel_file("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return std::nullopt;
  return parse_process_stat(*stat);
}

namespace {

// A tree this large is already wrong; the walk stops rather than reading /proc for ever.
constexpr size_t kMostProcesses = 1 << 14;

// Adds the children of `pid` not listed yet.
void add_children(pid_t pid, std::vector<pid_t>& tree, std::unordered_set<pid_t>& listed) {
  for (const pid_t child : children_of_threads(pid))
    if (listed.insert(child).second) tree.push_back(child);
}

}  // namespace

std::vector<pid_t> process_and_descendants(pid_t root) {
  std::vector<pid_t> tree{root};
  std::unordered_set<pid_t> listed{root};
  // Breadth first: the list grows behind the process being read.
  for (size_t next = 0; next < tree.size() && tree.size() < kMostProcesses; ++next)
    add_children(tree[next], tree, listed);
  return tree;
}

}  // namespace zanbrel
