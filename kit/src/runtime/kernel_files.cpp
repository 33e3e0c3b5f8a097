#include "kit/src/runtime/kernel_files.hpp"

#include <dirent.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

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

}  // namespace zanbrel
