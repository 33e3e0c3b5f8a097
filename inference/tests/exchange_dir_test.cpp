// The per-request folder: files made exclusively inside it, answers naming anything else
// refused, and nothing left behind.
#include "inference/src/exchange_dir.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "test_support/cpu/private_tmpdir.hpp"
#include "test_support/cpu/scoped_env.hpp"

namespace zanbrel::inference {
namespace {

namespace fs = std::filesystem;

TEST(InferenceExchangeDir, FilesAreMadeInsideAPrivateFolderThatGoesWithTheRequest) {
  PrivateTmpdir tmp;
  std::string folder;
  {
    Result<ExchangeDir> dir = ExchangeDir::create();
    ASSERT_TRUE(dir) << dir.error().message();
    folder = dir->path();
    EXPECT_EQ(fs::path(folder).parent_path(), fs::canonical(tmp.path()));
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
    Result<std::string> a = dir->new_file();
    Result<std::string> b = dir->new_file();
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);
    const std::string name = fs::path(*a).filename().string();
    EXPECT_EQ(name.size(), 14u);
    EXPECT_TRUE(name.starts_with(".tmp") && name.ends_with(".png")) << name;
    ASSERT_TRUE(write_file(*a, {1, 2, 3}));
    EXPECT_EQ(dir->read_own_file(*a), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(dir->read_own_file(*b), std::vector<uint8_t>{});
    // A path that leads back into the folder is still the folder's file.
    EXPECT_EQ(
        dir->read_own_file(folder + "/../" + fs::path(folder).filename().string() + "/" + name),
        (std::vector<uint8_t>{1, 2, 3}));
  }
  EXPECT_FALSE(fs::exists(folder));
}

TEST(InferenceExchangeDir, AnswersNamingAnythingElseAreRefused) {
  PrivateTmpdir tmp;
  Result<ExchangeDir> dir = ExchangeDir::create();
  ASSERT_TRUE(dir);
  const fs::path outside = tmp.path() / "secret";
  std::ofstream(outside) << "secret";
  fs::create_directory(fs::path(dir->path()) / "sub");
  std::ofstream(fs::path(dir->path()) / "sub" / "deeper") << "x";
  fs::create_symlink(outside, fs::path(dir->path()) / "link");
  for (const std::string& path :
       {outside.string(), dir->path() + "/link", dir->path() + "/sub/deeper", dir->path() + "/sub",
        dir->path(), std::string("relative.png"), std::string("/etc/passwd"),
        dir->path() + "/missing", dir->path() + "/." + std::string(1, '\0') + "E"}) {
    Result<std::vector<uint8_t>> read = dir->read_own_file(path);
    ASSERT_FALSE(read.has_value()) << path;
    // The server's answer is at fault, never the user's input.
    EXPECT_STREQ(read.error().name(), "IoFailed") << read.error().message();
  }
  EXPECT_TRUE(fs::exists(outside));
}

TEST(InferenceExchangeDir, OwnFilesAreReadOnlyWhenRegularAndWithinTheirCap) {
  PrivateTmpdir tmp;
  Result<ExchangeDir> dir = ExchangeDir::create();
  ASSERT_TRUE(dir);
  // A FIFO the server put in place of an answer is refused without waiting for a writer.
  const std::string fifo = dir->path() + "/answer.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  Result<std::vector<uint8_t>> from_fifo = dir->read_own_file(fifo);
  ASSERT_FALSE(from_fifo);
  EXPECT_EQ(from_fifo.error().message(), "IO error: " + fifo + " is not a regular file");
  EXPECT_FALSE(write_file(fifo, {1}));
  // A sparse answer one byte over the cap is refused by its size, unread.
  const std::string huge = dir->path() + "/huge.png";
  std::ofstream{huge};
  fs::resize_file(huge, kMaxExchangeFileBytes + 1);
  Result<std::vector<uint8_t>> too_large = dir->read_own_file(huge);
  ASSERT_FALSE(too_large);
  EXPECT_EQ(too_large.error().message(),
            "IO error: " + huge + " is larger than the limit of 1073741824 bytes");
}

// The paths a server names come back in errors cut and escaped as its other texts are, whether
// refused or named by the file errors.
TEST(InferenceExchangeDir, TheServersPathsAreShownCutAndInert) {
  PrivateTmpdir tmp;
  Result<ExchangeDir> dir = ExchangeDir::create();
  ASSERT_TRUE(dir);
  const std::string fifo = dir->path() + "/answer\x1b[2J\n\xff.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string long_name = "/nowhere/\x1b]0;x\x07\n" + std::string(10 << 20, 'm');
  const struct {
    const char* name;
    std::string path;
    std::string message;
  } cases[] = {
      {"a FIFO of the server's naming", fifo,
       "IO error: " + dir->path() + "/answer\\u{1b}[2J\\n\\xff.fifo is not a regular file"},
      {"a 10 MiB path outside", long_name,
       "IO error: refusing to read /nowhere/\\u{1b}]0;x\\u{7}\\n" + std::string(974, 'm') +
           "... (10484786 more characters cut): it is not a file of " + dir->path()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Result<std::vector<uint8_t>> read = dir->read_own_file(c.path);
    ASSERT_FALSE(read);
    EXPECT_STREQ(read.error().name(), "IoFailed");
    EXPECT_EQ(read.error().message(), c.message);
  }
}

// The folder is named after TMPDIR, which is outside text as well: the errors show it escaped.
TEST(InferenceExchangeDir, AFolderUnderAnyTmpdirIsShownInert) {
  PrivateTmpdir tmp;
  const fs::path base = tmp.path() / "t\x1b[2J\n\xc2\x9b";
  ASSERT_TRUE(fs::create_directory(base));
  ScopedEnv env;
  env.set("TMPDIR", base.string());
  Result<ExchangeDir> dir = ExchangeDir::create();
  ASSERT_TRUE(dir) << dir.error().message();
  ASSERT_EQ(fs::path(dir->path()).parent_path(), fs::canonical(base));
  const std::string shown = fs::canonical(tmp.path()).string() + "/t\\u{1b}[2J\\n\\u{9b}/" +
                            fs::path(dir->path()).filename().string();
  const std::string fifo = dir->path() + "/answer.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::pair<std::string, std::string> cases[] = {
      {"/etc/hostname", "IO error: refusing to read /etc/hostname: it is not a file of " + shown},
      {fifo, "IO error: " + shown + "/answer.fifo is not a regular file"},
  };
  for (const auto& [path, message] : cases) {
    Result<std::vector<uint8_t>> read = dir->read_own_file(path);
    ASSERT_FALSE(read) << path;
    EXPECT_EQ(read.error().message(), message);
  }
}

}  // namespace
}  // namespace zanbrel::inference
