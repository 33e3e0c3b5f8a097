// Files under the root and saves: the textual guard, whole-file reads of regular files only, and
// saves that create their folders and replace the old file only once the new one is complete, or
// write in place into a FIFO or device.
#include "graph/src/file_system.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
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

TEST_F(SaveTest, ReplacesARegularFileByRename) {
  // A reader holding the old file keeps seeing it whole: the new content is a new file.
  const fs::path target = dir_ / "seen.bin";
  ASSERT_TRUE(save_file_replacing(target.string(), bytes("old")));
  const int old_fd = ::open(target.c_str(), O_RDONLY);
  ASSERT_GE(old_fd, 0);
  ASSERT_TRUE(save_file_replacing(target.string(), bytes("new and longer")));
  char seen[16] = {};
  EXPECT_EQ(::pread(old_fd, seen, sizeof seen, 0), 3);
  ::close(old_fd);
  EXPECT_EQ(std::string(seen), "old");
  EXPECT_EQ(contents(target), "new and longer");
  expect_only({"seen.bin"});
}

TEST_F(SaveTest, WritesIntoAFifoInPlace) {
  const fs::path fifo = dir_ / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The reader is there first, so the save's open does not wait; the few bytes fit the pipe.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const Result<void> saved = save_file_replacing(fifo.string(), bytes("through the pipe"));
  char got[64] = {};
  const ssize_t n = ::read(reader, got, sizeof got);
  ::close(reader);
  ASSERT_TRUE(saved) << saved.error().message();
  EXPECT_EQ(std::string(got, n > 0 ? size_t(n) : 0), "through the pipe");
  EXPECT_TRUE(fs::is_fifo(fifo));
  expect_only({"pipe"});
}

TEST_F(SaveTest, WritesIntoADeviceInPlaceAndReportsItsError) {
  Result<void> full = save_file_replacing("/dev/full", bytes("x"));
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().message(), "IO error: No space left on device (os error 28)");
  EXPECT_TRUE(fs::is_character_file("/dev/full"));
  // The null device takes anything and stays what it was.
  EXPECT_TRUE(save_file_replacing("/dev/null", bytes("discarded")));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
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

TEST(WholeFileReads, RefuseAnythingButARegularFileWithoutWaiting) {
  TemporaryFolder folder;
  const fs::path fifo = folder.path() / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // No writer ever opens the FIFO: a blocking open would wait forever.
  for (const std::string& path :
       {std::string("/dev/zero"), std::string("/dev/null"), fifo.string()}) {
    const auto started = std::chrono::steady_clock::now();
    Result<std::vector<uint8_t>> read = read_whole_file(path);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << path;
    ASSERT_FALSE(read) << path;
    EXPECT_EQ(read.error().message(), "IO error: " + path + " is not a regular file");
  }
}

TEST(WholeFileReads, StopAtTheLimit) {
  TemporaryFolder folder;
  const fs::path small = folder.path() / "small.bin";
  std::ofstream(small) << "0123456789";
  EXPECT_EQ(read_whole_file(small.string(), 10)->size(), 10u);
  Result<std::vector<uint8_t>> over = read_whole_file(small.string(), 9);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message(),
            "IO error: " + small.string() + " is larger than the limit of 9 bytes");
  // A sparse file one byte over the loading limit is refused by its size, before any read.
  const fs::path huge = folder.path() / "huge.bin";
  std::ofstream{huge};
  fs::resize_file(huge, kMaxLoadedBytes + 1);
  Result<std::vector<uint8_t>> loaded = FileSystem(folder.path().string()).read_bytes("huge.bin");
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().message(),
            "IO error: " + huge.string() + " is larger than the limit of 1073741824 bytes");
}

TEST(NulBytes, AreRefusedInEveryPathNeverCut) {
  TemporaryFolder folder;
  const std::string base = folder.path().string();
  std::ofstream(folder.path() / "out") << "untouched";
  const std::string cut = base + std::string("/out\0evil", 9);
  const std::string x = "x";
  const std::span<const uint8_t> one(reinterpret_cast<const uint8_t*>(x.data()), 1);
  auto error_of = [](const auto& result) { return result ? "" : result.error().message(); };
  const std::pair<const char*, std::string> cases[] = {
      {"full_path", error_of(FileSystem(base).full_path(std::string("out\0evil", 8)))},
      {"read_bytes", error_of(FileSystem(base).read_bytes(std::string("out\0", 4)))},
      {"read_whole_file", error_of(read_whole_file(cut))},
      {"save_file_replacing", error_of(save_file_replacing(cut, one))},
  };
  for (const auto& [entry, message] : cases)
    EXPECT_EQ(message, "Invalid input: the file path holds a NUL byte") << entry;
  std::ifstream kept(folder.path() / "out");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "untouched");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace zanbrel
