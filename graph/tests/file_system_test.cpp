// Files under the root and saves: the textual guard, whole-file reads, and saves that create
// their folders and replace the old file only once the new one is complete.
#include "graph/src/file_system.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "test_support/cpu/temporary_folder.hpp"

namespace zanbrel {
namespace {

namespace fs = std::filesystem;

TEST(FileSystemGuard, RefusesRootsAndParentComponentsByText) {
  const FileSystem files("/root/dir");
  const std::pair<const char*, const char*> accepted[] = {
      {"a/b.png", "/root/dir/a/b.png"},
      {"./a/b.png", "/root/dir/./a/b.png"},
      {"..b", "/root/dir/..b"},
      {"a..", "/root/dir/a.."},
      {"", "/root/dir/"},
  };
  for (const auto& [path, full] : accepted) {
    Result<std::string> joined = files.full_path(path);
    ASSERT_TRUE(joined) << path;
    EXPECT_EQ(*joined, full);
  }
  for (const char* path : {"/a", "//a", "..", "../a", "a/..", "a/../b", "a//../b", "./.."}) {
    Result<std::string> joined = files.full_path(path);
    ASSERT_FALSE(joined) << path;
    EXPECT_EQ(joined.error().message(),
              "Invalid input: File path must be relative and cannot contain '..'");
  }
}

class SaveTest : public ::testing::Test {
 protected:
  static std::string contents(const fs::path& path) {
    std::ostringstream out;
    out << std::ifstream(path, std::ios::binary).rdbuf();
    return out.str();
  }
  static std::span<const uint8_t> bytes(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
  }
  // Only the named entries are in the folder: no temporary file was left behind.
  void expect_only(const std::vector<std::string>& names) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(dir_)) found.push_back(entry.path().filename());
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, names);
  }

  TemporaryFolder folder_;
  const fs::path dir_ = folder_.path();
};

TEST_F(SaveTest, CreatesMissingFoldersAndReplacesWholeFiles) {
  const std::string target = (dir_ / "out" / "a" / "b" / "c.bin").string();
  ASSERT_TRUE(save_file_replacing(target, bytes("a long first content")));
  EXPECT_EQ(contents(target), "a long first content");
  ASSERT_TRUE(save_file_replacing(target, bytes("short")));
  EXPECT_EQ(contents(target), "short");
  ASSERT_TRUE(save_file_replacing(target, bytes("")));
  EXPECT_EQ(fs::file_size(target), 0u);
  expect_only({"out"});
  ASSERT_TRUE(save_file_replacing((dir_ / "out/a/b/../../x.bin").string(), bytes("up")));
  EXPECT_EQ(contents(dir_ / "out" / "x.bin"), "up");
}

TEST_F(SaveTest, KeepsModesAndWritesThroughLinks) {
  const fs::path target = dir_ / "kept.bin";
  ASSERT_TRUE(save_file_replacing(target.string(), bytes("one")));
  ::chmod(target.c_str(), 0640);
  ASSERT_TRUE(save_file_replacing(target.string(), bytes("two")));
  struct stat info {};
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  fs::create_symlink(target, dir_ / "link");
  ASSERT_TRUE(save_file_replacing((dir_ / "link").string(), bytes("three")));
  EXPECT_TRUE(fs::is_symlink(dir_ / "link"));
  EXPECT_EQ(contents(target), "three");
  expect_only({"kept.bin", "link"});
}

TEST_F(SaveTest, FailuresLeaveTheOldFileWhole) {
  // A folder in the way, and the empty path.
  fs::create_directory(dir_ / "folder");
  Result<void> onto_folder = save_file_replacing((dir_ / "folder").string(), bytes("x"));
  ASSERT_FALSE(onto_folder);
  EXPECT_EQ(onto_folder.error().message(), "IO error: Is a directory (os error 21)");
  EXPECT_TRUE(fs::is_directory(dir_ / "folder"));
  Result<void> empty = save_file_replacing("", bytes("x"));
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message(), "IO error: No such file or directory (os error 2)");

  // A write that fails midway: the file size limit stops it after 1000 bytes.
  const fs::path target = dir_ / "precious.bin";
  ASSERT_TRUE(save_file_replacing(target.string(), bytes("the old content")));
  const auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  rlimit old_limit{};
  ::getrlimit(RLIMIT_FSIZE, &old_limit);
  rlimit small = old_limit;
  small.rlim_cur = 1000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  Result<void> cut = save_file_replacing(target.string(), bytes(std::string(5000, 'n')));
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  ::signal(SIGXFSZ, old_handler);
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().message(), "IO error: File too large (os error 27)");
  EXPECT_EQ(contents(target), "the old content");
  expect_only({"folder", "precious.bin"});
}

TEST(WholeFileReads, GiveTheBytesOrTheSystemText) {
  Result<std::vector<uint8_t>> missing = read_whole_file("/nonexistent/zanbrel");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "IO error: No such file or directory (os error 2)");
  Result<std::vector<uint8_t>> folder = read_whole_file("/");
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().message(), "IO error: Is a directory (os error 21)");
}

}  // namespace
}  // namespace zanbrel
