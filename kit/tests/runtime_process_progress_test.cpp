// Progress of a process: the kernel's counters read for a real process, and the stall watch's
// judgement over made-up looks: bytes and a busy processor are progress, the wake-ups of a
// program waiting on the network are not.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "kit/src/runtime/process_progress.hpp"
#include "test_support/cpu/temporary_folder.hpp"

namespace zanbrel {
namespace {

using namespace std::chrono_literals;
using Clock = StallWatch::Clock;

TEST(ProcessCounters, CountTheCpuTimeAndBytesOfAProcess) {
  const std::optional<ProcessCounters> before = read_process_counters(::getpid());
  ASSERT_TRUE(before);
  TemporaryFolder folder;
  std::ofstream(folder.path() / "written", std::ios::binary) << std::string(1 << 20, 'x');
  const auto spin_until = Clock::now() + 300ms;
  volatile uint64_t spins = 0;
  while (Clock::now() < spin_until) spins = spins + 1;
  const std::optional<ProcessCounters> after = read_process_counters(::getpid());
  ASSERT_TRUE(after);
  EXPECT_GE(after->bytes - before->bytes, uint64_t{1} << 20);
  EXPECT_GE(after->cpu - before->cpu, 150ms);
  // Past what the counters can say: a process that is not there.
  EXPECT_FALSE(read_process_counters(0));
}

// One look: when it is taken (from the start) and the process's counters then.
struct Look {
  std::chrono::milliseconds at;
  std::chrono::milliseconds cpu;
  uint64_t bytes;
};

// The looks of a process every 250 ms for `seconds`: `cpu_per_second` of CPU time, and a byte
// more at each time in `bytes_at`.
std::vector<Look> looks(int seconds, std::chrono::milliseconds cpu_per_second,
                        std::vector<std::chrono::milliseconds> bytes_at = {}) {
  std::vector<Look> out;
  uint64_t bytes = 100;
  for (auto at = 250ms; at <= std::chrono::seconds(seconds); at += 250ms) {
    for (auto when : bytes_at)
      if (when == at) ++bytes;
    out.push_back({at, cpu_per_second * at.count() / 1000, bytes});
  }
  return out;
}

TEST(StallWatch, BytesAndABusyProcessorAreProgressWakeUpsAreNot) {
  constexpr auto kLimit = 10s;
  struct Case {
    const char* name;
    std::vector<Look> looks;
    // When the watch first says stalled; 0 when never within the looks.
    std::chrono::milliseconds stalled_at;
  };
  const std::vector<Case> cases = {
      // Bytes from its start (loading the program), then nothing at all.
      {"nothing after starting", looks(30, 0ms), 10250ms},
      // A network wait that wakes every 100 ms costs it about 1 % of a processor.
      {"waiting on a silent server", looks(30, 10ms), 10250ms},
      {"2 % of a processor", looks(30, 20ms), 10250ms},
      {"decoding on a starved processor", looks(30, 80ms), 0ms},
      {"decoding", looks(30, 1000ms), 0ms},
      {"a byte now and then", looks(30, 0ms, {5s, 14s, 23s}), 0ms},
      {"a byte, then silence", looks(30, 0ms, {7s}), 17000ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Clock::time_point start{};
    StallWatch watch(kLimit, start);
    EXPECT_EQ(watch.look_period(), 250ms);
    std::chrono::milliseconds stalled_at{0};
    for (const Look& look : c.looks) {
      watch.look(start + look.at, ProcessCounters{look.cpu, look.bytes});
      if (watch.stalled(start + look.at)) {
        stalled_at = look.at;
        break;
      }
    }
    EXPECT_EQ(stalled_at, c.stalled_at);
  }
}

TEST(StallWatch, ProgressSeenAnotherWayPushesTheLimitOn) {
  const Clock::time_point start{};
  StallWatch watch(1s, start);
  // A short limit judges CPU time over half of it, and looks four times as often.
  EXPECT_EQ(watch.look_period(), 125ms);
  watch.progressed(start + 1500ms);
  EXPECT_FALSE(watch.stalled(start + 2400ms));
  EXPECT_TRUE(watch.stalled(start + 2500ms));
}

}  // namespace
}  // namespace zanbrel
