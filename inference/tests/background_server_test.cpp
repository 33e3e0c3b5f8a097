// The background-removal client against stand-in servers: its command line, the matte read
// back, and answers naming files it must not read.
#include "inference/src/background_server.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "inference/tests/stand_in_fixture.hpp"
#include "kit/src/runtime/block_on.hpp"
#include "test_support/cpu/repeated_text.hpp"

namespace zanbrel::inference {
namespace {

using test::repeated;

class BackgroundServerTest : public StandInTest {
 protected:
  // Runs one foreground_matte call to completion on this thread with the fixture's small PNG.
  Result<std::vector<uint8_t>> matte(InferenceServer& server) {
    return block_on(background_server::foreground_matte(server, small_png()));
  }
};

TEST_F(BackgroundServerTest, StartsWithTheSegmentationInterpreterAndReadsTheMatte) {
  // Set to empty rather than left unset, to show that the value is forwarded even when it is
  // empty.
  env_.set("ZANBREL_REMOVE_BACKGROUND_MAX_SIDE", "");
  InferenceServer server(quick(background_server::server_kind()));
  Result<std::vector<uint8_t>> bytes = matte(server);
  ASSERT_TRUE(bytes) << bytes.error().message();
  // At least the eight-byte PNG signature, whose second byte is 'P'.
  ASSERT_GE(bytes->size(), 8u);
  EXPECT_EQ((*bytes)[1], 'P');
  const std::vector<std::string> starts = log_lines("start");
  ASSERT_EQ(starts.size(), 1u);
  // The argv must carry exactly the port text the client read from this variable.
  const std::string port = std::getenv("ZANBREL_REMOVE_BACKGROUND_SERVER_PORT");
  // An empty max-side is still passed on, as an empty argument.
  EXPECT_NE(starts[0].find(R"("argv": ["--port", ")" + port +
                           R"(", "--device", "cpu", "--max-side", ""])"),
            std::string::npos)
      << starts[0];
  const std::vector<std::string> requests = log_lines("request");
  ASSERT_EQ(requests.size(), 1u);
  // The body opens with input_path, the first key that remove_background_request_json writes.
  EXPECT_NE(requests[0].find(R"("request": "/remove_background", "body": "{\"input_path\":\")"),
            std::string::npos)
      << requests[0];
  // The per-request folder is gone once the call returns, whatever it held.
  EXPECT_EQ(exchange_folders_left(), 0);
}

TEST_F(BackgroundServerTest, AnswersFailWithTheirKindsAndMessages) {
  const struct {
    const char* mode;
    const char* kind;
    const char* message_start;
  } cases[] = {
      {"refuse", "UserInputError",
       "Background removal server error: the image holds no pixels to segment"},
      {"error", "RemoteExecutionFailure", "Background removal server error: model exploded"},
      {"drop", "IoFailed", "Background removal request failed: "},
      {"no_path", "JsonParsingFailed",
       "Background removal response parse error: missing field `matte_path`"},
      {"outside", "IoFailed", "Failed to read background removal matte: refusing to read "},
      {"link", "IoFailed", "Failed to read background removal matte: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    env_.set("STAND_IN_MODE", c.mode)
        .set("ZANBREL_REMOVE_BACKGROUND_SERVER_PORT", std::to_string(free_port()));
    InferenceServer server(quick(background_server::server_kind()));
    Result<std::vector<uint8_t>> bytes = matte(server);
    ASSERT_FALSE(bytes);
    EXPECT_STREQ(bytes.error().name(), c.kind) << bytes.error().message();
    EXPECT_TRUE(failure_text(bytes.error()).starts_with(c.message_start))
        << bytes.error().message();
    // Failures, too, must leave no exchange folder behind.
    EXPECT_EQ(exchange_folders_left(), 0);
  }
}

// Whatever an answer holds, its error keeps the client's words and the kind of its status, and
// shows the server's text and the path it names cut and inert.
TEST_F(BackgroundServerTest, AnswersAreShownCutAndInert) {
  const std::filesystem::path answer = tmp_.path() / "answer";
  env_.set("STAND_IN_MODE", "canned").set("STAND_IN_ANSWER", answer.string());
  // 10 << 20 is 10485760; the second case's name has 10485774 characters, and the 1000 shown hold
  // only 994 of them because ESC shows as six characters and the newline as two, which leaves
  // 10484780 cut.
  const std::string megabytes(10 << 20, 'm');
  const std::string folder =
      (std::filesystem::canonical(tmp_.path()) / "zanbrel-inference-").string();
  const struct {
    const char* name;
    std::string answer;
    const char* kind;
    std::string message;
    // Whether the exchange folder's path follows the message.
    bool then_folder;
  } cases[] = {
      {"not UTF-8", "429\nmodel busy \xff try later", "RemoteExecutionFailure",
       "Background removal server error: model busy \\xff try later", false},
      {"10 MiB name with ESC and a newline",
       "200\n{\"matte_path\": \"/nowhere/\\u001b[2J\\n" + megabytes + "\"}", "IoFailed",
       "Failed to read background removal matte: refusing to read /nowhere/\\u{1b}[2J\\n" +
           std::string(980, 'm') + "... (10484780 more characters cut): it is not a file of ",
       true},
      {"10 MiB of ESC", "500\n" + std::string(10 << 20, '\x1b'), "RemoteExecutionFailure",
       "Background removal server error: " + repeated("\\u{1b}", 166) +
           "... (10485594 more characters cut)",
       false},
  };
  InferenceServer server(quick(background_server::server_kind()));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Opened in binary mode so the bytes, including 0xFF and ESC, are written as given.
    std::ofstream(answer, std::ios::binary) << c.answer;
    Result<std::vector<uint8_t>> bytes = matte(server);
    ASSERT_FALSE(bytes);
    EXPECT_STREQ(bytes.error().name(), c.kind);
    const std::string text = failure_text(bytes.error());
    if (!c.then_folder) {
      // For the ESC case, 166 escapes of six characters fill 996 of the 1000 shown, a 167th would
      // pass the limit, and 10485760 - 166 = 10485594 characters are counted as cut.
      EXPECT_EQ(text, c.message);
      continue;
    }
    ASSERT_TRUE(text.starts_with(c.message)) << text.substr(0, 2000);
    const std::string rest = text.substr(c.message.size());
    // After the message comes the exchange folder's path: the canonical temporary folder, the
    // zanbrel-inference- prefix and six more characters.
    EXPECT_TRUE(rest.starts_with(folder) && rest.size() == folder.size() + 6) << rest;
  }
}

TEST_F(BackgroundServerTest, ItsOwnMissingInterpreterFailsTheCall) {
  // A named but missing background interpreter fails the call outright; the segmentation
  // interpreter is not tried in its place.
  env_.set("ZANBREL_REMOVE_BACKGROUND_PYTHON", "/nonexistent/bg");
  InferenceServer server(quick(background_server::server_kind()));
  Result<std::vector<uint8_t>> bytes = matte(server);
  ASSERT_FALSE(bytes);
  // The user's setting to mend.
  EXPECT_EQ(bytes.error().message(),
            "User input error: ZANBREL_REMOVE_BACKGROUND_PYTHON points to missing executable: "
            "/nonexistent/bg");
}

}  // namespace
}  // namespace zanbrel::inference
