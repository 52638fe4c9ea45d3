/*
 * Takes folders through creation, the emptiness check, renaming and removal in one test. The steps
 * build on the folders and files left by earlier ones, so their order matters.
 */
#include "platform/folders.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ScratchDir;

TEST(Folders, MadeOnceAskedRenamedAndRemovedOnlyWhenEmpty) {
  ScratchDir dir;
  ASSERT_TRUE(platform::CreateFolder("a"));
  EXPECT_EQ(platform::CreateFolder("a").Error(), std::errc::file_exists);
  EXPECT_EQ(platform::CreateFolder("missing/b").Error(), std::errc::no_such_file_or_directory);
  EXPECT_TRUE(*platform::FolderIsEmpty("a"));
  dir.Write("a/x.bin", "x");
  EXPECT_FALSE(*platform::FolderIsEmpty("a"));
  // The result itself is tested here, without a star: a missing folder is an error, while a full
  // one is a success that holds false.
  EXPECT_FALSE(platform::FolderIsEmpty("missing"));
  EXPECT_FALSE(platform::RemoveEmptyFolder("a"));

  // A rename never replaces what has the new name, not even an empty folder.
  ASSERT_TRUE(platform::CreateFolder("b"));
  EXPECT_EQ(platform::RenameFolder("a", "b").Error(), std::errc::file_exists);
  EXPECT_TRUE(fs::exists(dir.Path() / "a/x.bin"));
  // Frees the name b, so that the same rename now succeeds.
  ASSERT_TRUE(platform::RemoveEmptyFolder("b"));
  ASSERT_TRUE(platform::RenameFolder("a", "b"));
  EXPECT_TRUE(fs::exists(dir.Path() / "b/x.bin"));
  EXPECT_FALSE(fs::exists(dir.Path() / "a"));
}

}  // namespace
