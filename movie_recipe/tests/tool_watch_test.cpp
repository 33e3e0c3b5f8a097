// How the video tools are watched for progress, with the real tools behind stand-in wrappers on
// PATH: a tool is judged with everything it starts; a decode crowded out of its processor, by
// busy programs or by a control group's small share, is not ended, and a probe of a silent server
// from a host in such a group still is.
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "kit/src/files/file_read.hpp"
#include "kit/src/runtime/child_process.hpp"
#include "kit/src/runtime/kernel_files.hpp"
#include "movie_recipe/src/player/ffmpeg_player.hpp"
#include "test_support/cpu/cpu_group.hpp"
#include "test_support/cpu/process_gone.hpp"
#include "test_support/cpu/scoped_env.hpp"
#include "test_support/cpu/slow_http_server.hpp"
#include "test_support/cpu/temporary_folder.hpp"
#include "test_support/gpu/node_run_fixture.hpp"

namespace zanbrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Programs that spin on one processor for as long as they are held.
std::vector<ChildProcess> busy_loops(int count, const std::string& processor) {
  std::vector<ChildProcess> loops;
  for (int i = 0; i < count; ++i) {
    ProcessOptions options;
    options.argv = {"taskset", "-c", processor, "/bin/sh", "-c", "while :; do :; done"};
    options.stdout_spec = StdioSpec::null();
    options.stderr_spec = StdioSpec::null();
    auto loop = ChildProcess::spawn(std::move(options));
    EXPECT_TRUE(loop) << loop.error().message();
    if (loop) loops.push_back(std::move(*loop));
  }
  return loops;
}

// Busy loops made stopped and let go once `started` says the tool under test has started, so
// that they crowd only what is judged here: its start, a hundred libraries loaded at a crowded
// processor's pace, moves bytes enough to count as work. A head start on the clock would not do
// on a busy machine, where a start takes longer.
class LateCrowd {
 public:
  // `crowding` runs first, when the loops are let go.
  LateCrowd(int count, const std::string& processor, std::function<bool()> started,
            std::function<void()> crowding)
      : loops_(busy_loops(count, processor)) {
    for (ChildProcess& loop : loops_) loop.send_signal(SIGSTOP);
    resumer_ = std::jthread([this, started, crowding](std::stop_token stop) {
      while (!started()) {
        if (stop.stop_requested()) return;
        std::this_thread::sleep_for(10ms);
      }
      crowding();
      for (ChildProcess& loop : loops_) loop.send_signal(SIGCONT);
    });
  }

 private:
  std::vector<ChildProcess> loops_;
  std::jthread resumer_;  // joined before the loops go
};

// Moves this process and every process below it into `group`.
void move_this_tree(CpuGroup& group) {
  std::vector<pid_t> tree{::getpid()};
  for (size_t i = 0; i < tree.size(); ++i) {
    group.join(tree[i]);
    for (const pid_t child : children_of_threads(tree[i])) tree.push_back(child);
  }
}

class ToolWatch : public test::NodeRunTest {
 protected:
  static void SetUpTestSuite() {
    NodeRunTest::SetUpTestSuite();
    folder_ = new TemporaryFolder;
    fs::create_directory(tools());
    // Two seconds at 10 frames per second, its index after its frames, so that a probe of it
    // served slowly reads the whole file.
    clip_ = new fs::path(folder_->path() / "clip.mp4");
    ProcessOptions options;
    options.argv = {"ffmpeg",
                    "-v",
                    "error",
                    "-f",
                    "lavfi",
                    "-i",
                    "testsrc=duration=2:size=64x48:rate=10",
                    "-pix_fmt",
                    "yuv420p",
                    "-y",
                    clip_->string()};
    auto made = block_on(run_process(std::move(options)));
    ASSERT_TRUE(made && made->status.success());
  }
  static void TearDownTestSuite() {
    delete clip_;
    delete folder_;
    NodeRunTest::TearDownTestSuite();
  }

  static fs::path tools() { return folder_->path() / "tools"; }
  // A stand-in for `name` on PATH, ahead of the real tools, until the next one of that name.
  static void stand_in(const std::string& name, const std::string& body) {
    const fs::path path = tools() / name;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(path, fs::perms::owner_all);
  }
  static std::string real(const std::string& name) { return "/usr/bin/" + name; }

  // The probe of `source` with the stand-ins on PATH, and how long it took.
  static std::pair<Result<FfmpegPlayer>, Clock::duration> probe(const std::string& source,
                                                                std::chrono::milliseconds limit) {
    const char* path_before = std::getenv("PATH");
    ScopedEnv env;
    env.set("PATH", tools().string() + ":" + (path_before ? path_before : ""));
    const auto start = Clock::now();
    Result<FfmpegPlayer> player = block_on(FfmpegPlayer::create(*context_, source, limit));
    return {std::move(player), Clock::now() - start};
  }
  static Result<void> decode_a_frame(std::chrono::milliseconds limit) {
    const char* path_before = std::getenv("PATH");
    ScopedEnv env;
    env.set("PATH", tools().string() + ":" + (path_before ? path_before : ""));
    ZB_TRY_VOID(block_on(FfmpegPlayer(clip_->string(), 2.0f).frame(*context_, 0.5f, limit)));
    return {};
  }

  static inline TemporaryFolder* folder_ = nullptr;
  static inline fs::path* clip_ = nullptr;
};

