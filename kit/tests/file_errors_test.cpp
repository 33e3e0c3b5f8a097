// The path a file error repeats: escaped, and cut at 1,000 characters as shown, whoever gives it.
#include "kit/src/files/file_errors.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "kit/src/files/file_read.hpp"
#include "test_support/cpu/temporary_folder.hpp"

namespace zanbrel {
namespace {

TEST(FileErrors, ShowThePathEscapedAndCut) {
  const std::string long_path = "/tmp/\x1b[2J\n" + std::string(10'000'000, 'p');
  // "/tmp/", "\u{1b}[2J" and "\n" take 16 of the 1,000 characters shown, 10 of the path's.
  const std::string shown =
      "/tmp/\\u{1b}[2J\\n" + std::string(984, 'p') + "... (9999016 more characters cut)";
  const std::pair<std::string, std::string> cases[] = {
      {not_a_regular_file(long_path).error().message(),
       "IO error: " + shown + " is not a regular file"},
      {larger_than_limit(long_path, 9).error().message(),
       "IO error: " + shown + " is larger than the limit of 9 bytes"},
      {not_a_regular_file("/tmp/a\xff\tb").error().message(),
       "IO error: /tmp/a\\xff\\tb is not a regular file"},
  };
  for (const auto& [message, expected] : cases) EXPECT_EQ(message, expected);
}

TEST(FileErrors, AReadRepeatsALongPathCut) {
  // A FIFO four folders of 250 characters down: a path the system takes, longer than is shown.
  TemporaryFolder folder;
  std::filesystem::path path = folder.path();
  for (char name : {'a', 'b', 'c', 'd'}) path /= std::string(250, name);
  std::filesystem::create_directories(path);
  path /= "pipe\x1b\n";
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  const Result<std::vector<uint8_t>> read = read_whole_file(path.string(), 100);
  ASSERT_FALSE(read);
  const std::string message = read.error().message();
  EXPECT_LT(message.size(), 1100u);
  EXPECT_TRUE(message.starts_with("IO error: " + folder.path().string() + "/aaa")) << message;
  EXPECT_TRUE(message.ends_with(" more characters cut) is not a regular file")) << message;
}

}  // namespace
}  // namespace zanbrel
