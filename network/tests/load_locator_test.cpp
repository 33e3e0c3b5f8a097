// The loading rule over a temporary root folder and a loopback server: which locators read under
// the root, which read any file, which are fetched, and what each failure says.
#include "network/src/load_locator.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "kit/src/runtime/block_on.hpp"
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

}  // namespace
}  // namespace zanbrel::network
