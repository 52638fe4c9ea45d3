#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "patcher/files/open.h"
#include "patcher/run.h"
#include "patcher/setup/patch_data.h"
#include "platform/files.h"
#include "platform/text_file.h"
#include "recording_console.h"
#include "scratch_dir.h"
#include "tests/unit/drawn_end.h"

namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;

// The hint for an offset that looks like a console's memory address written in decimal: eight
// digits from 80, blanks around them as the number syntax allows; not once it is hexadecimal.
TEST(DecimalAddressHint, OnlyForEightDecimalDigitsFrom80) {
  const std::string hint =
      "\"80100000\" was read as a decimal number; a console address is hexadecimal: 80100000h or "
      "0x80100000.";
  EXPECT_EQ(patcher::DecimalAddressHint("80100000"), hint);
  EXPECT_EQ(patcher::DecimalAddressHint(" \t80100000 "), hint);
  for (const char* offset : {"80100000h", "0x80100000", "$80100000", "8010000", "801000000",
                             "90100000", "-80100000", "8010000a", ""}) {
    EXPECT_EQ(patcher::DecimalAddressHint(offset), "") << offset;
  }
}
using testing_support::RecordingConsole;
using testing_support::ScratchDir;

// Reads patch data files in a scratch directory that holds a.bin, b.bin, c.bin,
// "part one.bin" and the folder "dir".
class ReadDefinitionsTest : public ::testing::Test {
 protected:
  ReadDefinitionsTest() : run_(console_) {
    for (const char* name : {"a.bin", "b.bin", "c.bin", "part one.bin"}) dir_.Write(name, "x");
    dir_.MakeDir("dir");
  }

  // Reads `content` as a patch data file; returns the error message, or "" when it was valid.
  std::string Read(std::string_view content, bool second = false) {
    dir_.Write("defs.txt", content);
    auto file = platform::TextFileReader::Open("defs.txt");
    if (!file) {
      ADD_FAILURE() << file.Error().message();
      return "";
    }
    const std::size_t before = console_.Text().size();
    const patcher::Ending ending = patcher::ReadDefinitions(run_, **file, sources_, second);
    EXPECT_EQ(console_.Text().size(), before) << "reading prints nothing on standard output";
    if (ending) return testing_support::FailureMessage(ending);
    return "";
  }

  static std::string ErrorMessage(const std::string& text) {
    const std::string head = "Error: ";
    const std::size_t start = text.find(head);
    if (start == std::string::npos) return "no error block in: " + text;
    const std::size_t end = text.find('\n', start);
    return text.substr(start + head.size(), end - start - head.size());
  }

  // The lines of standard error that contain `text`.
  std::vector<std::string> DiagnosticsWith(std::string_view text) const {
    std::vector<std::string> lines;
    for (const std::string& line : console_.DiagnosticLines()) {
      if (line.find(text) != std::string::npos) lines.push_back(line);
    }
    return lines;
  }

  ScratchDir dir_;
  RecordingConsole console_;
  patcher::RunContext run_;
  std::vector<patcher::SourceEntry> sources_;
};

struct MessageCase {
  std::string_view Content;
  std::string Message;
};

