// Counting usable processors from control-group files laid out in a scratch folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "kit/src/runtime/available_parallelism.hpp"

namespace zanbrel {
namespace {

// Each case traces quota divided by period: "200000 100000" gives 2, 150000/100000 = 1.5 rounds
// down to 1, 50000/100000 = 0.5 is raised to 1, and 400000/50000 gives 8. A "max" quota, a zero
// period, a negative number and trailing junk give no limit.
TEST(RuntimeParallelism, ParsesCgroupV2CpuMax) {
  const std::vector<std::pair<std::string, std::optional<size_t>>> cases = {
      {"max 100000\n", std::nullopt},
      {"200000 100000\n", 2},
      {"150000 100000", 1},  // rounded down
      {"50000 100000", 1},   // never below one
      {"400000 50000", 8},
      {"", std::nullopt},
      {"garbage", std::nullopt},
      {"100000 0", std::nullopt},
      {"-5 100000", std::nullopt},
      {"12x 100000", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    // The input is printed in quotes so that a failing case shows which text it was, including an
    // empty one.
    EXPECT_EQ(parse_cgroup2_cpu_max(text), expected) << "'" << text << "'";
  }
}

TEST(RuntimeParallelism, ParsesCgroupV1Quota) {
  // A quota of -1 means no limit. 20000/100000 floors to 0 and is raised to 1, and a zero period
  // gives no limit.
  EXPECT_EQ(parse_cgroup1_quota("-1\n", "100000\n"), std::nullopt);
  EXPECT_EQ(parse_cgroup1_quota("400000\n", "100000\n"), 4u);
  EXPECT_EQ(parse_cgroup1_quota("20000", "100000"), 1u);
  EXPECT_EQ(parse_cgroup1_quota("abc", "100000"), std::nullopt);
  EXPECT_EQ(parse_cgroup1_quota("100000", "0"), std::nullopt);
}

class CgroupTree : public ::testing::Test {
 protected:
  void SetUp() override {
    // The random seed and the test name make the folder distinct per test, and the removal clears
    // anything left by an earlier run.
    root_ = std::filesystem::temp_directory_path() /
            ("zanbrel_cgroup_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(root_);
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  void write(const std::string& relative, const std::string& text) {
    // Parent folders are created first, so a nested group can be laid out in one call.
    auto path = root_ / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
  }

  std::filesystem::path root_;
};

TEST_F(CgroupTree, V2TakesTheTightestQuotaOnThePath) {
  write("cpu.max", "max 100000\n");
  write("user/cpu.max", "100000 100000\n");  // one processor for the parent
  write("user/job/cpu.max", "300000 100000\n");
  // Limits are root none, user 1 and job 3. The smallest, 1, wins. A process in the root group
  // sees no limit.
  EXPECT_EQ(cgroup_cpu_quota("0::/user/job\n", root_), 1u);
  EXPECT_EQ(cgroup_cpu_quota("0::/\n", root_), std::nullopt);
}

TEST_F(CgroupTree, V2WithoutAnyLimitAndMissingGroups) {
  write("cpu.max", "max 100000\n");
  write("a/cpu.max", "max 100000\n");
  // Groups missing on the path are passed over rather than failing the lookup. Once "a/gone"
  // exists, its 2 applies, though "deeper" is still missing.
  EXPECT_EQ(cgroup_cpu_quota("0::/a/gone/deeper\n", root_), std::nullopt);
  write("a/gone/cpu.max", "200000 100000\n");
  EXPECT_EQ(cgroup_cpu_quota("0::/a/gone/deeper\n", root_), 2u);
}

TEST_F(CgroupTree, V1ReadsTheCpuControllerMount) {
  write("cpu,cpuacct/cpu.cfs_quota_us", "-1\n");
  write("cpu,cpuacct/cpu.cfs_period_us", "100000\n");
  write("cpu,cpuacct/docker/abc/cpu.cfs_quota_us", "250000\n");
  write("cpu,cpuacct/docker/abc/cpu.cfs_period_us", "100000\n");
  const std::string proc = "12:memory:/docker/abc\n4:cpu,cpuacct:/docker/abc\n0::/\n";
  // Only the line whose controllers include cpu is followed; the memory line is ignored.
  // 250000/100000 floors to 2, and the root's -1 adds no limit.
  EXPECT_EQ(cgroup_cpu_quota(proc, root_), 2u);
}

TEST_F(CgroupTree, PathsCannotLeaveTheMount) {
  write("cpu.max", "max 100000\n");
  write("x/cpu.max", "100000 100000\n");
  // ".." components are ignored, so this reads root/x, never a folder beside the mount.
  EXPECT_EQ(cgroup_cpu_quota("0::/../../x\n", root_), 1u);
}

TEST(RuntimeParallelism, AvailableParallelismIsWithinTheMachine) {
  const size_t count = available_parallelism();
  EXPECT_GE(count, 1u);
  const unsigned hardware = std::thread::hardware_concurrency();
  // hardware_concurrency returns 0 when it cannot tell, so the upper bound is checked only when it
  // is known.
  if (hardware > 0) {
    EXPECT_LE(count, hardware);
  }
}

}  // namespace
}  // namespace zanbrel
