// Opening what is not a regular file on POSIX: FIFOs, sockets, devices and directories.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/file_stream.h"
#include "platform/files.h"
#include "scratch_dir.h"

namespace {

using platform::FileAccess;
using platform::FileDisposition;
using platform::FileKinds;
using platform::FileShare;
using platform::FileStream;
using platform::FileType;
using testing_support::ScratchDir;

class InputFilesTest : public ::testing::Test {
 protected:
  InputFilesTest() {
    dir_.Write("a.bin", "AB");
    dir_.MakeDir("dir");
    EXPECT_EQ(::mkfifo("pipe", 0600), 0);
    socket_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, "sock");
    EXPECT_EQ(::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  }
  ~InputFilesTest() override { ::close(socket_); }

  ScratchDir dir_;
  int socket_ = -1;
};

TEST_F(InputFilesTest, TypeOfNames) {
  const std::pair<std::string, FileType> cases[] = {
      {"a.bin", FileType::Regular},
      {"dir", FileType::Directory},
      {"pipe", FileType::Fifo},
      {"sock", FileType::Socket},
      {"/dev/null", FileType::CharacterDevice},
      {"none", FileType::Missing},
      {std::string("a.bin\0x", 7), FileType::Missing},
  };
  for (const auto& [name, type] : cases) EXPECT_EQ(platform::TypeOf(name), type) << name;
}

// No open waits for the other end of a FIFO, and only the allowed kinds are opened, for reading
// and for writing, whether or not a missing file may be created.
TEST_F(InputFilesTest, OnlyRegularFilesOpenAndNothingWaits) {
  for (const FileAccess access : {FileAccess::Read, FileAccess::ReadWrite}) {
    for (const FileDisposition disposition :
         {FileDisposition::OpenExisting, FileDisposition::OpenAlways}) {
      for (const FileKinds kinds : {FileKinds::Regular, FileKinds::RegularOrBlockDevice}) {
        for (const char* name : {"pipe", "sock", "dir", "/dev/null"}) {
          const auto opened =
              FileStream::Open(name, access, FileShare::DenyNone, disposition, kinds);
          EXPECT_FALSE(opened) << name;
          EXPECT_TRUE(opened.Error()) << name;
        }
        EXPECT_TRUE(FileStream::Open("a.bin", access, FileShare::DenyNone, disposition, kinds));
      }
    }
  }
  const auto pipe = FileStream::Open("pipe", FileAccess::Read, FileShare::DenyNone,
                                     FileDisposition::OpenExisting);
  EXPECT_FALSE(pipe);
  EXPECT_EQ(pipe.Error(), std::errc::wrong_protocol_type);
}

// Cut at its NUL the name would be a.bin; it opens nothing and creates nothing.
TEST_F(InputFilesTest, ANameWithANulOpensNothing) {
  const std::string name("a.bin\0x", 7);
  EXPECT_FALSE(FileStream::Open(name, FileAccess::ReadWrite, FileShare::DenyNone,
                                FileDisposition::CreateAlways));
  EXPECT_FALSE(platform::FileExists(name));
  EXPECT_FALSE(platform::RemoveFile(name));
  EXPECT_EQ(platform::FullPath(name).Error(), std::errc::invalid_argument);
  EXPECT_FALSE(platform::IsUsableFileName(name));
  std::error_code ignored;
  EXPECT_EQ(std::filesystem::file_size("a.bin", ignored), 2u) << "a.bin kept its bytes";
}

// A descriptor that was opened without waiting blocks again, as a file's reads do.
TEST_F(InputFilesTest, ARegularFileStreamReadsAfterTheCheck) {
  auto opened = FileStream::Open("a.bin", FileAccess::Read, FileShare::DenyWrite,
                                 FileDisposition::OpenExisting);
  ASSERT_TRUE(opened);
  FileStream& stream = **opened;
  char bytes[2];
  EXPECT_TRUE(stream.ReadExact(bytes, 2));
  EXPECT_EQ(std::string(bytes, 2), "AB");
  EXPECT_EQ(*stream.Size(), 2);
}

TEST_F(InputFilesTest, CanonicalPathOfANameNotCreatedYet) {
  const std::string here = dir_.Path().string();
  EXPECT_EQ(*platform::CanonicalPath("new.0"), here + "/new.0");
  EXPECT_EQ(*platform::CanonicalPath("dir/../new.0"), here + "/new.0");
  EXPECT_EQ(*platform::CanonicalPath("a.bin"), here + "/a.bin");
  EXPECT_EQ(*platform::CanonicalPath("/new.0"), "/new.0");
  // A folder that does not exist: the system's reason, never a path.
  EXPECT_EQ(platform::CanonicalPath("none/new.0").Error(), std::errc::no_such_file_or_directory);
  EXPECT_EQ(platform::CanonicalPath("").Error(), std::errc::no_such_file_or_directory);
  EXPECT_EQ(platform::FullPath("none").Error(), std::errc::no_such_file_or_directory);
}

// Removing and renaming are true when done and otherwise say why; a directory is never removed.
TEST_F(InputFilesTest, RemoveAndRenameSayWhyTheyFail) {
  const std::pair<std::string, std::errc> failedRemovals[] = {
      {"none", std::errc::no_such_file_or_directory},
      {"dir", std::errc::is_a_directory},
      {std::string("a.bin\0x", 7), std::errc::invalid_argument},
  };
  for (const auto& [name, why] : failedRemovals) {
    const platform::Result<void> removed = platform::RemoveFile(name);
    EXPECT_FALSE(removed) << name;
    EXPECT_EQ(removed.Error(), why) << name;
  }
  EXPECT_TRUE(std::filesystem::is_directory("dir"));

  const platform::Result<void> notRenamed = platform::RenameOver("none", "a.bin");
  EXPECT_FALSE(notRenamed);
  EXPECT_EQ(notRenamed.Error(), std::errc::no_such_file_or_directory);
  dir_.Write("b.bin", "CD");
  EXPECT_TRUE(platform::RenameOver("b.bin", "a.bin"));
  EXPECT_TRUE(platform::FlushDirectoryOf("a.bin"));
  EXPECT_EQ(std::filesystem::file_size("a.bin"), 2u);
  EXPECT_FALSE(platform::FileExists("b.bin"));
  EXPECT_TRUE(platform::RemoveFile("a.bin"));
  EXPECT_FALSE(platform::FileExists("a.bin"));
}

}  // namespace