// Each wrapper runs its program as a child, not in its own place, and works for twice the limit
// and more: its own counters show nothing but waiting for that child.
TEST_F(ToolWatch, AWrapperIsJudgedWithWhatItStarted) {
  constexpr auto kLimit = 2s;
  const std::vector<uint8_t> clip = *read_whole_file(clip_->string(), 1 << 20);
  const SlowServer clip_server(clip, clip.size() / 40 + 1, 100ms);
  const SlowServer byte_server(std::vector<uint8_t>(4000, 'x'), 100, 100ms);
  struct Case {
    const char* name;
    std::string wrapper;
    std::string source;
    float duration;
  };
  const std::vector<Case> cases = {
      {"its program computes", "/bin/bash -c 'while [ $SECONDS -lt 5 ]; do :; done'; echo 2.5",
       clip_->string(), 2.5f},
      {"its program downloads through a helper",
       "python3 -c 'import sys, urllib.request; urllib.request.urlopen(sys.argv[1]).read()' " +
           byte_server.url("/bytes") + "; echo 2.5",
       clip_->string(), 2.5f},
      {"it runs the real probe of a slow source", real("ffprobe") + " \"$@\"; exit $?",
       clip_server.url("/clip.mp4"), 2.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    stand_in("ffprobe", c.wrapper);
    auto [player, took] = probe(c.source, kLimit);
    ASSERT_TRUE(player) << player.error().message();
    EXPECT_NEAR(player->duration(), c.duration, 0.05f);
    EXPECT_GT(took, 3 * kLimit / 2);
  }
}

TEST_F(ToolWatch, ACrowdedProcessorNeitherEndsAWorkingToolNorKeepsAStalledOne) {
  // Three stretches of a second: on a machine crowded from outside too, a stretch now and then
  // counts the decode's waits only in part, and is no work. Its work, a quarter of a second of
  // processor time at a 25th of one, still spans two such limits without a byte, which a watch
  // blind to its waits would end.
  constexpr auto kWorkLimit = 3s;
  constexpr auto kStallLimit = 6s;
  const int processor = ::sched_getcpu();
  const std::string pinned = "taskset -c " + std::to_string(processor) + " ";
  const SilentServer silent;
  // A decode crowded out of its processor by 24 busy programs returns its frame.
  {
    SCOPED_TRACE("a decode beside 24 busy loops");
    const std::vector<ChildProcess> loops = busy_loops(24, std::to_string(processor));
    stand_in("ffmpeg", "exec " + pinned + real("ffmpeg") + " \"$@\"");
    const Result<void> frame = decode_a_frame(kWorkLimit);
    EXPECT_TRUE(frame) << frame.error().message();
  }
  CpuGroup group(2000us, 100000us);
  if (!group.usable()) {
    std::printf(
        "skipped the control-group rows: no cpu control group could be made here "
        "(it takes root and a mounted cpu controller)\n");
    return;
  }
  // A decode held to 2 % of a processor returns its frame.
  {
    SCOPED_TRACE("a decode in a group held to 2 %");
    stand_in("ffmpeg",
             "echo $$ > '" + group.processes() + "' && exec " + real("ffmpeg") + " \"$@\"");
    const Result<void> frame = decode_a_frame(kWorkLimit);
    EXPECT_TRUE(frame) << frame.error().message();
  }
  // The host in that group with four busy programs of its own: a silent probe still ends.
  {
    SCOPED_TRACE("a silent probe from a host in a group held to 2 % with 4 busy loops");
    fs::remove(tools() / "ffprobe");
    // The host, its tools and the loops go into the group once the probe has connected: held to
    // 2 % and shared five ways, its start alone would take half a minute of loading.
    const auto connected = [&silent] {
      pollfd pending{silent.listener(), POLLIN, 0};
      return ::poll(&pending, 1, 0) == 1;
    };
    std::optional<LateCrowd> loops(std::in_place, 4, std::to_string(processor), connected,
                                   [&group] { move_this_tree(group); });
    auto [player, took] = probe(silent.url("/clip.mp4"), kStallLimit);
    loops.reset();
    ASSERT_FALSE(player);
    EXPECT_EQ(player.error().message(), "Ffmpeg command failed");
    // When, in the watch's time, is for its own tests to say, with made-up looks: by the clock,
    // a host held to 2 % on a machine crowded from outside looks late, and what the tool waits
    // may pass for work now and then. This catches a probe kept for good.
    EXPECT_LT(took, 10 * kStallLimit);
  }
}

// A probe whose tool exits once it has answered, leaving an idle helper that detached itself (a
// session of its own, its streams on /dev/null): the answer comes at once, under the real stall
// limit, and the helper is ended.
TEST_F(ToolWatch, AProbeThatLeavesAnIdleProcessAnswersAtOnce) {
  const fs::path left = tools() / "left";
  stand_in("ffprobe", "setsid sleep 90 </dev/null >/dev/null 2>&1 & echo $! > '" + left.string() +
                          "'; exec " + real("ffprobe") + " \"$@\"");
  auto [player, took] = probe(clip_->string(), 60s);
  fs::remove(tools() / "ffprobe");
  ASSERT_TRUE(player) << player.error().message();
  EXPECT_NEAR(player->duration(), 2.0f, 0.05f);
  EXPECT_LT(took, 15s);
  std::string helper;
  ASSERT_TRUE(std::getline(std::ifstream(left), helper));
  EXPECT_TRUE(gone_within(std::stoi(helper), 5s)) << helper;
  if (!gone_within(std::stoi(helper), 0s)) ::kill(std::stoi(helper), SIGKILL);
}

}  // namespace
}  // namespace zanbrel