TEST_F(ReadDefinitionsTest, RefusesInvalidFiles) {
  const MessageCase cases[] = {
      {"", "no source files defined"},
      {"\x1a"
       "0 a.bin\n",
       "no source files defined"},
      {"\n", "wrong definition string: \"\""},
      {"0 a.bin\n\n", "wrong definition string: \"\""},
      {"0 a.bin\n \t \n1 b.bin\n", "wrong definition string: \"\""},
      {"10h", "wrong definition string: \"10h\""},
      {"  10h\t \n", "wrong definition string: \"10h\""},
      {"a.bin", "wrong definition string: \"a.bin\""},
      {"12x a.bin", "wrong integer: \"12x\""},
      {"12x missing.bin", "wrong integer: \"12x\""},
      {"0 missing.bin", "source file not found: \"missing.bin\""},
      {"0 \"a.bin\"", "source file not found: \"\"a.bin\"\""},
      {"0 dir", "source file not found: \"dir\""},
      {"0 a.bin\n10h missing.bin\n", "source file not found: \"missing.bin\""},
      {"0 a.bin\n1 b.bin\n2 a.bin\n", "duplicated filename \"a.bin\""},
      {"0 a.bin\n1 ./a.bin\n", "duplicated filename \"./a.bin\""},
      {"0 a.bin\n1 dir/../a.bin\n", "duplicated filename \"dir/../a.bin\""},
      // A name cut at its NUL would reach a.bin: the line is no definition.
      {"0 a.bin\0x\n"sv, "wrong definition string: \"0 a.bin\0x\""s},
      {"0 a.bin\n1 b\0.bin\n"sv, "wrong definition string: \"1 b\0.bin\""s},
      {"12x a.bin\0x\n"sv, "wrong integer: \"12x\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Read(c.Content), c.Message) << "content \"" << c.Content << "\"";
  }
  const std::string unusable = "\" holds a character that file names cannot hold on this system.";
  EXPECT_EQ(DiagnosticsWith("Tavrolinde: the path "),
            (std::vector<std::string>{"Tavrolinde: the path \"a.bin\\x00x" + unusable,
                                      "Tavrolinde: the path \"b\\x00.bin" + unusable}));
}

// Only regular files are sources: a FIFO would never end a read, a device has no place for
// backups. The kind goes to standard error; the message is that of a missing source.
TEST_F(ReadDefinitionsTest, SourcesMustBeRegularFiles) {
  ASSERT_EQ(::mkfifo("pipe.bin", 0600), 0);
  const MessageCase cases[] = {
      {"0 pipe.bin\n", "source file not found: \"pipe.bin\""},
      {"0 /dev/null\n", "source file not found: \"/dev/null\""},
      {"0 dir\n", "source file not found: \"dir\""},
  };
  for (const auto& c : cases) EXPECT_EQ(Read(c.Content), c.Message) << c.Content;
  EXPECT_EQ(
      DiagnosticsWith("; a source must be"),
      (std::vector<std::string>{
          "Tavrolinde: \"pipe.bin\" is a FIFO (named pipe); a source must be a regular file.",
          "Tavrolinde: \"/dev/null\" is a character device; a source must be a regular file."}));
}

TEST_F(ReadDefinitionsTest, SameFileByAbsolutePathIsADuplicate) {
  const std::string absolute = (dir_.Path() / "a.bin").string();
  EXPECT_EQ(Read("0 a.bin\n10h " + absolute + "\n"), "duplicated filename \"" + absolute + "\"");
}

// A hard link is another name of the file, which no path comparison tells.
TEST_F(ReadDefinitionsTest, HardLinkOfAnEarlierSourceIsADuplicate) {
  std::filesystem::create_directories(dir_.Path() / "sub");
  std::filesystem::create_hard_link(dir_.Path() / "a.bin", dir_.Path() / "sub" / "link.bin");
  EXPECT_EQ(Read("0 a.bin\n10h b.bin\n20h sub/link.bin\n"), "duplicated filename \"sub/link.bin\"");
}

TEST_F(ReadDefinitionsTest, ReadsOffsetsAndPaths) {
  ASSERT_EQ(Read("  1A0h   part one.bin  \r\n"
                 "-10h\ta.bin\n"
                 "$20 \t b.bin\r\n"
                 "7 c.bin\x1a"
                 "garbage without a separator"),
            "");
  ASSERT_EQ(sources_.size(), 4u);
  struct Expected {
    std::int64_t Offset;
    std::string Name;
  };
  const Expected expected[] = {
      {0x1A0, "part one.bin"}, {-16, "a.bin"}, {32, "b.bin"}, {7, "c.bin"}};
  for (std::size_t i = 0; i < 4; ++i) {
    const auto& entry = sources_[i];
    EXPECT_EQ(entry.Offset, expected[i].Offset);
    EXPECT_EQ(entry.Name, expected[i].Name);
    EXPECT_EQ(entry.ShortName, patcher::ComparablePath(expected[i].Name));
    EXPECT_FALSE(entry.ShortName.empty());
    EXPECT_EQ(entry.Size, 0);
    EXPECT_TRUE(entry.Name2.empty() && entry.ShortName2.empty());
  }
}

// Standard error names the file, the line's number and the line itself, beside the message that
// standard output keeps as it was.
TEST_F(ReadDefinitionsTest, ExplainsTheRefusedLine) {
  const std::string where = "Tavrolinde: patch data file \"defs.txt\", line ";
  const struct {
    std::string_view Content;
    std::string Explanation;
  } cases[] = {
      {"0 a.bin\n\n", where + "2: an empty line: each line is an offset, a blank and a source "
                              "file's path, and no line is empty"},
      {"0 a.bin\n12x b.bin\n",
       where + "2: \"12x b.bin\": the line does not begin with an offset (decimal, or "
               "hexadecimal: 1A0h, $1A0, 0x1A0)"},
      {"0 a.bin\n1 b.bin\n2 missing.bin\n",
       where +
           "3: \"2 missing.bin\": no source file of that name (relative paths start at the "
           "current folder, " +
           patcher::CurrentFolderName() + ")"},
      {"0 dir\n", where + "1: \"0 dir\": the source is a folder, not a file"},
      {"0 a.bin\n1 b.bin\n2 ./a.bin\n",
       where + "3: \"2 ./a.bin\": line 1 (\"a.bin\") names the same file"},
      // A data file given first by mistake: described, not shown.
      {"\x7f"
       "ELF\x02\x01\x01\x00\x00 x\n"sv,
       where + "1 holds binary data, not text: is it the patch data file? The arguments are: "
               "patch offset target [answer]."},
      {"",
       "Tavrolinde: patch data file \"defs.txt\" is empty: it must list one \"offset "
       "source-file\" line per source"},
  };
  for (const auto& c : cases) {
    const std::size_t before = console_.DiagnosticLines().size();
    EXPECT_NE(Read(c.Content), "");
    const std::vector<std::string> lines = console_.DiagnosticLines();
    ASSERT_GT(lines.size(), before) << c.Content;
    EXPECT_EQ(lines.back(), c.Explanation);
  }
}

// A leading byte-order mark is dropped; names are the file's bytes (UTF-8 or not) on POSIX.
TEST_F(ReadDefinitionsTest, ReadsUtf8NamesWithOrWithoutAByteOrderMark) {
  const std::string japanese = "\xE3\x83\x91\xE3\x83\x83\xE3\x83\x81 \xE8\xA1\xA8.bin";
  dir_.Write(japanese, "x");
  dir_.Write("caf\xE9.bin", "x");
  for (const std::string& mark : {""s, "\xEF\xBB\xBF"s}) {
    ASSERT_EQ(Read(mark + "10h " + japanese + "\r\n20h a.bin\n"), "") << mark;
    ASSERT_EQ(sources_.size(), 2u);
    EXPECT_EQ(sources_[0].Offset, 16);
    EXPECT_EQ(sources_[0].Name, japanese);
  }
  ASSERT_EQ(Read("0 caf\xE9.bin\n"), "");
  EXPECT_EQ(sources_[0].Name, "caf\xE9.bin");
}

TEST_F(ReadDefinitionsTest, LastLineNeedsNoLineEnd) {
  ASSERT_EQ(Read("0 a.bin\n1 b.bin"), "");
  EXPECT_EQ(sources_.size(), 2u);
}

// Lines "N nN.bin" for N = 0 .. count-1.
std::string NumberedLines(ScratchDir& dir, int count) {
  std::string content;
  for (int i = 0; i < count; ++i) {
    const std::string name = "n" + std::to_string(i) + ".bin";
    dir.Write(name, "x");
    content += std::to_string(i * 100) + " " + name + "\n";
  }
  return content;
}

// Every line is an entry, however many; a file read again replaces the entries of the last one.
TEST_F(ReadDefinitionsTest, EveryLineIsOneEntry) {
  for (int lines : {16, 33, 17}) {
    ASSERT_EQ(Read(NumberedLines(dir_, lines)), "");
    ASSERT_EQ(sources_.size(), static_cast<std::size_t>(lines));
    for (int i = 0; i < lines; ++i) {
      const auto& entry = sources_[static_cast<std::size_t>(i)];
      EXPECT_EQ(entry.Offset, i * 100);
      EXPECT_EQ(entry.Name, "n" + std::to_string(i) + ".bin");
    }
  }
}

TEST_F(ReadDefinitionsTest, DuplicateBeyondTheFirstSixteenIsFound) {
  std::string content = NumberedLines(dir_, 20) + "5 n3.bin\n";
  EXPECT_EQ(Read(content), "duplicated filename \"n3.bin\"");
}

TEST_F(ReadDefinitionsTest, SecondPatchMustDescribeTheSamePlaces) {
  const std::string first = "0 a.bin\n10h b.bin\n";
  const MessageCase cases[] = {
      {"0 c.bin\n16 c.bin\n", ""},  // same offsets; names may repeat and overlap the first
      {"", "patches are different"},
      {"0 c.bin\n", "patches are different"},
      {"0 c.bin\n10h c.bin\n20h a.bin\n", "patches are different"},
      {"0 c.bin\n10h c.bin\n20h missing.bin\n", "source file not found: \"missing.bin\""},
      {"10h c.bin\n0 a.bin\n", "patches are different"},
      {"0 c.bin\n11h a.bin\n", "patches are different"},
      {"0 missing.bin\n", "source file not found: \"missing.bin\""},
      {"0 c.bin\n\n", "wrong definition string: \"\""},
      {"0 c.bin\nzz a.bin\n", "wrong integer: \"zz\""},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(Read(first), "");
    EXPECT_EQ(Read(c.Content, true), c.Message) << "second \"" << c.Content << "\"";
  }
}

TEST_F(ReadDefinitionsTest, SecondPatchAddsOnlyItsNames) {
  ASSERT_EQ(Read("0 a.bin\n10h b.bin\n"), "");
  ASSERT_EQ(Read("0 c.bin\n16 a.bin\n", true), "");
  ASSERT_EQ(sources_.size(), 2u);
  EXPECT_EQ(sources_[0].Name, "a.bin");
  EXPECT_EQ(sources_[0].Name2, "c.bin");
  EXPECT_EQ(sources_[0].ShortName2, patcher::ComparablePath("c.bin"));
  EXPECT_EQ(sources_[1].Name, "b.bin");
  EXPECT_EQ(sources_[1].Offset, 16);
  EXPECT_EQ(sources_[1].Name2, "a.bin");
  EXPECT_EQ(sources_[1].ShortName, patcher::ComparablePath("b.bin"));
}

}  // namespace
