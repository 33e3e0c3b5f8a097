// Files under the root: the textual guard, and reads of regular files only up to the loading
// limit.
#include "graph/src/file_system.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "kit/src/outside_input.hpp"
#include "test_support/cpu/temporary_folder.hpp"

namespace zanbrel {
namespace {

namespace fs = std::filesystem;

// full_path joins the root and the path with a slash, purely as text. Only whole ".." components
// and leading slashes are refused, so "..b" and "a.." pass, and "" yields the root with a trailing
// slash.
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
  // Each of these starts with a slash or has a ".." component somewhere, even after an empty
  // component as in "a//../b".
  for (const char* path : {"/a", "//a", "..", "../a", "a/..", "a/../b", "a//../b", "./.."}) {
    Result<std::string> joined = files.full_path(path);
    ASSERT_FALSE(joined) << path;
    EXPECT_EQ(joined.error().message(),
              "Invalid input: File path must be relative and cannot contain '..'");
  }
}

TEST(RootReads, ReadRegularFilesUpToTheLoadingLimit) {
  TemporaryFolder folder;
  std::ofstream(folder.path() / "small.bin") << "0123456789";
  const FileSystem files(folder.path().string());
  EXPECT_EQ(files.read_bytes("small.bin")->size(), 10u);
  // With no writer, opening this FIFO for reading would wait. The error must come back because the
  // file is not regular.
  ASSERT_EQ(::mkfifo((folder.path() / "pipe").c_str(), 0600), 0);
  Result<std::vector<uint8_t>> fifo = files.read_bytes("pipe");
  ASSERT_FALSE(fifo);
  EXPECT_EQ(fifo.error().message(),
            "IO error: " + (folder.path() / "pipe").string() + " is not a regular file");
  // A sparse file one byte over the loading limit is refused by its size, before any read.
  const fs::path huge = folder.path() / "huge.bin";
  std::ofstream{huge};
  // resize_file makes the file one byte over kMaxLoadedBytes without writing that much data, so
  // the refusal must come from the size check.
  fs::resize_file(huge, kMaxLoadedBytes + 1);
  Result<std::vector<uint8_t>> loaded = files.read_bytes("huge.bin");
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().message(),
            "IO error: " + huge.string() + " is larger than the limit of 1073741824 bytes");
}

// Paths with an embedded NUL are refused outright, never cut at the NUL. Cutting them would
// silently address "out".
TEST(NulBytes, AreRefusedInEveryPathNeverCut) {
  TemporaryFolder folder;
  const std::string base = folder.path().string();
  std::ofstream(folder.path() / "out") << "untouched";
  // A success maps to an empty message, so it fails the comparison below instead of passing.
  auto error_of = [](const auto& result) { return result ? "" : result.error().message(); };
  const std::pair<const char*, std::string> cases[] = {
      {"full_path", error_of(FileSystem(base).full_path(std::string("out\0evil", 8)))},
      {"read_bytes", error_of(FileSystem(base).read_bytes(std::string("out\0", 4)))},
  };
  for (const auto& [entry, message] : cases)
    EXPECT_EQ(message, "Invalid input: the file path holds a NUL byte") << entry;
  std::ifstream kept(folder.path() / "out");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "untouched");
  // "out" keeps its contents and the folder still holds exactly one entry, so neither call touched
  // the file system.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace zanbrel
