// Reading and writing files: whole-file reads of regular files only under a cap, heads, new files
// and overwrites, and saves that replace a regular file in one step or write into a FIFO without
// ever holding a worker while its reader decides the pace.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kit/src/files/file_read.hpp"
#include "kit/src/files/file_save.hpp"
#include "kit/src/files/file_write.hpp"
#include "kit/src/files/held_folder.hpp"
#include "kit/src/files/missing_folders.hpp"
#include "kit/src/files/saves_in_flight.hpp"
#include "kit/src/runtime/runtime.hpp"
#include "test_support/cpu/forked_child.hpp"
#include "test_support/cpu/temporary_folder.hpp"

namespace zanbrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::span<const uint8_t> bytes(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

std::string contents(const fs::path& path) {
  std::ostringstream out;
  out << std::ifstream(path, std::ios::binary).rdbuf();
  return out.str();
}

// What the link at `path` names, or "" when no link is there.
std::string link_text(const fs::path& path) {
  std::error_code code;
  return fs::read_symlink(path, code).string();
}

template <class T>
std::string error_of(const Result<T>& result) {
  return result ? "" : result.error().message();
}

Result<void> save(const std::string& path, std::span<const uint8_t> data) {
  return block_on(save_file_replacing(path, data));
}

// A save of `size` bytes that the file size limit stops after 1000 of them.
Result<void> save_cut_short(const std::string& path, size_t size) {
  const auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  rlimit old_limit{};
  ::getrlimit(RLIMIT_FSIZE, &old_limit);
  rlimit small = old_limit;
  small.rlim_cur = 1000;
  EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  Result<void> cut = save(path, bytes(std::string(size, 'n')));
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  ::signal(SIGXFSZ, old_handler);
  return cut;
}

template <class T>
Task<Awaited<T>> joined(JoinHandle<T> handle) {
  co_return co_await std::move(handle);
}

TEST(WholeFileReads, GiveTheBytesOrTheSystemText) {
  EXPECT_EQ(error_of(read_whole_file("/nonexistent/zanbrel", 100)),
            "IO error: No such file or directory (os error 2)");
  EXPECT_EQ(error_of(read_whole_file("/", 100)), "IO error: Is a directory (os error 21)");
}

TEST(WholeFileReads, RefuseAnythingButARegularFileWithoutWaiting) {
  TemporaryFolder folder;
  const fs::path fifo = folder.path() / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // No writer ever opens the FIFO: a blocking open would wait forever.
  for (const std::string& path :
       {std::string("/dev/zero"), std::string("/dev/null"), fifo.string()}) {
    const auto started = Clock::now();
    const std::string expected = "IO error: " + path + " is not a regular file";
    EXPECT_EQ(error_of(read_whole_file(path, 100)), expected);
    EXPECT_EQ(error_of(read_file_head(path, 16)), expected);
    EXPECT_LT(Clock::now() - started, 5s) << path;
  }
}

TEST(WholeFileReads, StopAtTheirCap) {
  TemporaryFolder folder;
  const fs::path small = folder.path() / "small.bin";
  std::ofstream(small) << "0123456789";
  EXPECT_EQ(read_whole_file(small.string(), 10)->size(), 10u);
  EXPECT_EQ(error_of(read_whole_file(small.string(), 9)),
            "IO error: " + small.string() + " is larger than the limit of 9 bytes");
  // Read in pieces smaller than the file, the cap still holds exactly.
  Result<RegularFile> whole = RegularFile::open(small.string());
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->read_to_end(10, 3)->size(), 10u);
  Result<RegularFile> over = RegularFile::open(small.string());
  ASSERT_TRUE(over);
  EXPECT_EQ(error_of(over->read_to_end(9, 4)),
            "IO error: " + small.string() + " is larger than the limit of 9 bytes");
}

TEST(WholeFileReads, RefuseALinkWhenAskedTo) {
  TemporaryFolder folder;
  std::ofstream(folder.path() / "target") << "x";
  fs::create_symlink(folder.path() / "target", folder.path() / "link");
  const std::string link = (folder.path() / "link").string();
  EXPECT_EQ(read_whole_file(link, 10)->size(), 1u);
  EXPECT_EQ(error_of(read_whole_file(link, 10, LastLink::Refuse)),
            "IO error: Too many levels of symbolic links (os error 40)");
}

TEST(FileHeads, GiveTheFirstBytesOrAllOfAShortFile) {
  TemporaryFolder folder;
  std::ofstream(folder.path() / "f") << "0123456789";
  EXPECT_EQ(read_file_head((folder.path() / "f").string(), 4),
            (std::vector<uint8_t>{'0', '1', '2', '3'}));
  EXPECT_EQ(read_file_head((folder.path() / "f").string(), 16)->size(), 10u);
}

TEST(FileWrites, NewFilesNeverReplaceAndOverwritesTakeOnlyRegularFiles) {
  TemporaryFolder folder;
  const std::string made = (folder.path() / "made").string();
  ASSERT_TRUE(write_new_file(made, bytes("first")));
  EXPECT_EQ(fs::status(made).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(error_of(write_new_file(made, bytes("second"))), "IO error: File exists (os error 17)");
  ASSERT_TRUE(overwrite_regular_file(made, bytes("2")));
  EXPECT_EQ(contents(made), "2");

  const fs::path fifo = folder.path() / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_symlink(made, folder.path() / "link");
  // A FIFO with a reader would be opened, one without would fail: either way it is no file.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  EXPECT_EQ(error_of(overwrite_regular_file(fifo.string(), bytes("x"))),
            "IO error: " + fifo.string() + " is not a regular file");
  ::close(reader);
  EXPECT_EQ(error_of(overwrite_regular_file((folder.path() / "link").string(), bytes("x"))),
            "IO error: Too many levels of symbolic links (os error 40)");
  EXPECT_EQ(contents(made), "2");
}

// Puts the working folder back as the test found it.
class WorkingFolderKept {
 public:
  WorkingFolderKept() : kept_(fs::current_path()) {}
  ~WorkingFolderKept() { fs::current_path(kept_); }

 private:
  fs::path kept_;
};

class SaveTest : public ::testing::Test {
 protected:
  // Only the named entries are in the folder: no temporary file was left behind.
  void expect_only(std::vector<std::string> names) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(dir_)) found.push_back(entry.path().filename());
    std::sort(found.begin(), found.end());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(found, names);
  }
  fs::path make_fifo(const std::string& name) {
    const fs::path fifo = dir_ / name;
    EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    return fifo;
  }

  TemporaryFolder folder_;
  const fs::path dir_ = folder_.path();
};

TEST_F(SaveTest, CreatesMissingFoldersAndReplacesWholeFiles) {
  const std::string target = (dir_ / "out" / "a" / "b" / "c.bin").string();
  ASSERT_TRUE(save(target, bytes("a long first content")));
  EXPECT_EQ(contents(target), "a long first content");
  ASSERT_TRUE(save(target, bytes("short")));
  EXPECT_EQ(contents(target), "short");
  ASSERT_TRUE(save(target, bytes("")));
  EXPECT_EQ(fs::file_size(target), 0u);
  expect_only({"out"});
  ASSERT_TRUE(save((dir_ / "out/a/b/../../x.bin").string(), bytes("up")));
  EXPECT_EQ(contents(dir_ / "out" / "x.bin"), "up");
}

TEST_F(SaveTest, KeepsModesAndWritesThroughLinks) {
  const fs::path target = dir_ / "kept.bin";
  ASSERT_TRUE(save(target.string(), bytes("one")));
  ::chmod(target.c_str(), 0640);
  ASSERT_TRUE(save(target.string(), bytes("two")));
  struct stat info {};
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  fs::create_symlink(target, dir_ / "link");
  ASSERT_TRUE(save((dir_ / "link").string(), bytes("three")));
  EXPECT_TRUE(fs::is_symlink(dir_ / "link"));
  EXPECT_EQ(contents(target), "three");
  expect_only({"kept.bin", "link"});
}

