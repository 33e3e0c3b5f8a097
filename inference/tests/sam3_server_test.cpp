// The segmentation client against stand-in servers: start-up (late, concurrent, never ready,
// without an interpreter), what is sent and read back, and every way an answer can fail.
#include "inference/src/sam3_server.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "inference/tests/stand_in_fixture.hpp"
#include "kit/src/runtime/block_on.hpp"
#include "kit/src/runtime/spawn.hpp"
#include "kit/src/runtime/thread_pool.hpp"

namespace zanbrel::inference {
namespace {

using namespace std::chrono_literals;

// The outcome of a spawned task, awaited from the test's thread.
template <class T>
Task<Awaited<T>> joined(JoinHandle<T>& handle) {
  co_return co_await std::move(handle);
}

// Coroutines keep their parameters in their frame (a lambda's captures would die with it).
Task<Result<void>> start_then_mark(InferenceServer* server, std::atomic<bool>* done) {
  Result<void> outcome = co_await server->ensure_running();
  *done = true;
  co_return outcome;
}

Task<void> note_whether_first(const std::atomic<bool>* other_done, std::atomic<bool>* first) {
  *first = !other_done->load();
  co_return;
}

class Sam3ServerTest : public StandInTest {
 protected:
  Result<SAM3ImageResult> segment(InferenceServer& server, std::vector<Point2i> positive = {},
                                  std::optional<std::string> prompt = "cat") {
    return block_on(
        sam3_server::segment_image(server, small_png(), std::move(positive), {}, prompt));
  }
};

TEST_F(Sam3ServerTest, ALateServerIsStartedOnceForConcurrentFirstCallers) {
  env_.set("STAND_IN_LISTEN_AFTER", "1.5");
  InferenceServer server(quick(sam3_server::server_kind()));
  auto pool = ThreadPool::create(2);
  ASSERT_TRUE(pool);
  std::vector<JoinHandle<Result<SAM3ImageResult>>> calls;
  for (int i = 0; i < 6; ++i) {
    auto handle =
        spawn(**pool, sam3_server::segment_image(server, small_png(), {{i, 1}}, {}, std::nullopt));
    ASSERT_TRUE(handle);
    calls.push_back(std::move(*handle));
  }
  for (auto& call : calls) {
    Result<SAM3ImageResult> result = block_on(joined(call));
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(result->detections.size(), 2u);
  }
  EXPECT_EQ(server.starts(), 1);
  const std::vector<std::string> starts = log_lines("start");
  ASSERT_EQ(starts.size(), 1u);
  const std::string port = std::getenv("ZANBREL_SAM3_SERVER_PORT");
  EXPECT_NE(starts[0].find(R"("argv": ["--port", ")" + port + R"(", "--device", "cpu"])"),
            std::string::npos)
      << starts[0];
  // Its own session, and the module source as PYTHONPATH.
  EXPECT_NE(starts[0].find(R"("sid_is_own": true)"), std::string::npos) << starts[0];
  EXPECT_NE(starts[0].find("inference/tests/stand_in\""), std::string::npos) << starts[0];
  EXPECT_EQ(log_lines("request").size(), 6u);
}

TEST_F(Sam3ServerTest, WaitingForAStartHoldsNoWorker) {
  env_.set("STAND_IN_LISTEN_AFTER", "1.5");
  InferenceServer server(quick(sam3_server::server_kind()));
  auto pool = ThreadPool::create(1);
  ASSERT_TRUE(pool);
  std::atomic<bool> started_done{false};
  std::atomic<bool> other_ran_first{false};
  auto start = spawn(**pool, start_then_mark(&server, &started_done));
  ASSERT_TRUE(start);
  ::usleep(300'000);
  // The pool's only worker is free while the first task waits for the server.
  auto other = spawn(**pool, note_whether_first(&started_done, &other_ran_first));
  ASSERT_TRUE(other);
  Result<void> waited = block_on(joined(*other));
  EXPECT_TRUE(waited);
  EXPECT_TRUE(other_ran_first);
  Result<void> outcome = block_on(joined(*start));
  EXPECT_TRUE(outcome) << outcome.error().message();
}

TEST_F(Sam3ServerTest, AServerThatNeverAnswersInTimeIsStartedOnlyOnce) {
  // Its health check takes longer than the client waits, so it never counts as running.
  env_.set("STAND_IN_HEALTH_DELAY", "2");
  ServerKind kind = quick(sam3_server::server_kind());
  kind.ready_within = 1500ms;
  InferenceServer server(kind);
  for (int call = 0; call < 2; ++call) {
    Result<SAM3ImageResult> result = segment(server);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(),
              "Remote execution failed: SAM3 server failed to become ready within 1500ms");
  }
  EXPECT_EQ(server.starts(), 1);
  EXPECT_EQ(log_lines("start").size(), 1u);
  EXPECT_EQ(exchange_folders_left(), 0);
}

// Children of this process that have exited and were never waited for.
int zombie_children() {
  int zombies = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // pid (name) state ppid ...: the name may hold blanks, so read after its closing bracket.
    const size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 1));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    zombies += state == 'Z' && parent == ::getpid();
  }
  return zombies;
}

