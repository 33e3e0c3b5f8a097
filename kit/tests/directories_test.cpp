#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "kit/src/cache_directory.hpp"
#include "kit/src/scratch_directory.hpp"
#include "test_support/cpu/private_tmpdir.hpp"

namespace zanbrel {
namespace {

namespace fs = std::filesystem;

class DirectoriesTest : public testing::Test {
 protected:
  static void touch(const fs::path& path) { std::ofstream(path) << "x"; }

  PrivateTmpdir tmpdir_;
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
    EXPECT_EQ(first_path.parent_path(), temp_ / "zanbrel_scratch");
    EXPECT_EQ(second->path().parent_path(), first_path.parent_path());
    EXPECT_NE(second->path(), first_path);
    struct stat st {};
    ASSERT_EQ(::stat(first_path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    auto file = first->create_file_path("png");
    auto other = first->create_file_path("png");
    ASSERT_TRUE(file.has_value() && other.has_value());
    EXPECT_EQ(file->parent_path(), first_path);
    EXPECT_EQ(file->filename().string().size(), 40u);
    EXPECT_EQ(file->extension(), ".png");
    EXPECT_NE(*file, *other);
    EXPECT_FALSE(fs::exists(*file));

    touch(*file);
    fs::create_directories(first_path / "frames" / "deeper");
    touch(first_path / "frames" / "deeper" / "0001.png");
  }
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
        fs::remove(path);
        fs::create_directory_symlink(outside, path);
      } else {
        fs::create_directory_symlink(outside, path / "link");
      }
    }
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
    EXPECT_TRUE(fs::is_empty(elsewhere)) << c.what;
    fs::remove(parent);
  }

  // Writable by all but sticky, as the system temporary folder is: entries stay ours.
  fs::create_directory(parent);
  fs::permissions(parent, fs::perms::all | fs::perms::sticky_bit);
  EXPECT_TRUE(ScratchDirectory::create().has_value());
}

TEST_F(DirectoriesTest, SharedScratchFolderMadeUnderAnOpenMaskIsStillAccepted) {
  mode_t old_mask = ::umask(0);
  auto scratch = ScratchDirectory::create();
  ::umask(old_mask);
  ASSERT_TRUE(scratch.has_value()) << scratch.error().message();
  struct stat st {};
  ASSERT_EQ(::stat((temp_ / "zanbrel_scratch").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 01777u);
  ASSERT_EQ(::stat(scratch->path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
}

TEST_F(DirectoriesTest, FailedRemovalIsReportedOnStandardError) {
  auto scratch = ScratchDirectory::create();
  ASSERT_TRUE(scratch.has_value());
  fs::remove(scratch->path());
  testing::internal::CaptureStderr();
  scratch = ScratchDirectory::create();  // releases the first one
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Failed to remove scratch directory: No such file or directory (os error 2)\n");
}

TEST_F(DirectoriesTest, CacheFolderIsSharedAndKept) {
  auto first = CacheDirectory::create();
  auto second = CacheDirectory::create();
  ASSERT_TRUE(first.has_value() && second.has_value());
  EXPECT_EQ(first->path(), temp_ / "zanbrel_cache");
  EXPECT_EQ(second->path(), first->path());
  EXPECT_TRUE(fs::is_directory(first->path()));

  fs::remove(first->path());
  touch(first->path());
  auto blocked = CacheDirectory::create();
  ASSERT_FALSE(blocked.has_value());
  EXPECT_TRUE(blocked.error().is<errors::IoFailed>());
}

}  // namespace
}  // namespace zanbrel
