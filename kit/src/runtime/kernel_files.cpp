#include "kit/src/runtime/kernel_files.hpp"

#include <dirent.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <unordered_set>

namespace zanbrel {

std::vector<std::string> numbered_entries(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (!name.empty() &&
        std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
      names.emplace_back(name);
  }
  ::closedir(dir);
  return names;
}

std::vector<DescriptorLink> descriptor_links(pid_t pid) {
  std::vector<DescriptorLink> links;
  const std::string folder = "/proc/" + std::to_string(pid) + "/fd/";
  for (std::string& fd : numbered_entries(folder)) {
    char target[PATH_MAX];
    const ssize_t n = ::readlink((folder + fd).c_str(), target, sizeof target);
    // One refused means all are: the process belongs to someone else.
    if (n < 0 && errno == EACCES) return {};
    if (n <= 0) continue;  // closed since the listing
    links.push_back({std::move(fd), std::string(target, static_cast<size_t>(n))});
  }
  return links;
}

namespace {

// A tree this large is already wrong; the walk stops rather than reading /proc for ever.
constexpr size_t kMostProcesses = 1 << 14;

// Adds the children of every thread of `pid` not listed yet: each thread lists those it started.
void add_children(pid_t pid, std::vector<pid_t>& tree, std::unordered_set<pid_t>& listed) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task/";
  for (const std::string& thread : numbered_entries(tasks)) {
    const std::optional<std::string> children = read_kernel_file(tasks + thread + "/children");
    if (!children) continue;  // the thread has ended, or the kernel keeps no such list
    std::string_view rest = *children;
    while (!rest.empty()) {
      const size_t end = std::min(rest.find(' '), rest.size());
      const std::optional<pid_t> child = parse_kernel_number<pid_t>(rest.substr(0, end));
      rest.remove_prefix(std::min(end + 1, rest.size()));
      if (child && listed.insert(*child).second) tree.push_back(*child);
    }
  }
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