TEST_F(Sam3ServerTest, AServerThatExitsIsReapedAndMayBeStartedAgain) {
  InferenceServer server(quick(sam3_server::server_kind()));
  ASSERT_TRUE(block_on(server.ensure_running()));
  // The stand-in stops when its log goes.
  std::filesystem::remove(log_);
  for (int i = 0; i < 50 && (block_on(server.health_check_ok()).value_or(false)); ++i)
    ::usleep(100'000);
  ::usleep(500'000);
  EXPECT_EQ(zombie_children(), 0);
  std::ofstream(log_).flush();
  ASSERT_TRUE(block_on(server.ensure_running()));
  EXPECT_EQ(server.starts(), 2);
}

size_t thread_count() {
  const std::filesystem::directory_iterator tasks("/proc/self/task");
  return static_cast<size_t>(std::distance(begin(tasks), end(tasks)));
}

TEST_F(Sam3ServerTest, ServerObjectsStartNoThreadsOfTheirOwn) {
  // Health checks and requests go through the process's HTTP client, the start-up wait through
  // the runtime's sleep: making servers starts nothing.
  InferenceServer first(quick(sam3_server::server_kind()));
  ASSERT_TRUE(block_on(first.ensure_running()));
  const size_t before = thread_count();
  std::vector<std::unique_ptr<InferenceServer>> more;
  for (int i = 0; i < 4; ++i)
    more.push_back(std::make_unique<InferenceServer>(quick(sam3_server::server_kind())));
  EXPECT_EQ(thread_count(), before);
}

TEST_F(Sam3ServerTest, RequestsCarryThePromptAndPointsAndReadBackTheFiles) {
  InferenceServer server(quick(sam3_server::server_kind()));
  Result<SAM3ImageResult> result = segment(server, {{1, 2}, {-3, 4}}, "a cat");
  ASSERT_TRUE(result) << result.error().message();
  ASSERT_EQ(result->detections.size(), 2u);
  EXPECT_EQ(result->detections[0].label, "cat");
  EXPECT_EQ(result->detections[1].bbox[2], 3.0);
  // The mask is the PNG the stand-in wrote, passed on unchanged.
  ASSERT_GE(result->mask.size(), 8u);
  EXPECT_EQ(result->mask[1], 'P');
  const std::vector<std::string> requests = log_lines("request");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_NE(requests[0].find(R"(\"prompt\":\"a cat\",\"points\":[[1,2],[-3,4]],)"
                             R"(\"point_labels\":[1,1],\"box\":null,\"box_is_foreground\":true})"),
            std::string::npos)
      << requests[0];
  EXPECT_NE(requests[0].find(R"("content_type": "application/json")"), std::string::npos);
  EXPECT_EQ(exchange_folders_left(), 0);
}

TEST_F(Sam3ServerTest, FailedAnswersKeepTheirKindAndMessageAndLeaveNoFiles) {
  // Only the server's refusal of the input is the user's to mend; a failing, timed-out or
  // throttling server, a broken connection and an answer that cannot be read are reported as
  // what they are.
  const struct {
    const char* mode;
    const char* detections;
    const char* kind;
    const char* message_start;
  } cases[] = {
      {"refuse", "", "UserInputError",
       "SAM3 image server error: the image holds no pixels to segment"},
      {"error", "", "RemoteExecutionFailure", "SAM3 image server error: model exploded"},
      {"late", "", "RemoteExecutionFailure", "SAM3 image server error: the model took too long"},
      {"busy", "", "RemoteExecutionFailure",
       "SAM3 image server error: too many requests, try again later"},
      {"drop", "", "IoFailed", "SAM3 image request failed: "},
      {"garbage", "", "IoFailed", "SAM3 image request failed: "},
      {"no_path", "", "JsonParsingFailed",
       "SAM3 image response parse error: missing field `detections_json_path`"},
      {"outside", "", "IoFailed", "Failed to read SAM-3 detections: refusing to read "},
      {"link", "", "IoFailed", "Failed to read SAM-3 detections: "},
      {"ok", R"([{"bbox":[1,2],"score":1,"label":"x"}])", "JsonParsingFailed",
       "Failed to parse SAM-3 detections: "},
      {"array", "[]", nullptr, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    env_.set("STAND_IN_MODE", c.mode)
        .set("STAND_IN_DETECTIONS", c.detections)
        .set("ZANBREL_SAM3_SERVER_PORT", std::to_string(free_port()));
    InferenceServer server(quick(sam3_server::server_kind()));
    Result<SAM3ImageResult> result = segment(server);
    if (!c.kind) {
      ASSERT_TRUE(result) << result.error().message();
      EXPECT_TRUE(result->detections.empty());
    } else {
      ASSERT_FALSE(result);
      EXPECT_STREQ(result.error().name(), c.kind) << result.error().message();
      EXPECT_TRUE(failure_text(result.error()).starts_with(c.message_start))
          << result.error().message();
    }
    EXPECT_EQ(exchange_folders_left(), 0);
  }
}

TEST_F(Sam3ServerTest, ARefusalReachesTheUserAsTheirInputsFault) {
  env_.set("STAND_IN_MODE", "refuse");
  InferenceServer server(quick(sam3_server::server_kind()));
  Result<SAM3ImageResult> result = segment(server);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(),
            "User input error: SAM3 image server error: the image holds no pixels to segment");
}

TEST_F(Sam3ServerTest, ASlowAnswerTimesOut) {
  env_.set("STAND_IN_REQUEST_DELAY", "3");
  ServerKind kind = quick(sam3_server::server_kind());
  kind.request_timeout = 1s;
  InferenceServer server(kind);
  Result<SAM3ImageResult> result = segment(server);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "Operation timed out after 1 seconds");
  EXPECT_EQ(exchange_folders_left(), 0);
}

TEST_F(Sam3ServerTest, APortNobodyListensOnFailsTheConnection) {
  // Nothing was started on the kind's port.
  InferenceServer server(quick(sam3_server::server_kind()));
  Result<ServerReply> reply = block_on(server.post_json("/segment/image", "{}"));
  ASSERT_FALSE(reply);
  EXPECT_TRUE(reply.error().message().starts_with("IO error: Failed to connect to 127.0.0.1"))
      << reply.error().message();
}

TEST_F(Sam3ServerTest, NoInterpreterMeansNoStart) {
  env_.set("ZANBREL_SAM3_PYTHON", "/nonexistent/python");
  InferenceServer server(quick(sam3_server::server_kind()));
  Result<SAM3ImageResult> result = segment(server);
  ASSERT_FALSE(result);
  // The client's own text, as the user sees it at the node.
  EXPECT_EQ(result.error().message(),
            "User input error: ZANBREL_SAM3_PYTHON points to missing executable: "
            "/nonexistent/python");
  EXPECT_EQ(server.starts(), 0);
  EXPECT_EQ(exchange_folders_left(), 0);
}

}  // namespace
}  // namespace zanbrel::inference
