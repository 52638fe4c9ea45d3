/*
 * Checks that a file's change token stays equal while the file is only read and differs once the
 * file is written, shortened or replaced. Each test takes a token, acts on the file and compares
 * with a fresh token. The file is dated an hour back before its first token is taken, so that a
 * later write shows in its time.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/files.h"
#include "tests/unit/scratch_dir.h"

namespace {

using platform::ChangeTokenOf;
using platform::FileChangeToken;
using testing_support::ScratchDir;

class FileChangeTokenTest : public ::testing::Test {
 protected:
  FileChangeTokenTest() { WriteOldFile("game.bin"); }

  static FileChangeToken Token(const std::string& name) {
    const platform::Result<FileChangeToken> token = ChangeTokenOf(name);
    EXPECT_TRUE(token) << name << ": " << token.Error().message();
    // The failure is already recorded, so a default token lets the test run on.
    return token ? *token : FileChangeToken{};
  }

  // Sets the modification time of a file to `ns`, as `touch -d` or `cp -p` would.
  static void SetModifiedTime(const std::string& name, std::int64_t ns) {
    // Index 0 is the access time, left alone, and index 1 the modification time: 1'500'000'000
    // becomes 1 s and 500'000'000 ns. A negative ns would give a negative remainder, which is no
    // valid nanosecond part.
    const struct timespec times[2] = {
        {0, UTIME_OMIT},
        {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)}};
    ASSERT_EQ(::utimensat(AT_FDCWD, name.c_str(), times, 0), 0) << name;
  }

  // A file last written an hour ago, as a game file is: a write now gets another time on any
  // file system's clock.
  void WriteOldFile(const std::string& name) {
    dir_.Write(name, "0123456789");
    SetModifiedTime(name, Token(name).ModifiedNs - std::int64_t{3600} * 1'000'000'000);
  }

  ScratchDir dir_;
};

TEST_F(FileChangeTokenTest, ReadingLeavesTheTokenAndEveryNameGivesTheSame) {
  const FileChangeToken before = Token("game.bin");
  EXPECT_EQ(before.Size, 10);
  std::string content;
  std::ifstream("game.bin", std::ios::binary) >> content;
  EXPECT_EQ(content, "0123456789");
  EXPECT_EQ(Token("game.bin"), before);
  std::filesystem::create_symlink("game.bin", "link.bin");
  EXPECT_EQ(Token("link.bin"), Token("game.bin"));
  EXPECT_EQ(Token("./link.bin"), before);
}

// Each way of changing the file's bytes under its name changes the token, also when the size and
// the modification time stay as they were.
TEST_F(FileChangeTokenTest, EveryChangeOfTheBytesChangesTheToken) {
  struct Case {
    const char* what;
    std::function<void(const FileChangeToken&)> change;
  };
  const std::vector<Case> cases{
      {"a write in place of the same size",
       [](const FileChangeToken&) {
         // Opening for both reading and writing does not truncate, so one byte is overwritten and
         // the size stays 10.
         std::fstream("game.bin", std::ios::in | std::ios::out | std::ios::binary) << "X";
       }},
      {"a write with the modification time set back",
       [](const FileChangeToken& seen) {
         std::fstream("game.bin", std::ios::in | std::ios::out | std::ios::binary) << "Y";
         // The temporary stream above is closed by now; a later flush would move the time again.
         // Size and modification time now match the token seen before, so the token must hold
         // something more.
         SetModifiedTime("game.bin", seen.ModifiedNs);
       }},
      {"a shorter file",
       [](const FileChangeToken&) { std::filesystem::resize_file("game.bin", 4); }},
      {"another file renamed over it",
       [](const FileChangeToken& seen) {
         std::ofstream("new.bin", std::ios::binary) << "0123456789";
         SetModifiedTime("new.bin", seen.ModifiedNs);
         // The new file has the same bytes, size and modification time, so only its being another
         // file can tell.
         std::filesystem::rename("new.bin", "game.bin");
       }},
  };
  for (const Case& c : cases) {
    WriteOldFile("game.bin");
    const FileChangeToken before = Token("game.bin");
    c.change(before);
    EXPECT_NE(Token("game.bin"), before) << c.what;
  }
}

TEST_F(FileChangeTokenTest, NoTokenWithoutAFile) {
  struct Case {
    std::string name;
    std::errc error;
  };
  // The explicit length 10 keeps the NUL in the name. Cut there it would be game.bin, which
  // exists, and a token would come back.
  for (const Case& c : {Case{"none.bin", std::errc::no_such_file_or_directory},
                        Case{"", std::errc::no_such_file_or_directory},
                        Case{std::string("game.bin\0x", 10), std::errc::invalid_argument}}) {
    const platform::Result<FileChangeToken> token = ChangeTokenOf(c.name);
    EXPECT_FALSE(token) << c.name;
    EXPECT_EQ(token.Error(), c.error) << c.name;
  }
}

}  // namespace
