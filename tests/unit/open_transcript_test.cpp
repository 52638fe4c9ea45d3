// The words of UnopenedFile, which the start-up and the file target tell a file that cannot be
// opened with.

#include <gtest/gtest.h>

#include <string>
#include <system_error>
#include <vector>

#include "patcher/screen.h"
#include "tests/unit/scratch_dir.h"
#include "tests/unit/tagging_console.h"

namespace {

// The words of UnopenedFile: what the file is where its kind is wrong, otherwise the system's
// reason, on standard error only.
TEST(OpenTranscript, ExplainsWhyAFileCannotBeOpened) {
  testing_support::ScratchDir dir;  // also the current directory meanwhile
  dir.MakeDir("dir");
  const struct {
    std::string Name;
    patcher::FileRole Role;
    std::string Line;
  } cases[] = {
      {"dir", patcher::kPatchDataRole,
       "\"dir\" is a directory; a patch data file must be a regular file."},
      {"dir", patcher::kTargetRole,
       "\"dir\" is a directory; a file target must be a regular file or a block device."},
      {"missing.txt", patcher::kPatchDataRole,
       "\"missing.txt\" cannot be opened: " +
           std::make_error_code(std::errc::no_such_file_or_directory).message()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Line);
    testing_support::TaggingConsole console;
    patcher::Screen out(console);
    const patcher::OpenTranscript words(out);
    words(patcher::UnopenedFile{c.Name, std::make_error_code(std::errc::no_such_file_or_directory),
                                c.Role});
    EXPECT_EQ(console.Tagged(), "");
    EXPECT_EQ(console.DiagnosticLines(), std::vector<std::string>{"Tavrolinde: " + c.Line});
  }
}

}  // namespace
