// The loading rule over a temporary root folder and a loopback server: which locators read under
// the root, which read any file, which are fetched, and what each failure says.
#include "network/src/load_locator.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "kit/src/runtime/block_on.hpp"
#include "network/src/request.hpp"
#include "network/tests/loopback_http_server.hpp"
#include "test_support/cpu/temporary_folder.hpp"

namespace zanbrel::network {
namespace {

namespace fs = std::filesystem;

class LoadLocatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_ / "images");
    write(root_ / "images" / "cat.png", "cat");
    write(root_ / "..cat", "dots");
    write(root_ / "notes:1.png", "a file named like a URL");
    write(root_ / "a cat.png", "spaced");
  }

  static void write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

  std::string load(const std::string& locator) {
    Result<std::vector<uint8_t>> bytes = block_on(load_locator_bytes(root_.string(), locator));
    if (!bytes) return "error: " + bytes.error().message();
    return {bytes->begin(), bytes->end()};
  }

  TemporaryFolder folder_;
  const fs::path root_ = folder_.path();
};

TEST_F(LoadLocatorTest, PathsReadUnderTheRootWithTheTextualGuard) {
  const std::string refused =
      "error: Invalid input: File path must be relative and cannot contain '..'";
  const std::pair<std::string, std::string> cases[] = {
      {"images/cat.png", "cat"},
      {"./images/cat.png", "cat"},
      {"images/./cat.png", "cat"},
      {"images//cat.png", "cat"},
      {"..cat", "dots"},
      {"../cat.png", refused},
      {"images/../images/cat.png", refused},
      {"/tmp/cat.png", refused},
      {root_.string() + "/images/cat.png", refused},
      {"images/missing.png", "error: IO error: No such file or directory (os error 2)"},
      {"", "error: IO error: Is a directory (os error 21)"},
      {"images", "error: IO error: Is a directory (os error 21)"},
  };
  for (const auto& [locator, outcome] : cases) EXPECT_EQ(load(locator), outcome) << locator;
}

TEST_F(LoadLocatorTest, SymbolicLinksBelowTheRootAreFollowed) {
  const fs::path outside = root_.string() + "-outside";
  write(outside, "outside");
  fs::create_symlink(outside, root_ / "link");
  EXPECT_EQ(load("link"), "outside");
  fs::remove(outside);
}

TEST_F(LoadLocatorTest, FileUrlsReadAnyLocalPath) {
  const std::string cat = (root_ / "images" / "cat.png").string();
  const std::string spaced = (root_ / "a%20cat.png").string();
  const std::pair<std::string, std::string> cases[] = {
      {"file://" + cat, "cat"},
      {"FILE://" + cat, "cat"},
      {"file://localhost" + cat, "cat"},
      {"file://" + spaced, "spaced"},
      {"file://elsewhere" + cat, "error: Invalid URL"},
      {"file://" + root_.string() + "/none",
       "error: IO error: No such file or directory (os error 2)"},
  };
  for (const auto& [locator, outcome] : cases) EXPECT_EQ(load(locator), outcome) << locator;
}

TEST_F(LoadLocatorTest, OtherUrlsAreFetchedNeverRead) {
  using testing::CannedResponse;
  testing::LoopbackHttpServer server([](const testing::ReceivedRequest& r) {
    return r.target == "/cat.png?" ? CannedResponse{200, {}, "fetched"} : CannedResponse{404};
  });
  EXPECT_EQ(load(server.url("/cat.png")), "fetched");
  // The failure names the locator as given, not its normalised form.
  std::string shouted = server.url("/Missing");
  shouted.replace(0, 4, "HTTP");
  EXPECT_EQ(load(shouted), "error: Network request failed: 404 at " + shouted);
  // A one-letter or unknown scheme is a URL: the file of that name under the root is not read.
  const std::pair<std::string, std::string> schemes[] = {{"notes:1.png", "notes"},
                                                         {"c:/cat.png", "c"}};
  for (const auto& [locator, scheme] : schemes)
    EXPECT_EQ(load(locator), "error: Internal error: unsupported URL scheme \"" + scheme +
                                 "\": only http and https URLs are requested");
}

TEST_F(LoadLocatorTest, OnlyRegularFilesAreReadAndNothingWaits) {
  ASSERT_EQ(::mkfifo((root_ / "pipe").c_str(), 0600), 0);
  const std::string fifo = (root_ / "pipe").string();
  const std::pair<std::string, std::string> cases[] = {
      {"file:///dev/zero", "error: IO error: /dev/zero is not a regular file"},
      {"file://" + fifo, "error: IO error: " + fifo + " is not a regular file"},
      {"pipe", "error: IO error: " + fifo + " is not a regular file"},
  };
  for (const auto& [locator, outcome] : cases) {
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(load(locator), outcome) << locator;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << locator;
  }
}

TEST_F(LoadLocatorTest, NulBytesAreRefusedNeverCut) {
  // Cut at the NUL, each of these would name the readable file images/cat.png.
  const std::string cat = (root_ / "images" / "cat.png").string();
  const std::string refused = "error: Invalid input: the path or URL holds a NUL byte";
  const std::pair<std::string, std::string> cases[] = {
      {std::string("images/cat.png\0.txt", 19), refused},
      {"file://" + cat + std::string("\0.png", 5), refused},
      {std::string("\0", 1) + "file://" + cat, refused},
      {"http://127.0.0.1:9/" + std::string("\0", 1), refused},
      {"file://" + cat + "%00.png", "error: Invalid input: the file path holds a NUL byte"},
  };
  for (const auto& [locator, outcome] : cases) EXPECT_EQ(load(locator), outcome);
  const std::string url = "http://127.0.0.1:9/a" + std::string("\0b", 2);
  Result<std::string> validated = Request{.url = url}.validated_url();
  ASSERT_FALSE(validated);
  EXPECT_EQ(validated.error().message(), "Invalid input: the URL holds a NUL byte");
  Result<void> uploaded = block_on(upload_byte_list({1, 2}, url, "application/octet-stream"));
  ASSERT_FALSE(uploaded);
  EXPECT_EQ(uploaded.error().message(), "Invalid input: the URL holds a NUL byte");
}

}  // namespace
}  // namespace zanbrel::network