// Links are followed as opening the path follows them: what a link names gets the bytes, the
// link stays, and a chain the system would not follow changes nothing.
TEST_F(SaveTest, FollowsLinksAsOpeningThePathWould) {
  const fs::path target = dir_ / "target.bin";
  // A dangling link, relative to its own folder: its target is created.
  fs::create_directory(dir_ / "links");
  fs::create_symlink("../target.bin", dir_ / "links" / "dangling");
  ASSERT_TRUE(save((dir_ / "links" / "dangling").string(), bytes("made")));
  EXPECT_EQ(link_text(dir_ / "links" / "dangling"), "../target.bin");
  EXPECT_EQ(contents(target), "made");

  // Two links naming each other: nothing changes.
  fs::create_symlink("b", dir_ / "a");
  fs::create_symlink("a", dir_ / "b");
  EXPECT_EQ(error_of(save((dir_ / "a").string(), bytes("x"))),
            "IO error: Too many levels of symbolic links (os error 40)");
  EXPECT_EQ(link_text(dir_ / "a"), "b");
  EXPECT_EQ(link_text(dir_ / "b"), "a");

  // Chains of links to the target: the system follows 40 and no more.
  for (const int length : {40, 41, 45}) {
    const fs::path chain = dir_ / ("chain" + std::to_string(length));
    fs::create_directory(chain);
    fs::path next = target;
    for (int i = length; i >= 1; --i) {
      fs::create_symlink(next, chain / std::to_string(i));
      next = chain / std::to_string(i);
    }
    const Result<void> saved = save(next.string(), bytes("via " + std::to_string(length)));
    if (length <= 40) {
      EXPECT_TRUE(saved) << length << ": " << error_of(saved);
      EXPECT_EQ(contents(target), "via 40");
    } else {
      EXPECT_EQ(error_of(saved), "IO error: Too many levels of symbolic links (os error 40)")
          << length;
      EXPECT_EQ(contents(target), "via 40") << length;
    }
    EXPECT_TRUE(fs::is_symlink(next));
    EXPECT_EQ(std::distance(fs::directory_iterator(chain), fs::directory_iterator()), length);
  }
  expect_only({"a", "b", "chain40", "chain41", "chain45", "links", "target.bin"});
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "links"), fs::directory_iterator()), 1);
}

TEST_F(SaveTest, ReplacesARegularFileByRename) {
  // A reader holding the old file keeps seeing it whole: the new content is a new file.
  const fs::path target = dir_ / "seen.bin";
  ASSERT_TRUE(save(target.string(), bytes("old")));
  const int old_fd = ::open(target.c_str(), O_RDONLY);
  ASSERT_GE(old_fd, 0);
  ASSERT_TRUE(save(target.string(), bytes("new and longer")));
  char seen[16] = {};
  EXPECT_EQ(::pread(old_fd, seen, sizeof seen, 0), 3);
  ::close(old_fd);
  EXPECT_EQ(std::string(seen), "old");
  EXPECT_EQ(contents(target), "new and longer");
  expect_only({"seen.bin"});
}

