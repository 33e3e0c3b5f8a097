// Counting usable processors: control-group quota, affinity mask, online count.
#include "kit/src/runtime/available_parallelism.hpp"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "kit/src/runtime/kernel_files.hpp"

namespace zanbrel {

namespace {

// Quota divided by period, rounded down but never below one: 250000/100000 gives 2, and
// 50000/100000 gives 1. A non-positive value, such as v1's quota -1, means no limit.
std::optional<size_t> whole_processors(int64_t quota, int64_t period) {
  if (quota <= 0 || period <= 0) return std::nullopt;
  return std::max<size_t>(1, static_cast<size_t>(quota / period));
}

// The smaller limit, where an absent one sets no limit.
std::optional<size_t> tighter(std::optional<size_t> a, std::optional<size_t> b) {
  if (!a) return b;
  if (!b) return a;
  return std::min(*a, *b);
}

// `mount`, then each group below it on the way to the process's own, ignoring "." and ".."
// so a path from another namespace can never lead outside the mount.
std::vector<std::filesystem::path> groups_on_path(const std::filesystem::path& mount,
                                                  std::string_view group_path) {
  // For example, mount /sys/fs/cgroup and path "/a/b" give /sys/fs/cgroup, /sys/fs/cgroup/a and
  // /sys/fs/cgroup/a/b.
  std::vector<std::filesystem::path> groups{mount};
  std::filesystem::path current = mount;
  for (const auto& part : std::filesystem::path(std::string(group_path))) {
    const auto name = part.string();
    // Appending the root "/" would replace `current` entirely, so it is skipped as well.
    if (name.empty() || name == "/" || name == "." || name == "..") continue;
    current /= part;
    groups.push_back(current);
  }
  return groups;
}

// Each level's cpu.max counts because a parent's limit also binds its children; files that are
// missing or unreadable are passed over.
std::optional<size_t> v2_quota(const std::filesystem::path& root, std::string_view group_path) {
  std::optional<size_t> quota;
  for (const auto& group : groups_on_path(root, group_path)) {
    if (auto text = read_kernel_file((group / "cpu.max").string()))
      quota = tighter(quota, parse_cgroup2_cpu_max(*text));
  }
  return quota;
}

// Tries the mount named by the controller list, such as "cpu,cpuacct", and then "cpu". The first
// directory that exists decides, even when it holds no quota files.
std::optional<size_t> v1_quota(const std::filesystem::path& root, std::string_view controllers,
                               std::string_view group_path) {
  for (const auto& mount : {root / std::string(controllers), root / "cpu"}) {
    std::error_code error;
    if (!std::filesystem::is_directory(mount, error)) continue;
    std::optional<size_t> quota;
    for (const auto& group : groups_on_path(mount, group_path)) {
      auto quota_text = read_kernel_file((group / "cpu.cfs_quota_us").string());
      auto period_text = read_kernel_file((group / "cpu.cfs_period_us").string());
      if (quota_text && period_text) {
        quota = tighter(quota, parse_cgroup1_quota(*quota_text, *period_text));
      }
    }
    return quota;
  }
  return std::nullopt;
}

// True only when "cpu" is a whole comma-separated entry: "cpu,cpuacct" yes, "cpuset" no.
bool lists_cpu_controller(std::string_view controllers) {
  while (!controllers.empty()) {
    const auto comma = controllers.find(',');
    if (controllers.substr(0, comma) == "cpu") return true;
    if (comma == std::string_view::npos) break;
    controllers.remove_prefix(comma + 1);
  }
  return false;
}

size_t affinity_count() {
  // Starts with room for 1024 processors and grows fourfold, up to 2^20, while the kernel rejects
  // the mask as too small.
  for (int cpus = 1024; cpus <= (1 << 20); cpus *= 4) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    if (set == nullptr) return 0;
    const size_t size = CPU_ALLOC_SIZE(cpus);
    CPU_ZERO_S(size, set);
    const int status = sched_getaffinity(0, size, set);
    const size_t count = status == 0 ? static_cast<size_t>(CPU_COUNT_S(size, set)) : 0;
    // EINVAL means the mask is smaller than the kernel's; errno is read before CPU_FREE runs.
    const bool too_small = status != 0 && errno == EINVAL;
    CPU_FREE(set);
    // Any other failure returns 0, which sends the caller to the online count.
    if (!too_small) return count;
  }
  return 0;
}

}  // namespace

std::optional<size_t> parse_cgroup2_cpu_max(std::string_view text) {
  text = trim_blanks(text);
  const auto space = text.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  const auto quota_text = text.substr(0, space);
  if (quota_text == "max") return std::nullopt;
  auto quota = parse_kernel_number<int64_t>(quota_text);
  auto period = parse_kernel_number<int64_t>(text.substr(space + 1));
  if (!quota || !period) return std::nullopt;
  // For example, "400000 100000" gives 4 processors.
  return whole_processors(*quota, *period);
}

std::optional<size_t> parse_cgroup1_quota(std::string_view quota_text,
                                          std::string_view period_text) {
  auto quota = parse_kernel_number<int64_t>(quota_text);
  auto period = parse_kernel_number<int64_t>(period_text);
  if (!quota || !period) return std::nullopt;
  return whole_processors(*quota, *period);
}

std::optional<size_t> cgroup_cpu_quota(std::string_view proc_self_cgroup,
                                       const std::filesystem::path& cgroup_root) {
  // The v2 entry is used only if no v1 cpu entry yields a quota.
  std::optional<std::string_view> unified_path;
  std::istringstream lines{std::string(proc_self_cgroup)};
  std::vector<std::string> kept;
  // The vector is not changed after this, so unified_path can point into its strings.
  for (std::string line; std::getline(lines, line);) kept.push_back(line);
  for (const std::string& line : kept) {
    // "hierarchy-id:controllers:path"; the path may itself contain ':'.
    const auto first = line.find(':');
    // For example, "4:cpu,cpuacct:/a:b" splits into id "4", controllers "cpu,cpuacct" and path
    // "/a:b". Lines with fewer than two colons are skipped.
    const auto second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string_view id = std::string_view(line).substr(0, first);
    const std::string_view controllers =
        std::string_view(line).substr(first + 1, second - first - 1);
    const std::string_view path = std::string_view(line).substr(second + 1);
    // "0::path" is the entry of the v2 unified hierarchy.
    if (id == "0" && controllers.empty()) {
      unified_path = path;
    } else if (lists_cpu_controller(controllers)) {
      if (auto quota = v1_quota(cgroup_root, controllers, path)) return quota;
    }
  }
  if (unified_path) return v2_quota(cgroup_root, *unified_path);
  return std::nullopt;
}

size_t available_parallelism() {
  std::optional<size_t> quota;
  if (auto text = read_kernel_file("/proc/self/cgroup"))
    quota = cgroup_cpu_quota(*text, "/sys/fs/cgroup");
  size_t count = affinity_count();
  // Without an affinity count, the online count is used, or 1 if sysconf fails.
  if (count == 0) {
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    count = online > 0 ? static_cast<size_t>(online) : 1;
  }
  // For example, a quota of 2 with 8 affinity processors gives 2, and a quota of 16 with 8 gives
  // 8.
  if (quota) count = std::min(count, *quota);
  return std::max<size_t>(count, 1);
}

}  // namespace zanbrel
