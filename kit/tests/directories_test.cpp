/*
 * Tests scratch and cache folders made under the fixture's private temporary folder. Each scratch
 * folder is a separate 0700 folder inside one shared, sticky `zanbrel_scratch` folder, and it is
 * removed with everything in it when its `ScratchDirectory` is released. The cache folder is one
 * `zanbrel_cache` folder that every creation shares and none removes. Other tests plant links,
 * files, loose permissions and masks in the way, then check the exact error text, which names the
 * escaped folder and gives the system's reason. Cases that need root are skipped on other runs.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "kit/src/cache_directory.hpp"
#include "kit/src/generated/error_variants.hpp"
#include "kit/src/scratch_directory.hpp"
#include "test_support/cpu/private_tmpdir.hpp"

namespace zanbrel {
namespace {

namespace fs = std::filesystem;

class DirectoriesTest : public testing::Test {
 protected:
  // Writes one byte, so the file exists and has content.
  static void touch(const fs::path& path) { std::ofstream(path) << "x"; }

  PrivateTmpdir tmpdir_;
  // Declared after `tmpdir_`, so members are initialised in that order and this reference binds to
  // a folder that already exists.
  const fs::path& temp_ = tmpdir_.path();
};

TEST_F(DirectoriesTest, ScratchFoldersArePrivateSeparateAndRemovedWithTheirContent) {
  fs::path first_path;
  {
    auto first = ScratchDirectory::create();
    auto second = ScratchDirectory::create();
    ASSERT_TRUE(first.has_value()) << first.error().message();
    ASSERT_TRUE(second.has_value());
    first_path = first->path();
    // Both folders sit directly in `temp_/zanbrel_scratch`, so the base comes from the private
    // TMPDIR.
    EXPECT_EQ(first_path.parent_path(), temp_ / "zanbrel_scratch");
    EXPECT_EQ(second->path().parent_path(), first_path.parent_path());
    EXPECT_NE(second->path(), first_path);
    struct stat st {};
    ASSERT_EQ(::stat(first_path.c_str(), &st), 0);
    // The mask 07777 drops the file-type bits but keeps the permission, setuid, setgid and sticky
    // bits, so 0700 means the owner alone and no special bits.
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    auto file = first->create_file_path("png");
    auto other = first->create_file_path("png");
    ASSERT_TRUE(file.has_value() && other.has_value());
    EXPECT_EQ(file->parent_path(), first_path);
    // The 40 characters include the 4 of ".png", which leaves 36 for the unique part of the name.
    EXPECT_EQ(file->filename().string().size(), 40u);
    EXPECT_EQ(file->extension(), ".png");
    EXPECT_NE(*file, *other);
    // `create_file_path` only chooses a name; nothing is on disk until the caller writes it.
    EXPECT_FALSE(fs::exists(*file));

    touch(*file);
    fs::create_directories(first_path / "frames" / "deeper");
    touch(first_path / "frames" / "deeper" / "0001.png");
  }
  // Leaving the scope released both folders, nested `frames/deeper` content included, while the
  // shared parent stays behind, empty.
  EXPECT_FALSE(fs::exists(first_path));
  EXPECT_TRUE(fs::is_directory(temp_ / "zanbrel_scratch"));
  EXPECT_TRUE(fs::is_empty(temp_ / "zanbrel_scratch"));
}

TEST_F(DirectoriesTest, RemovalNeverFollowsSymbolicLinks) {
  fs::path outside = temp_ / "outside";
  fs::create_directory(outside);
  touch(outside / "keep.txt");

  // A link inside the scratch folder, and the scratch folder itself swapped for a link.
  for (bool swap_whole_folder : {false, true}) {
    fs::path path;
    {
      auto scratch = ScratchDirectory::create();
      ASSERT_TRUE(scratch.has_value());
      path = scratch->path();
      if (swap_whole_folder) {
        // Replaces the empty scratch folder with a link to `outside`, so the removal at release
        // finds a link where its folder was.
        fs::remove(path);
        fs::create_directory_symlink(outside, path);
      } else {
        fs::create_directory_symlink(outside, path / "link");
      }
    }
    // `symlink_status` looks at the link itself rather than its target: the link is gone, yet the
    // file behind it survives.
    EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << swap_whole_folder;
    EXPECT_TRUE(fs::exists(outside / "keep.txt")) << swap_whole_folder;
  }
}

TEST_F(DirectoriesTest, UnsafeSharedScratchFolderIsRefused) {
  fs::path parent = temp_ / "zanbrel_scratch";
  fs::path elsewhere = temp_ / "elsewhere";
  fs::create_directory(elsewhere);

  struct Case {
    const char* what;
    void (*plant)(const fs::path& parent, const fs::path& elsewhere);
    const char* reason;
  };
  const Case cases[] = {
      {"symlink", [](const fs::path& p, const fs::path& e) { fs::create_directory_symlink(e, p); },
       "it is a symbolic link"},
      {"file", [](const fs::path& p, const fs::path&) { touch(p); }, "it is not a directory"},
      {"world-writable",
       [](const fs::path& p, const fs::path&) {
         fs::create_directory(p);
         // `perms::all` is 0777 without the sticky bit, which makes the shared folder writable by
         // others.
         fs::permissions(p, fs::perms::all);
       },
       "it is writable by other users"},
      {"foreign owner",
       [](const fs::path& p, const fs::path&) {
         fs::create_directory(p);
         EXPECT_EQ(::chown(p.c_str(), 65534, 65534), 0);
       },
       "it belongs to another user"},
  };
  for (const Case& c : cases) {
    // Only a privileged test run can hand the folder to someone else.
    if (std::string(c.what) == "foreign owner" && ::geteuid() != 0) continue;
    c.plant(parent, elsewhere);
    ASSERT_TRUE(fs::exists(fs::symlink_status(parent))) << c.what;
    auto scratch = ScratchDirectory::create();
    ASSERT_FALSE(scratch.has_value()) << c.what;
    EXPECT_EQ(scratch.error().message(),
              "IO error: refusing scratch folder " + parent.string() + ": " + c.reason)
        << c.what;
    // Nothing was made through the planted link or inside the planted entry.
    EXPECT_TRUE(fs::is_empty(elsewhere)) << c.what;
    // Clears the planted entry (a link, a file or an empty folder) so the next case plants into a
    // free name.
    fs::remove(parent);
  }

  // Writable by all but sticky, as the system temporary folder is: entries stay ours.
  fs::create_directory(parent);
  // 01777 is accepted, because the sticky bit stops others from removing or renaming entries they
  // do not own.
  fs::permissions(parent, fs::perms::all | fs::perms::sticky_bit);
  EXPECT_TRUE(ScratchDirectory::create().has_value());
}

TEST_F(DirectoriesTest, SharedScratchFolderIsSharedAndStickyWhateverTheMask) {
  fs::path parent = temp_ / "zanbrel_scratch";
  struct Case {
    mode_t mask;
    std::optional<fs::perms> existing;  // a folder of ours already there, with these bits
  };
  const Case cases[] = {
      {0, std::nullopt},
      {022, std::nullopt},
      {077, std::nullopt},
      {022, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                fs::perms::others_read | fs::perms::others_exec | fs::perms::sticky_bit},
      {077, fs::perms::owner_all},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mask " << std::oct << c.mask << std::dec << ", existing "
                                    << c.existing.has_value());
    // Starts each case from nothing, so in the first three cases `create` has to make the shared
    // folder itself.
    fs::remove_all(parent);
    if (c.existing) {
      fs::create_directory(parent);
      fs::permissions(parent, *c.existing);
    }
    // The mask is changed only around `create`. Under mask 077 a plain mkdir would give the parent
    // 0700, yet it must come out 01777; an existing parent of ours with other bits is also brought
    // to 01777.
    mode_t old_mask = ::umask(c.mask);
    auto scratch = ScratchDirectory::create();
    ::umask(old_mask);
    ASSERT_TRUE(scratch.has_value()) << scratch.error().message();
    struct stat st {};
    ASSERT_EQ(::stat(parent.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 01777u);
    ASSERT_EQ(::stat(scratch->path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
  }
}

TEST_F(DirectoriesTest, AnotherUserMakesTheirFolderInTheSharedOneMadeUnderARestrictiveMask) {
  if (::geteuid() != 0) GTEST_SKIP() << "only a privileged run can act as a second user";
  // The second user must be able to reach the shared folder through the private test folder.
  fs::permissions(temp_, fs::perms::all | fs::perms::sticky_bit);
  // A restrictive mask for the first creation, so the shared folder it makes would be closed to
  // others if `create` did not set its mode.
  mode_t old_mask = ::umask(077);
  auto first = ScratchDirectory::create();
  ::umask(old_mask);
  ASSERT_TRUE(first.has_value()) << first.error().message();

  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::umask(077);
    // The child exits with 2 if it cannot switch user and with 1 if its scratch folder cannot be
    // made, so only exit code 0 means success.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    auto second = ScratchDirectory::create();
    ::_exit(second.has_value() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(DirectoriesTest, FolderFailuresNameTheFolder) {
  fs::path file = temp_ / "a_file";
  touch(file);
  struct Case {
    const char* what;
    fs::path tmpdir;
    void (*prepare)(const fs::path& temp);
    Result<fs::path> (*create)();
    fs::path named;
    const char* reason;
  };
  // Both lambdas reduce a created folder to its path, so scratch and cache cases share one
  // signature; `ZB_TRY` hands back the creation error unchanged.
  auto scratch = []() -> Result<fs::path> { return ZB_TRY(ScratchDirectory::create()).path(); };
  auto cache = []() -> Result<fs::path> { return ZB_TRY(CacheDirectory::create()).path(); };
  // `named` is the folder the message must name: the base folder for a scratch failure, and the
  // `zanbrel_cache` folder for a cache failure.
  const Case cases[] = {
      {"scratch below a file", file / "below", nullptr, scratch, file / "below",
       "Not a directory (os error 20)"},
      {"cache below a file", file / "below", nullptr, cache, file / "below" / "zanbrel_cache",
       "Not a directory (os error 20)"},
      {"cache folder taken by a file", temp_,
       [](const fs::path& temp) { touch(temp / "zanbrel_cache"); }, cache, temp_ / "zanbrel_cache",
       "Not a directory (os error 20)"},
      {"temporary folder closed to us", temp_,
       [](const fs::path& temp) {
         fs::permissions(temp, fs::perms::owner_read | fs::perms::owner_exec);
       },
       scratch, temp_ / "zanbrel_scratch", "Permission denied (os error 13)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Permission bits do not stop a privileged run.
    if (std::string(c.what) == "temporary folder closed to us" && ::geteuid() == 0) continue;
    if (c.prepare) c.prepare(temp_);
    ::setenv("TMPDIR", c.tmpdir.c_str(), 1);
    auto made = c.create();
    ::setenv("TMPDIR", temp_.c_str(), 1);
    // Gives the owner bits back after the closed-folder case, so later cases and the fixture's
    // cleanup can still reach `temp_`.
    fs::permissions(temp_, fs::perms::owner_all, fs::perm_options::add);
    ASSERT_FALSE(made.has_value());
    EXPECT_TRUE(made.error().is<errors::IoFailed>());
    EXPECT_EQ(made.error().message(), "IO error: folder " + c.named.string() + ": " + c.reason);
  }
}

// TMPDIR is the caller's text: the errors that repeat the folders made from it show them escaped.
TEST_F(DirectoriesTest, FolderErrorsShowTheFolderEscaped) {
  const fs::path odd = temp_ / "odd\x1b[2J\n";
  const std::string shown = temp_.string() + "/odd\\u{1b}[2J\\n";
  // A file, so that `odd/below` as TMPDIR lies below a non-folder.
  touch(odd);
  ::setenv("TMPDIR", (odd / "below").c_str(), 1);
  auto below_a_file = ScratchDirectory::create();
  ::setenv("TMPDIR", temp_.c_str(), 1);
  ASSERT_FALSE(below_a_file.has_value());
  EXPECT_EQ(below_a_file.error().message(),
            "IO error: folder " + shown + "/below: Not a directory (os error 20)");

  fs::remove(odd);
  fs::create_directory(odd);
  // The shared folder's name is taken by a link to `temp_`, which must be refused rather than
  // followed.
  fs::create_directory_symlink(temp_, odd / "zanbrel_scratch");
  ::setenv("TMPDIR", odd.c_str(), 1);
  auto linked = ScratchDirectory::create();
  ::setenv("TMPDIR", temp_.c_str(), 1);
  ASSERT_FALSE(linked.has_value());
  EXPECT_EQ(linked.error().message(), "IO error: refusing scratch folder " + shown +
                                          "/zanbrel_scratch: it is a symbolic link");
}

TEST_F(DirectoriesTest, FailedRemovalIsReportedOnStandardError) {
  auto scratch = ScratchDirectory::create();
  ASSERT_TRUE(scratch.has_value());
  // Removing the folder behind the object's back makes its own removal at release fail with
  // ENOENT.
  fs::remove(scratch->path());
  testing::internal::CaptureStderr();
  // Assigning the new result destroys the old `ScratchDirectory`, and its failed removal is what
  // prints the line.
  scratch = ScratchDirectory::create();  // releases the first one
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Failed to remove scratch directory: No such file or directory (os error 2)\n");
}

TEST_F(DirectoriesTest, CacheFolderIsSharedAndKept) {
  auto first = CacheDirectory::create();
  // A second creation accepts the folder the first one made instead of failing because it already
  // exists.
  auto second = CacheDirectory::create();
  ASSERT_TRUE(first.has_value() && second.has_value());
  EXPECT_EQ(first->path(), temp_ / "zanbrel_cache");
  EXPECT_EQ(second->path(), first->path());
  EXPECT_TRUE(fs::is_directory(first->path()));
}

}  // namespace
}  // namespace zanbrel
