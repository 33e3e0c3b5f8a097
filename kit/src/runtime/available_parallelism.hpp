// How many logical processors this process may use: the size of a context's thread pool.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

namespace zanbrel {

// The control-group CPU quota (whole processors, at least 1) when one is set, capped by the
// processors of the affinity mask; else the affinity mask's count; else the online count;
// never less than 1.
size_t available_parallelism();

// Quota given by a cgroup v2 `cpu.max` text ("max 100000" or "150000 100000"), in whole
// processors rounded down and at least 1; nothing when unlimited or unreadable.
std::optional<size_t> parse_cgroup2_cpu_max(std::string_view text);
// The same from cgroup v1 `cpu.cfs_quota_us` and `cpu.cfs_period_us` texts (quota -1: none).
std::optional<size_t> parse_cgroup1_quota(std::string_view quota, std::string_view period);

// The tightest CPU quota on the path of this process's control group. `proc_self_cgroup` is the
// text of /proc/self/cgroup; `cgroup_root` is where the hierarchy is mounted (/sys/fs/cgroup).
// A v2 hierarchy reads `cpu.max` in each group from the process's own up to the root; a v1
// hierarchy reads the quota files under the `cpu` controller's mount.
std::optional<size_t> cgroup_cpu_quota(std::string_view proc_self_cgroup,
                                       const std::filesystem::path& cgroup_root);

}  // namespace zanbrel