TEST_F(SaveTest, WritesIntoADeviceInPlaceAndReportsItsError) {
  EXPECT_EQ(error_of(save("/dev/full", bytes("x"))),
            "IO error: No space left on device (os error 28)");
  EXPECT_TRUE(fs::is_character_file("/dev/full"));
  // The null device takes anything and stays what it was.
  EXPECT_TRUE(save("/dev/null", bytes("discarded")));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

TEST_F(SaveTest, FailuresLeaveTheOldFileWhole) {
  // A folder in the way, and the empty path.
  fs::create_directory(dir_ / "folder");
  EXPECT_EQ(error_of(save((dir_ / "folder").string(), bytes("x"))),
            "IO error: Is a directory (os error 21)");
  EXPECT_TRUE(fs::is_directory(dir_ / "folder"));
  EXPECT_EQ(error_of(save("", bytes("x"))), "IO error: No such file or directory (os error 2)");

  // A write that fails midway: the file size limit stops it after 1000 bytes.
  const fs::path target = dir_ / "precious.bin";
  ASSERT_TRUE(save(target.string(), bytes("the old content")));
  EXPECT_EQ(error_of(save_cut_short(target.string(), 5000)),
            "IO error: File too large (os error 27)");
  EXPECT_EQ(contents(target), "the old content");
  expect_only({"folder", "precious.bin"});
}

// A path ending in a slash names a folder: the save fails as opening it to write would, and
// makes nothing on the way.
TEST_F(SaveTest, APathEndingInASlashFailsBeforeAnyFolderIsMade) {
  fs::create_directory(dir_ / "folder");
  std::ofstream(dir_ / "file") << "kept";
  const std::pair<const char*, const char*> cases[] = {
      {"new/", "Is a directory (os error 21)"},
      {"new//", "Is a directory (os error 21)"},
      {"folder/", "Is a directory (os error 21)"},
      {"file/", "Is a directory (os error 21)"},
      {"missing/new/", "No such file or directory (os error 2)"},
  };
  for (const auto& [name, text] : cases)
    EXPECT_EQ(error_of(save(dir_.string() + "/" + name, bytes("x"))),
              std::string("IO error: ") + text)
        << name;
  expect_only({"file", "folder"});
  EXPECT_TRUE(fs::is_empty(dir_ / "folder"));
  EXPECT_EQ(contents(dir_ / "file"), "kept");
}

// A save that fails after making folders takes them away again; the folders that were there
// before stay.
TEST_F(SaveTest, AFailedSaveRemovesTheFoldersItMade) {
  fs::create_directory(dir_ / "existing");
  const std::string too_long(256, 'n');
  EXPECT_EQ(error_of(save((dir_ / "a" / "b" / too_long).string(), bytes("x"))),
            "IO error: File name too long (os error 36)");
  EXPECT_EQ(error_of(save((dir_ / "existing" / "c" / "d" / too_long).string(), bytes("x"))),
            "IO error: File name too long (os error 36)");
  EXPECT_EQ(error_of(save_cut_short((dir_ / "e" / "f" / "big.bin").string(), 5000)),
            "IO error: File too large (os error 27)");
  expect_only({"existing"});
  EXPECT_TRUE(fs::is_empty(dir_ / "existing"));
}

TEST(MadeFolders, AreOnlyThoseTheCallMadeAndGoOnlyWhileEmpty) {
  TemporaryFolder folder;
  const fs::path base = folder.path();
  fs::create_directory(base / "there");
  Result<std::vector<fs::path>> made =
      make_missing_folders(AT_FDCWD, base / "there" / "x" / "y" / "z");
  ASSERT_TRUE(made);
  EXPECT_EQ(*made, (std::vector<fs::path>{base / "there" / "x", base / "there" / "x" / "y",
                                          base / "there" / "x" / "y" / "z"}));
  // Someone puts a file into a folder the call made: it and the folders holding it stay.
  std::ofstream(base / "there" / "x" / "y" / "theirs") << "theirs";
  remove_made_folders(AT_FDCWD, *made);
  EXPECT_FALSE(fs::exists(base / "there" / "x" / "y" / "z"));
  EXPECT_EQ(contents(base / "there" / "x" / "y" / "theirs"), "theirs");

  // A ".." step is no folder of its own: the one it leads back to is made once.
  made = make_missing_folders(AT_FDCWD, base / "n" / "a" / ".." / "b");
  ASSERT_TRUE(made);
  EXPECT_EQ(made->size(), 3u);
  EXPECT_TRUE(fs::is_directory(base / "n" / "a") && fs::is_directory(base / "n" / "b"));
  remove_made_folders(AT_FDCWD, *made);
  EXPECT_FALSE(fs::exists(base / "n"));

  // A file in the way: nothing is made.
  std::ofstream(base / "file") << "";
  EXPECT_EQ(error_of(make_missing_folders(AT_FDCWD, base / "file" / "sub")),
            "IO error: Not a directory (os error 20)");
  EXPECT_EQ(std::distance(fs::directory_iterator(base), fs::directory_iterator()), 2);

  // Folders named from a held folder are made in it, and only they: the errors show them as
  // named, and a held folder removed meanwhile is not made again.
  const fs::path working = base / "working";
  fs::create_directory(working);
  Result<OwnedDescriptor> held = open_folder(AT_FDCWD, working);
  ASSERT_TRUE(held);
  fs::create_symlink(base / "nowhere", working / "dangling");
  EXPECT_EQ(error_of(make_missing_folders(held->get(), "dangling/x")),
            "IO error: cannot make the folder dangling: a symbolic link that leads nowhere is "
            "in its place");
  fs::remove_all(working);
  EXPECT_EQ(error_of(make_missing_folders(held->get(), "a/b")),
            "IO error: No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(working));
}

// One save failing while another saves into the same new folder: the failing one takes away the
// folder it made, which the other found there, and the other makes it again. Each save of the
// other cleans up after itself, so the folder keeps coming and going.
TEST_F(SaveTest, AFailedSavesCleanupLeavesAnotherSavesFolder) {
  const fs::path shared = dir_ / "n";
  const std::string too_long(256, 'n');
  std::atomic<bool> stop{false};
  std::vector<std::string> failing_errors;
  std::thread failing([&] {
    while (!stop) {
      const std::string error = error_of(save((shared / too_long).string(), bytes("x")));
      if (error != "IO error: File name too long (os error 36)") failing_errors.push_back(error);
    }
  });
  std::vector<std::string> errors;
  int saves = 0;
  for (const auto started = Clock::now(); Clock::now() - started < 1s; ++saves) {
    // Into the folder, and into one made inside it.
    const fs::path folder = saves % 2 ? shared / "k" : shared;
    const std::string error = error_of(save((folder / "legal").string(), bytes("kept")));
    if (!error.empty()) errors.push_back(error);
    ::unlink((folder / "legal").c_str());
    ::rmdir((shared / "k").c_str());
    ::rmdir(shared.c_str());
  }
  stop = true;
  failing.join();
  EXPECT_EQ(errors, std::vector<std::string>{}) << errors.size() << " of " << saves << " failed";
  EXPECT_EQ(failing_errors, std::vector<std::string>{});
  // The last cleanup may have met a temporary file of the failing save; none is left now.
  ::rmdir(shared.c_str());
  expect_only({});
}

// Another process makes and removes the new folder in a loop while this one saves into it: a
// folder mkdir finds there may be gone when the save looks at it, or before the save's file is
// made in it. The save makes it again, and every save succeeds.
TEST_F(SaveTest, SavesIntoAFolderAnotherProcessKeepsMakingAndRemoving) {
  const fs::path shared = dir_ / "n";
  const pid_t parent = ::getpid();
  const pid_t other = ::fork();
  ASSERT_GE(other, 0);
  if (other == 0) {
    // It dies with this process, also when a failed check ends this process first.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) _exit(0);
    for (;;) {
      ::mkdir(shared.c_str(), 0777);
      ::rmdir(shared.c_str());
    }
  }
  std::vector<std::string> errors;
  int saves = 0;
  for (const auto started = Clock::now(); Clock::now() - started < 1s; ++saves) {
    const std::string error = error_of(save((shared / "legal").string(), bytes("kept")));
    if (!error.empty()) errors.push_back(error);
    ::unlink((shared / "legal").c_str());
  }
  ::kill(other, SIGKILL);
  ::waitpid(other, nullptr, 0);
  EXPECT_EQ(errors, std::vector<std::string>{}) << errors.size() << " of " << saves << " failed";
  ::rmdir(shared.c_str());
  expect_only({});
}

// Paths are the caller's text: the errors that repeat one show it escaped, and cut when long.
TEST_F(SaveTest, ErrorsShowThePathEscapedAndCut) {
  const std::string odd = "odd\x1b[2J\n";
  const std::string shown = dir_.string() + "/odd\\u{1b}[2J\\n";
  fs::create_symlink(dir_ / "nowhere", dir_ / (odd + "link"));
  make_fifo(odd + "unread");
  fs::create_symlink(odd + "unread", dir_ / (odd + "to unread"));
  const int reader = ::open(make_fifo(odd + "stalled").c_str(), O_RDONLY | O_NONBLOCK);
  // A FIFO whose path is longer than an error shows.
  fs::path deep = dir_;
  for (int i = 0; i < 5; ++i) deep /= odd + std::string(200, 'd');
  fs::create_directories(deep);
  EXPECT_EQ(::mkfifo((deep / "fifo").c_str(), 0600), 0);
  // Each path is named from the test's folder, and the error shows it so, before the given path's
  // rest, however the path is given: absolute, or relative to the working folder.
  struct Case {
    std::string named;
    std::string before;
    std::string after;
  };
  const Case cases[] = {
      {odd + "link/sub/f", "cannot make the folder ",
       "link: a symbolic link that leads nowhere is in its place"},
      {odd + "link/f", "cannot make the folder ",
       "link: a symbolic link that leads nowhere is in its place"},
      {odd + "unread", "cannot save to ", "unread: nobody is reading it"},
      // Through a link, the path given rather than what it leads to.
      {odd + "to unread", "cannot save to ", "to unread: nobody is reading it"},
      {odd + "stalled", "saving to ", "stalled stalled: its reader took nothing for 100 ms"},
  };
  const std::string escaped = "odd\\u{1b}[2J\\n";
  const std::string payload(1 << 20, 'x');
  WorkingFolderKept kept;
  fs::current_path(dir_);
  for (const std::string& from : {dir_.string() + "/", std::string()}) {
    for (const Case& c : cases) {
      EXPECT_EQ(error_of(block_on(save_file_replacing(from + c.named, bytes(payload), 100ms))),
                "IO error: " + c.before + from + escaped + c.after);
    }
  }
  ::close(reader);
  EXPECT_FALSE(fs::exists(dir_ / "nowhere"));

  const std::string cut = error_of(save((deep / "fifo").string(), bytes("x")));
  EXPECT_TRUE(cut.starts_with("IO error: cannot save to " + shown + std::string(200, 'd') + "/"))
      << cut;
  EXPECT_TRUE(cut.ends_with(" more characters cut): nobody is reading it")) << cut;
  EXPECT_EQ(cut.find_first_of("\x1b\n"), std::string::npos) << cut;
  EXPECT_LT(cut.size(), 1100u) << cut;
}

// The end of the process waits for the saves in flight, a while, and then removes the temporary
// files of those still writing; their renames fail and no save starts any more.
TEST(SavesInFlight, TheEndWaitsForSavesThenRemovesWhatIsLeft) {
  TemporaryFolder folder;
  const fs::path dir = folder.path();
  Result<OwnedDescriptor> held = open_folder(AT_FDCWD, dir);
  ASSERT_TRUE(held);
  SavesInFlight saves;
  Result<SaveInFlight> quick = saves.create(held->get(), "quick.tmp");
  ASSERT_TRUE(quick);
  std::thread finisher([&] {
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(quick->finish("quick"));
  });
  auto started = Clock::now();
  saves.wait_until_none(10s);
  EXPECT_LT(Clock::now() - started, 5s);
  finisher.join();
  EXPECT_TRUE(fs::exists(dir / "quick"));

  Result<SaveInFlight> slow = saves.create(held->get(), "slow.tmp");
  ASSERT_TRUE(slow);
  started = Clock::now();
  saves.wait_until_none(100ms);
  EXPECT_GE(Clock::now() - started, 100ms);
  EXPECT_TRUE(fs::exists(dir / "slow.tmp"));
  saves.end();
  EXPECT_FALSE(fs::exists(dir / "slow.tmp"));
  EXPECT_EQ(error_of(slow->finish("slow")), "IO error: the process is ending");
  EXPECT_EQ(error_of(saves.create(held->get(), "late.tmp")), "IO error: the process is ending");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

// Whether the folder `fd` names is `folder`.
bool is_folder(int fd, const struct stat& folder) {
  struct stat info {};
  return ::fstat(fd, &info) == 0 && info.st_dev == folder.st_dev && info.st_ino == folder.st_ino;
}

// Whether `folder` is empty, waiting for it to be for `limit`.
bool empties(const fs::path& folder, std::chrono::milliseconds limit) {
  const auto started = Clock::now();
  while (!fs::is_empty(folder) && Clock::now() - started < limit) std::this_thread::sleep_for(1ms);
  return fs::is_empty(folder);
}

// One folder whose removals the file system holds, as it holds the removal of a file whose write
// it holds, beside another folder that answers: the end removes the files of the second while the
// first's is held, and still waits for the held one, which goes once the others are gone and a
// while more, longer than a second.
TEST(SavesInFlight, TheEndRemovesTheFilesSideBySideAndWaitsForASlowRemoval) {
  TemporaryFolder folder;
  // The hook's, which can take nothing else.
  static fs::path quick;
  static struct stat slow_folder {};
  static std::atomic<bool> others_went_first;
  const fs::path slow = folder.path() / "slow";
  quick = folder.path() / "quick";
  others_went_first = false;
  fs::create_directories(slow);
  fs::create_directories(quick);
  ASSERT_EQ(::stat(slow.c_str(), &slow_folder), 0);
  Result<OwnedDescriptor> slow_held = open_folder(AT_FDCWD, slow);
  Result<OwnedDescriptor> quick_held = open_folder(AT_FDCWD, quick);
  ASSERT_TRUE(slow_held && quick_held);
  SavesInFlight saves;
  // Made first, so that the held removal would come first if the removals took turns.
  std::vector<Result<SaveInFlight>> files;
  files.push_back(saves.create(slow_held->get(), "held.tmp"));
  for (const char* name : {"a.tmp", "b.tmp", "c.tmp"})
    files.push_back(saves.create(quick_held->get(), name));
  for (const Result<SaveInFlight>& file : files) ASSERT_TRUE(file) << error_of(file);

  set_save_step_hook([](SaveStep step, int fd) {
    if (step != SaveStep::remove || !is_folder(fd, slow_folder)) return;
    others_went_first = empties(quick, 20s);
    std::this_thread::sleep_for(1500ms);
  });
  EXPECT_EQ(saves.end(), std::vector<std::string>{});
  set_save_step_hook(nullptr);
  EXPECT_TRUE(others_went_first);
  EXPECT_TRUE(fs::is_empty(quick));
  EXPECT_TRUE(fs::is_empty(slow));
}

// An interrupt ends the end's wait for a removal the file system holds, at the first look; the
// removal goes on after the end has returned.
TEST(SavesInFlight, AnInterruptEndsTheWaitForRemovals) {
  TemporaryFolder folder;
  static std::atomic<bool> held;
  held = true;
  Result<OwnedDescriptor> at = open_folder(AT_FDCWD, folder.path());
  ASSERT_TRUE(at);
  SavesInFlight saves;
  Result<SaveInFlight> file = saves.create(at->get(), "held.tmp");
  ASSERT_TRUE(file);
  set_save_step_hook([](SaveStep step, int) {
    while (step == SaveStep::remove && held) std::this_thread::sleep_for(1ms);
  });
  int asked = 0;
  saves.end([&] {
    ++asked;
    return true;
  });
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(fs::exists(folder.path() / "held.tmp"));
  held = false;
  EXPECT_TRUE(empties(folder.path(), 20s));
  set_save_step_hook(nullptr);
}

// When the system has threads for some of the end's removals only, the ending thread removes
// none (a file system holding that removal would hold the end beyond its wait): the files without
// a thread of their own wait for the threads there are, and with none there they are left. The
// wait's interrupt holds from its start, so an interrupt while every removal is held ends the end
// at the first look, naming every file by its folder's path.
TEST(SavesInFlight, RemovalsWithoutAThreadOfTheirOwnNeverHoldTheEndingThread) {
  struct Case {
    int threads;
    bool removed_once_let_go;
  };
  for (const Case& c : {Case{0, false}, Case{1, true}}) {
    SCOPED_TRACE(c.threads);
    TemporaryFolder folder;
    const fs::path dir = fs::canonical(folder.path());
    Result<OwnedDescriptor> at = open_folder(AT_FDCWD, dir);
    ASSERT_TRUE(at);
    SavesInFlight saves;
    std::vector<Result<SaveInFlight>> files;
    for (const char* name : {"a.tmp", "b.tmp", "c.tmp"})
      files.push_back(saves.create(at->get(), name));
    for (const Result<SaveInFlight>& file : files) ASSERT_TRUE(file) << error_of(file);

    // The hooks', which can take nothing else.
    static std::atomic<int> threads_left;
    static std::atomic<bool> held;
    static std::atomic<bool> removed_by_the_ending_thread;
    static std::thread::id ending;
    threads_left = c.threads;
    held = true;
    removed_by_the_ending_thread = false;
    ending = std::this_thread::get_id();
    set_removal_thread_hook([] { return threads_left-- <= 0; });
    set_save_step_hook([](SaveStep step, int) {
      if (step != SaveStep::remove) return;
      if (std::this_thread::get_id() == ending) {
        // A slow file system, which would hold the end before its wait could look at anything.
        removed_by_the_ending_thread = true;
        std::this_thread::sleep_for(1s);
        return;
      }
      while (held) std::this_thread::sleep_for(1ms);
    });
    int asked = 0;
    const auto started = Clock::now();
    const std::vector<std::string> left = saves.end([&] {
      ++asked;
      return true;
    });
    const auto took = Clock::now() - started;
    set_removal_thread_hook(nullptr);

    EXPECT_FALSE(removed_by_the_ending_thread);
    EXPECT_LT(took, 1s);
    EXPECT_EQ(asked, c.threads > 0 ? 1 : 0);
    EXPECT_EQ(left, (std::vector<std::string>{dir / "a.tmp", dir / "b.tmp", dir / "c.tmp"}));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 3);
    held = false;
    EXPECT_EQ(empties(dir, c.removed_once_let_go ? 20s : 200ms), c.removed_once_let_go);
    set_save_step_hook(nullptr);
  }
}

// A child forked while threads of the parent save (each taking the registry's lock now and then)
// and one of its saves is in flight ends at once: its end neither waits for the parent's saves
// nor removes their files, however the lock stood at the fork, and its own saves still work.
TEST(SavesInFlight, AForkedChildNeitherWaitsForNorRemovesTheParentsSaves) {
#ifdef __SANITIZE_ADDRESS__
  // The C library's allocator is made whole again in a forked child, the sanitizer's is not: a
  // child forked while the saving threads allocate can find its lock held for good.
  GTEST_SKIP() << "the sanitizer's allocator is not safe to use in a forked child";
#endif
  TemporaryFolder folder;
  const fs::path dir = folder.path();
  Result<OwnedDescriptor> held = open_folder(AT_FDCWD, dir);
  ASSERT_TRUE(held);
  Result<SaveInFlight> parents = saves_in_flight().create(held->get(), "parent.tmp");
  ASSERT_TRUE(parents);
  std::atomic<bool> stop{false};
  std::vector<std::thread> savers;
  for (int t = 0; t < 2; ++t) {
    savers.emplace_back([&, name = "busy" + std::to_string(t)] {
      while (!stop) {
        Result<SaveInFlight> file = saves_in_flight().create(held->get(), name + ".tmp");
        if (file) (void)file->finish(name);
      }
    });
  }
  constexpr int kForks = 20;
  for (int i = 0; i < kForks; ++i) {
    const fs::path own = dir / ("child" + std::to_string(i));
    const ForkedEnd end = run_forked(
        [&] {
          if (!save(own.string(), bytes("child's"))) return 1;
          if (!saves_in_flight().wait_until_none(60s)) return 2;
          saves_in_flight().end();
          return 0;
        },
        20s);
    EXPECT_TRUE(end.ended) << i;
    EXPECT_EQ(end.exit_code, 0) << i;
    EXPECT_LT(end.took, 5s) << i;
    EXPECT_EQ(contents(own), "child's") << i;
  }
  stop = true;
  for (std::thread& saver : savers) saver.join();
  EXPECT_TRUE(fs::exists(dir / "parent.tmp"));
  EXPECT_TRUE(parents->finish("parent"));
  EXPECT_TRUE(fs::exists(dir / "parent"));
}

// Whether a temporary file of a save of `name` is in `folder`, waiting for one for `limit`.
bool temporary_appears(const fs::path& folder, const std::string& name,
                       std::chrono::milliseconds limit) {
  for (const auto started = Clock::now();; std::this_thread::sleep_for(1ms)) {
    std::error_code missing;
    for (const auto& entry : fs::directory_iterator(folder, missing)) {
      if (entry.path().filename().string().starts_with("." + name + ".")) return true;
    }
    if (Clock::now() - started >= limit) return false;
  }
}

// A relative path resolves from the working folder the save started in: a change of folder while
// it writes neither moves the file nor leaves its temporary file behind, also when the end of the
// process removes it.
TEST_F(SaveTest, ARelativePathStaysInTheFolderTheSaveStartedIn) {
  const fs::path first = dir_ / "first";
  const fs::path second = dir_ / "second";
  fs::create_directories(first);
  fs::create_directories(second);
  WorkingFolderKept kept;
  const std::string payload(100 << 20, 'b');

  fs::current_path(first);
  auto pool = ThreadPool::create(1);
  ASSERT_TRUE(pool);
  auto spawned = spawn(**pool, save_file_replacing("sub/big.bin", bytes(payload)));
  ASSERT_TRUE(spawned);
  ASSERT_TRUE(temporary_appears(first / "sub", "big.bin", 10s));
  fs::current_path(second);
  Result<void> saved = block_on(joined(std::move(*spawned)));
  ASSERT_TRUE(saved) << saved.error().message();
  EXPECT_EQ(fs::file_size(first / "sub" / "big.bin"), payload.size());
  EXPECT_EQ(std::distance(fs::directory_iterator(first / "sub"), fs::directory_iterator()), 1);
  EXPECT_TRUE(fs::is_empty(second));

  // The end of a process that changed folder while its save wrote: in a child, whose own
  // registry holds that save alone.
  fs::current_path(first);
  const ForkedEnd end = run_forked(
      [&] {
        std::thread writer([&] { (void)save("later.bin", bytes(payload)); });
        writer.detach();
        if (!temporary_appears(first, "later.bin", 10s)) return 1;
        fs::current_path(second);
        saves_in_flight().end();
        return 0;
      },
      20s);
  EXPECT_TRUE(end.ended);
  EXPECT_EQ(end.exit_code, 0);
  EXPECT_FALSE(temporary_appears(first, "later.bin", 0ms));
  EXPECT_FALSE(fs::exists(first / "later.bin"));
  EXPECT_TRUE(fs::is_empty(second));
}

// Everything a save of a relative path does resolves from the folder it started in: with the
// working folder changing all the while, each save makes its folders and its file in one of the
// two folders, whichever it started in, and nothing in the other.
TEST_F(SaveTest, ARelativePathResolvesOnceWhileTheFolderKeepsChanging) {
  const fs::path folders[] = {dir_ / "first", dir_ / "second"};
  for (const fs::path& folder : folders) fs::create_directories(folder);
  WorkingFolderKept kept;
  fs::current_path(folders[0]);
  std::atomic<bool> stop{false};
  std::thread mover([&] {
    while (!stop) {
      for (const fs::path& folder : folders) ASSERT_EQ(::chdir(folder.c_str()), 0);
    }
  });
  constexpr int kSaves = 300;
  std::vector<std::string> errors;
  for (int i = 0; i < kSaves; ++i) {
    const std::string name = "n" + std::to_string(i);
    Result<void> saved = save(name + "/deeper/f.bin", bytes(name));
    if (!saved) errors.push_back(saved.error().message());
  }
  stop = true;
  mover.join();
  EXPECT_EQ(errors, std::vector<std::string>{});
  for (int i = 0; i < kSaves; ++i) {
    const std::string name = "n" + std::to_string(i);
    const bool first = fs::exists(folders[0] / name);
    EXPECT_NE(first, fs::exists(folders[1] / name)) << name;
    const fs::path made = folders[first ? 0 : 1] / name / "deeper";
    if (!fs::is_directory(made)) continue;
    EXPECT_EQ(contents(made / "f.bin"), name);
    EXPECT_EQ(std::distance(fs::directory_iterator(made), fs::directory_iterator()), 1) << name;
  }
}

// A relative path is taken from the working folder itself, never from its text: from one deeper
// than the system's limit for a path, a save writes as opening the path would.
TEST_F(SaveTest, ARelativePathSavesFromAWorkingFolderDeeperThanThePathLimit) {
  WorkingFolderKept kept;
  fs::current_path(dir_);
  // Each step is made and entered from the one before: no path to the deepest fits the limit.
  const std::string step(200, 's');
  int steps = 0;
  for (size_t depth = dir_.native().size(); depth <= PATH_MAX + 500; depth += step.size() + 1) {
    ASSERT_EQ(::mkdir(step.c_str(), 0777), 0);
    ASSERT_EQ(::chdir(step.c_str()), 0);
    ++steps;
  }
  for (const std::string name : {"x.bin", "sub/x.bin"}) {
    const Result<void> saved = save(name, bytes(name));
    EXPECT_TRUE(saved) << name << ": " << error_of(saved);
    EXPECT_EQ(contents(name), name);
  }
  EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 2);
  EXPECT_EQ(std::distance(fs::directory_iterator("sub"), fs::directory_iterator()), 1);
  // Taken apart the way it was made, which the temporary folder's removal cannot do.
  fs::remove_all("sub");
  fs::remove("x.bin");
  for (int i = 0; i < steps; ++i) {
    ASSERT_EQ(::chdir(".."), 0);
    ASSERT_EQ(::rmdir(step.c_str()), 0);
  }
}

// Holds every save at one step while it lives, right before the step's system call, as a file
// system that stopped answering there would (set_save_step_hook).
class StepHeld {
 public:
  explicit StepHeld(SaveStep step) {
    reached_ = 0;
    held_ = static_cast<int>(step);
    set_save_step_hook(hold);
  }
  ~StepHeld() {
    release();
    set_save_step_hook(nullptr);
  }
  StepHeld(const StepHeld&) = delete;
  StepHeld& operator=(const StepHeld&) = delete;

  // Lets the held saves go on.
  void release() { held_ = -1; }
  // Whether a save reached the step, waiting for one for `limit`.
  bool reached(std::chrono::milliseconds limit) const {
    const auto started = Clock::now();
    while (reached_ == 0 && Clock::now() - started < limit) std::this_thread::sleep_for(1ms);
    return reached_ > 0;
  }

 private:
  static void hold(SaveStep step, int) {
    if (static_cast<int>(step) != held_) return;
    ++reached_;
    while (static_cast<int>(step) == held_) std::this_thread::sleep_for(1ms);
  }

  static inline std::atomic<int> held_{-1};
  static inline std::atomic<int> reached_{0};
};

// A save holds the folder its path led to as it started: a link on the way, re-pointed after the
// temporary file was made there and before the rename, takes neither the file nor the temporary
// file anywhere else, for a path given absolute or relative.
TEST_F(SaveTest, ALinkRePointedWhileTheSaveWritesLeavesTheSaveWhereItStarted) {
  const fs::path first = dir_ / "A";
  const fs::path second = dir_ / "B";
  fs::create_directories(first);
  fs::create_directories(second);
  WorkingFolderKept kept;
  fs::current_path(dir_);
  auto pool = ThreadPool::create(1);
  ASSERT_TRUE(pool);
  const std::string payload(1 << 20, 'p');
  for (const std::string& from : {dir_.string() + "/", std::string()}) {
    fs::create_symlink("A", dir_ / "lnk");
    std::optional<StepHeld> held(std::in_place, SaveStep::write);
    auto spawned = spawn(**pool, save_file_replacing(from + "lnk/big.bin", bytes(payload)));
    ASSERT_TRUE(spawned);
    ASSERT_TRUE(temporary_appears(first, "big.bin", 10s)) << from;
    // Re-pointed in one step, as a rename puts another link in its place.
    fs::create_symlink("B", dir_ / "lnk.new");
    fs::rename(dir_ / "lnk.new", dir_ / "lnk");
    held.reset();
    const Result<void> saved = block_on(joined(std::move(*spawned)));
    EXPECT_TRUE(saved) << from << ": " << error_of(saved);
    EXPECT_EQ(fs::file_size(first / "big.bin"), payload.size()) << from;
    EXPECT_EQ(std::distance(fs::directory_iterator(first), fs::directory_iterator()), 1) << from;
    EXPECT_TRUE(fs::is_empty(second)) << from;
    fs::remove(first / "big.bin");
    fs::remove(dir_ / "lnk");
  }
}

// The end of the process waits for no step of a save. With a save held in any step from the making
// of its temporary file to the flush of its folder, the save counts as in flight, and the end
// returns at once; the pool the save runs on is dropped without joining the held worker. The
// target is as it was, or complete once renamed, and no temporary file is left, also once the
// held step returns after all: the save renames nothing then. In a child, whose own registry
// holds that save alone.
TEST_F(SaveTest, TheEndGivesUpASaveAtAnyStep) {
  const std::string payload(1 << 20, 'h');
  const fs::path target = dir_ / "held.bin";
  const struct {
    SaveStep step;
    const char* name;
    bool renamed;
  } cases[] = {
      {SaveStep::create, "create", false}, {SaveStep::write, "write", false},
      {SaveStep::flush, "flush", false},   {SaveStep::close, "close", false},
      {SaveStep::rename, "rename", false}, {SaveStep::flush_folder, "flush_folder", true},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(save(target.string(), bytes("as it was")));
    const ForkedEnd end = run_forked(
        [&] {
          auto pool = ThreadPool::create(1);
          if (!pool) return 1;
          StepHeld held(c.step);
          auto spawned = spawn(**pool, save_file_replacing(target.string(), bytes(payload)));
          if (!spawned || !held.reached(10s)) return 2;
          if (saves_in_flight().wait_until_none(100ms)) return 3;
          const auto started = Clock::now();
          saves_in_flight().end();
          if (Clock::now() - started > 2s) return 4;
          pool->reset();
          held.release();
          std::this_thread::sleep_for(100ms);
          return 0;
        },
        20s);
    EXPECT_TRUE(end.ended) << c.name;
    EXPECT_EQ(end.exit_code, 0) << c.name;
    EXPECT_LT(end.took, 5s) << c.name;
    // Compared whole, shown by its size: the bytes would fill the log.
    const std::string saved = contents(target);
    EXPECT_TRUE(saved == (c.renamed ? payload : "as it was")) << c.name << ": " << saved.size();
    expect_only({"held.bin"});
  }
}

// Saves in a test's own process, where a hook may only watch.
struct StepsSeen {
  std::vector<SaveStep> steps;
  // What the folder's flush acted on: whether it was readable, and the folder itself.
  int flush_folder_mode = -1;
  struct stat flushed {};
  std::string target_when_flushed;
};

// After the rename, the save flushes the folder the file went into, through a descriptor of that
// folder that can be flushed (one naming the folder only cannot), with the rename already done.
TEST_F(SaveTest, FlushesTheFolderAfterTheRename) {
  static std::mutex mutex;
  static StepsSeen seen;
  static fs::path target;
  target = dir_ / "sub" / "flushed.bin";
  set_save_step_hook([](SaveStep step, int fd) {
    std::lock_guard lock(mutex);
    seen.steps.push_back(step);
    if (step != SaveStep::flush_folder) return;
    seen.flush_folder_mode = ::fcntl(fd, F_GETFL);
    ::fstat(fd, &seen.flushed);
    seen.target_when_flushed = contents(target);
  });
  const Result<void> saved = save(target.string(), bytes("flushed"));
  set_save_step_hook(nullptr);
  ASSERT_TRUE(saved) << error_of(saved);
  std::lock_guard lock(mutex);
  EXPECT_EQ(seen.steps,
            (std::vector<SaveStep>{SaveStep::create, SaveStep::write, SaveStep::flush,
                                   SaveStep::close, SaveStep::rename, SaveStep::flush_folder}));
  ASSERT_NE(seen.flush_folder_mode, -1);
  EXPECT_EQ(seen.flush_folder_mode & O_ACCMODE, O_RDONLY);
  EXPECT_EQ(seen.flush_folder_mode & O_PATH, 0);
  struct stat folder {};
  ASSERT_EQ(::stat((dir_ / "sub").c_str(), &folder), 0);
  EXPECT_EQ(seen.flushed.st_ino, folder.st_ino);
  EXPECT_EQ(seen.flushed.st_dev, folder.st_dev);
  EXPECT_EQ(seen.target_when_flushed, "flushed");
}

// A folder flush that fails after the rename fails the save, saying that the target holds the new
// bytes already, with the system's reason; nothing else is left in the folder. The flush is made
// to fail by putting a descriptor that cannot be flushed in the place of the folder's.
TEST_F(SaveTest, AFolderFlushThatFailsSaysTheFileWasReplaced) {
  static int unflushable = -1;
  unflushable = ::open(dir_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(unflushable, 0);
  const fs::path target = dir_ / "replaced.bin";
  ASSERT_TRUE(save(target.string(), bytes("old")));
  set_save_step_hook([](SaveStep step, int fd) {
    if (step == SaveStep::flush_folder) ::dup3(unflushable, fd, O_CLOEXEC);
  });
  const Result<void> saved = save(target.string(), bytes("new"));
  set_save_step_hook(nullptr);
  ::close(unflushable);
  EXPECT_EQ(error_of(saved),
            "IO error: the file was replaced, but its folder could not be flushed to the disk: "
            "Bad file descriptor (os error 9)");
  EXPECT_EQ(contents(target), "new");
  expect_only({"replaced.bin"});
}

// The temporary file beside the target is named after it: a target whose name fills what the
// folder takes, in any bytes, is still saved, new or replaced.
TEST_F(SaveTest, SavesAnyNameTheFolderTakes) {
  std::string accented;
  while (accented.size() < 254) accented += "\xc3\xa9";  // "é", cut anywhere splits it
  const std::string names[] = {std::string(213, 'a'), std::string(214, 'b'), std::string(255, 'c'),
                               accented + "d"};
  for (const std::string& name : names) {
    const fs::path target = dir_ / name;
    ASSERT_TRUE(save(target.string(), bytes("new"))) << name.size();
    ::chmod(target.c_str(), 0640);
    ASSERT_TRUE(save(target.string(), bytes("replaced"))) << name.size();
    EXPECT_EQ(contents(target), "replaced") << name.size();
    EXPECT_EQ(fs::status(target).permissions(), fs::perms(0640)) << name.size();
    expect_only({name});
    fs::remove(target);
  }
}

TEST_F(SaveTest, WritesIntoAFifoWithAReaderInPlace) {
  const fs::path fifo = make_fifo("pipe");
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const Result<void> saved = save(fifo.string(), bytes("through the pipe"));
  char got[64] = {};
  const ssize_t n = ::read(reader, got, sizeof got);
  ::close(reader);
  ASSERT_TRUE(saved) << saved.error().message();
  EXPECT_EQ(std::string(got, n > 0 ? size_t(n) : 0), "through the pipe");
  EXPECT_TRUE(fs::is_fifo(fifo));
  expect_only({"pipe"});
}

TEST_F(SaveTest, SavesOntoFifosWithoutReadersFailAtOnceEvenBeyondThePoolsWorkers) {
  auto pool = ThreadPool::create(2);
  ASSERT_TRUE(pool);
  std::vector<fs::path> fifos;
  std::vector<JoinHandle<Result<void>>> saves;
  const std::string payload = "nobody takes this";
  const auto started = Clock::now();
  for (int i = 0; i < 3; ++i) {
    fifos.push_back(make_fifo("pipe" + std::to_string(i)));
    auto spawned = spawn(**pool, save_file_replacing(fifos.back().string(), bytes(payload)));
    ASSERT_TRUE(spawned);
    saves.push_back(std::move(*spawned));
  }
  for (size_t i = 0; i < saves.size(); ++i) {
    Result<void> saved = block_on(joined(std::move(saves[i])));
    EXPECT_EQ(error_of(saved),
              "IO error: cannot save to " + fifos[i].string() + ": nobody is reading it");
  }
  EXPECT_LT(Clock::now() - started, 5s);
  // The workers are all free for what comes next.
  auto after = spawn(**pool, []() -> Task<int> { co_return 7; }());
  ASSERT_TRUE(after);
  EXPECT_EQ(block_on(joined(std::move(*after))), 7);
}

// What a reader at `fd` (non-blocking) gets until the writer closes, taking a piece every few
// milliseconds.
std::string read_slowly(int fd) {
  std::string got;
  char piece[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    ::poll(&p, 1, 5000);
    const ssize_t n = ::read(fd, piece, sizeof piece);
    if (n == 0) return got;
    if (n > 0) got.append(piece, size_t(n));
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

Task<int> mark(std::atomic<bool>* ran) {
  *ran = true;
  co_return 0;
}

TEST_F(SaveTest, ASlowReaderIsWaitedForWithoutHoldingTheWorker) {
  const fs::path fifo = make_fifo("pipe");
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  auto pool = ThreadPool::create(1);
  ASSERT_TRUE(pool);
  // Far more than the pipe holds: the save must wait for the reader many times.
  std::string payload(1 << 20, '\0');
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = char('a' + i % 26);
  auto saving = spawn(**pool, save_file_replacing(fifo.string(), bytes(payload)));
  ASSERT_TRUE(saving);
  // The pipe is full and nobody reads yet: the only worker must still take other work.
  std::atomic<bool> ran{false};
  ASSERT_TRUE(spawn(**pool, mark(&ran)));
  const auto started = Clock::now();
  while (!ran && Clock::now() - started < 5s) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(ran) << "the save held the pool's only worker";
  const std::string got = read_slowly(reader);
  ::close(reader);
  Result<void> saved = block_on(joined(std::move(*saving)));
  EXPECT_TRUE(saved) << saved.error().message();
  EXPECT_TRUE(got == payload) << got.size() << " bytes read";
}

TEST_F(SaveTest, AFifoSaveEndsWhenItsReaderStallsOrGoes) {
  const std::string payload(1 << 20, 'x');
  {
    // A reader that never reads: the save gives up after the stall limit.
    const fs::path fifo = make_fifo("stalled");
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    const auto started = Clock::now();
    Result<void> saved = block_on(save_file_replacing(fifo.string(), bytes(payload), 200ms));
    EXPECT_GE(Clock::now() - started, 200ms);
    EXPECT_LT(Clock::now() - started, 5s);
    ::close(reader);
    EXPECT_EQ(error_of(saved), "IO error: saving to " + fifo.string() +
                                   " stalled: its reader took nothing for 200 ms");
  }
  {
    // A reader that goes away while the save waits: an error, not a SIGPIPE ending the process.
    const fs::path fifo = make_fifo("gone");
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    std::thread closer([reader] {
      pollfd p{reader, POLLIN, 0};
      ::poll(&p, 1, 5000);
      std::this_thread::sleep_for(100ms);
      ::close(reader);
    });
    Result<void> saved = block_on(save_file_replacing(fifo.string(), bytes(payload)));
    closer.join();
    EXPECT_EQ(error_of(saved), "IO error: Broken pipe (os error 32)");
  }
}

TEST_F(SaveTest, AReaderTakingAFewBytesAtATimeIsNotStalled) {
  // The pipe reports room only once a whole page of it is free; this reader frees one only every
  // few stall periods, and the save must still go on while it reads.
  const fs::path fifo = make_fifo("pipe");
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const size_t capacity = size_t(::fcntl(reader, F_GETPIPE_SZ));
  std::string payload(capacity + 2 * 4096, '\0');
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = char('a' + i % 26);
  std::string got;
  std::thread taking([&] {
    char piece[200];
    // A page a second for the first two pages, then all the rest.
    while (got.size() < 2 * 4096) {
      std::this_thread::sleep_for(50ms);
      const ssize_t n = ::read(reader, piece, sizeof piece);
      if (n > 0) got.append(piece, size_t(n));
    }
    got += read_slowly(reader);
  });
  const auto started = Clock::now();
  Result<void> saved = block_on(save_file_replacing(fifo.string(), bytes(payload), 300ms));
  const auto took = Clock::now() - started;
  taking.join();
  ::close(reader);
  EXPECT_TRUE(saved) << saved.error().message();
  EXPECT_GT(took, 900ms) << "the reader was not slow enough to span several stall periods";
  EXPECT_TRUE(got == payload) << got.size() << " of " << payload.size() << " bytes read";
}

Task<Result<void>> save_then_mark(std::string path, std::span<const uint8_t> data,
                                  std::chrono::milliseconds stall_limit, std::atomic<bool>* done) {
  auto saving = save_file_replacing(std::move(path), data, stall_limit);
  Result<void> saved = co_await std::move(saving);
  *done = true;
  co_return saved;
}

Task<int> mark_noting(std::atomic<bool>* ran, const std::atomic<bool>* done, bool* done_first) {
  *done_first = *done;
  *ran = true;
  co_return 0;
}

TEST_F(SaveTest, ADeviceWhoseReaderNeverReadsStallsWithoutHoldingTheWorker) {
  // A pseudo-terminal whose other end is never read: its queue fills and then takes nothing.
  const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  ASSERT_EQ(::grantpt(terminal), 0);
  ASSERT_EQ(::unlockpt(terminal), 0);
  const std::string device = ::ptsname(terminal);
  auto pool = ThreadPool::create(1);
  ASSERT_TRUE(pool);
  const std::string payload(1 << 20, 'x');
  std::atomic<bool> saved_yet{false};
  const auto started = Clock::now();
  auto saving = spawn(**pool, save_then_mark(device, bytes(payload), 1s, &saved_yet));
  ASSERT_TRUE(saving);
  // Once bytes arrive the save is writing; the pool's only worker must still take other work.
  pollfd arrived{terminal, POLLIN, 0};
  EXPECT_EQ(::poll(&arrived, 1, 5000), 1);
  std::atomic<bool> ran{false};
  bool saved_first = false;
  ASSERT_TRUE(spawn(**pool, mark_noting(&ran, &saved_yet, &saved_first)));
  while (!ran && Clock::now() - started < 5s) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(ran && !saved_first) << "the save held the pool's only worker";
  // A save blocked in a write would wait for ever: closing the terminal lets it fail.
  if (!ran) ::close(terminal);
  Result<void> saved = block_on(joined(std::move(*saving)));
  EXPECT_GE(Clock::now() - started, 1s);
  EXPECT_EQ(error_of(saved),
            "IO error: saving to " + device + " stalled: its reader took nothing for 1 s");
  if (ran) ::close(terminal);
}

// Spellings of the link to this process's descriptor `fd`: the kernel's own, the usual one, and
// a link of the test's own in `folder` to another.
std::vector<std::string> descriptor_links(int fd, const fs::path& folder) {
  const std::string number = std::to_string(fd);
  const fs::path own = folder / ("fd" + number);
  fs::remove(own);
  fs::create_symlink("/proc/" + std::to_string(::getpid()) + "/fd/" + number, own);
  return {"/proc/self/fd/" + number, "/dev/fd/" + number, own.string()};
}

// A save through a descriptor's link reaches the pipe or socket the descriptor holds, however
// slowly its reader takes more than it holds, and leaves the descriptor's own mode alone.
TEST_F(SaveTest, WritesIntoThePipeOrSocketADescriptorsLinkLeadsTo) {
  std::string payload(1 << 20, '\0');
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = char('a' + i % 26);
  for (const bool socket : {false, true}) {
    int ends[2];
    ASSERT_EQ(socket ? ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends)
                     : ::pipe2(ends, O_CLOEXEC),
              0);
    // The socket's other end reads, as a pipe's first end does.
    const int reader = socket ? ends[1] : ends[0];
    const int writer = socket ? ends[0] : ends[1];
    ::fcntl(reader, F_SETFL, O_NONBLOCK);
    for (const std::string& link : descriptor_links(writer, dir_)) {
      std::string got;
      std::thread taking([&] {
        // Up to the last byte: only then does the writer close.
        while (got.size() < payload.size()) {
          char piece[4096];
          pollfd p{reader, POLLIN, 0};
          if (::poll(&p, 1, 5000) != 1) return;
          const ssize_t n = ::read(reader, piece, sizeof piece);
          if (n > 0) got.append(piece, size_t(n));
          std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
      });
      const Result<void> saved = save(link, bytes(payload));
      taking.join();
      EXPECT_TRUE(saved) << link << ": " << error_of(saved);
      EXPECT_TRUE(got == payload) << link << ": " << got.size() << " bytes read";
      EXPECT_EQ(::fcntl(writer, F_GETFL) & O_NONBLOCK, 0) << link;
    }
    ::close(reader);
    ::close(writer);
  }
}

// A regular file behind a descriptor's link gets the bytes where it is, truncated first: the
// file the descriptor holds, not a new one in its place or at the name the link's text gives.
TEST_F(SaveTest, WritesTheFileADescriptorsLinkLeadsToInPlace) {
  const fs::path file = dir_ / "held.txt";
  std::ofstream(file) << "the old content, longer than any written over it";
  fs::create_hard_link(file, dir_ / "other name");
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  struct stat before {};
  ASSERT_EQ(::fstat(fd, &before), 0);
  for (const std::string& link : descriptor_links(fd, dir_)) {
    ASSERT_TRUE(save(link, bytes("new from " + link))) << link;
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << link;
    EXPECT_EQ(contents(file), "new from " + link);
    EXPECT_EQ(contents(dir_ / "other name"), "new from " + link);
  }
  expect_only({"held.txt", "other name", "fd" + std::to_string(fd)});
  // Deleted, the file lives on in the descriptor, which the link's text names "PATH (deleted)".
  fs::remove(file);
  fs::remove(dir_ / "other name");
  ASSERT_TRUE(save("/proc/self/fd/" + std::to_string(fd), bytes("still held")));
  char seen[32] = {};
  EXPECT_EQ(::pread(fd, seen, sizeof seen, 0), 10);
  EXPECT_EQ(std::string(seen), "still held");
  expect_only({"fd" + std::to_string(fd)});
  ::close(fd);
}

// A file this process writes through a descriptor, as its output sent to a file with `>` or
// `>>`: a save through the descriptor's link lands where the process's next write would, and
// everything the process wrote before and after it stays, in order.
TEST_F(SaveTest, WritesThroughThisProcesssOwnDescriptorWhereItStands) {
  const fs::path file = dir_ / "log.txt";
  const std::string saved = "SAVED BYTES, LONGER THAN WHAT CAME BEFORE";
  for (const bool append : {true, false}) {
    const std::string held = append ? "a line\n" : "";
    std::ofstream(file) << "a line\n";
    const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC | (append ? O_APPEND : O_TRUNC));
    ASSERT_GE(fd, 0);
    const std::string number = std::to_string(fd);
    std::vector<std::string> links = descriptor_links(fd, dir_);
    links.push_back("/proc/thread-self/fd/" + number);
    links.push_back("/proc/" + std::to_string(::getpid()) + "/task/" + std::to_string(::gettid()) +
                    "/fd/" + number);
    std::string expected = held;
    for (const std::string& link : links) {
      ASSERT_EQ(::write(fd, "before\n", 7), 7);
      ASSERT_TRUE(save(link, bytes(saved))) << link;
      ASSERT_EQ(::write(fd, "after\n", 6), 6);
      expected += "before\n" + saved + "after\n";
      EXPECT_EQ(contents(file), expected) << link << (append ? " appending" : "");
    }
    ::close(fd);
  }
}

// Another process's descriptor is no descriptor of this one, even under the same number for the
// same file: its file is written through the link as opening it writes.
TEST_F(SaveTest, WritesAnotherProcesssDescriptorThroughItsLink) {
  const fs::path file = dir_ / "theirs.txt";
  std::ofstream(file) << "a line\n";
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Kept open in the child under the same number.
  posix_spawn_file_actions_adddup2(&actions, fd, fd);
  pid_t child = 0;
  char sleep[] = "sleep";
  char seconds[] = "30";
  char* argv[] = {sleep, seconds, nullptr};
  ASSERT_EQ(::posix_spawnp(&child, "sleep", &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  const Result<void> written = save("/proc/" + std::to_string(child) + "/fd/" + std::to_string(fd),
                                    bytes("through their link"));
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(fd);
  ASSERT_TRUE(written) << error_of(written);
  EXPECT_EQ(contents(file), "through their link");
}

TEST(NulBytes, AreRefusedInEveryPathNeverCut) {
  TemporaryFolder folder;
  const std::string base = folder.path().string();
  std::ofstream(folder.path() / "out") << "untouched";
  const std::string cut = base + std::string("/out\0evil", 9);
  const std::pair<const char*, std::string> cases[] = {
      {"read_whole_file", error_of(read_whole_file(cut, 100))},
      {"read_file_head", error_of(read_file_head(cut, 16))},
      {"write_new_file", error_of(write_new_file(cut, bytes("x")))},
      {"overwrite_regular_file", error_of(overwrite_regular_file(cut, bytes("x")))},
      {"save_file_replacing", error_of(save(cut, bytes("x")))},
  };
  for (const auto& [entry, message] : cases)
    EXPECT_EQ(message, "Invalid input: the file path holds a NUL byte") << entry;
  EXPECT_EQ(contents(folder.path() / "out"), "untouched");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace zanbrel
