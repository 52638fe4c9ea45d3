/*
 * Checks that a file's identity belongs to the file and not to its name. A fixture fills a scratch
 * folder with two files and a subfolder, and the tests ask for identities by relative names, so
 * the scratch folder has to be the working directory while they run.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "platform/file_stream.h"
#include "platform/files.h"
#include "scratch_dir.h"

namespace {

using platform::FileId;
using platform::IdOf;
using testing_support::ScratchDir;

class FileIdTest : public ::testing::Test {
 protected:
  FileIdTest() {
    dir_.Write("a.bin", "A");
    dir_.Write("b.bin", "B");
    dir_.MakeDir("sub");
  }

  // A failed lookup is reported but does not stop the test: the caller goes on with a default
  // identity, so the remaining names are still compared.
  FileId Id(const std::string& name) {
    const platform::Result<FileId> id = IdOf(name);
    EXPECT_TRUE(id) << name << ": " << id.Error().message();
    return id ? *id : FileId{};
  }

  ScratchDir dir_;
};

TEST_F(FileIdTest, EveryNameOfOneFileGivesItsIdentity) {
  std::filesystem::create_hard_link("a.bin", "sub/hard.bin");
  // The target is resolved from the folder that holds the link, so it needs the leading ../ to
  // reach a.bin.
  std::filesystem::create_symlink("../a.bin", "sub/soft.bin");
  const FileId a = Id("a.bin");
  for (const std::string& name :
       std::vector<std::string>{"./a.bin", "sub/../a.bin", "sub/hard.bin", "sub/soft.bin",
                                (dir_.Path() / "a.bin").string()}) {
    EXPECT_EQ(Id(name), a) << name;
  }
  EXPECT_NE(Id("b.bin"), a);
}

TEST_F(FileIdTest, NoIdentityWithoutAFile) {
  struct Case {
    std::string name;
    std::errc error;
  };
  // The last name has a NUL inside and needs its length of 7 spelled out; built from the literal
  // alone it would end at the NUL and name the existing a.bin.
  for (const Case& c : {Case{"none.bin", std::errc::no_such_file_or_directory},
                        Case{"", std::errc::no_such_file_or_directory},
                        Case{"none/a.bin", std::errc::no_such_file_or_directory},
                        Case{std::string("a.bin\0x", 7), std::errc::invalid_argument}}) {
    const platform::Result<FileId> id = IdOf(c.name);
    EXPECT_FALSE(id) << c.name;
    EXPECT_EQ(id.Error(), c.error) << c.name;
  }
}

// An open stream keeps the identity of what it opened, also after another file took its name.
TEST_F(FileIdTest, AnOpenFileKeepsItsIdentityAcrossARename) {
  auto opened =
      platform::FileStream::Open("a.bin", platform::FileAccess::Read, platform::FileShare::DenyNone,
                                 platform::FileDisposition::OpenExisting);
  ASSERT_TRUE(opened);
  const FileId a = Id("a.bin");
  // The identity in a has to be taken before this step, since afterwards the name leads to the
  // former b.bin.
  std::filesystem::rename("b.bin", "a.bin");
  const platform::Result<FileId> kept = (*opened)->Id();
  ASSERT_TRUE(kept);
  EXPECT_EQ(*kept, a);
  EXPECT_NE(Id("a.bin"), a);
}

}  // namespace
