#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "locator/process_finder.h"

namespace {

using platform::ProcessEntry;
using ProcessList = std::vector<ProcessEntry>;

constexpr std::uint32_t kOwnId = 555;

// A list in system order, with the locator itself in the middle and high-byte names.
const ProcessList kProcesses = {
    {4, "System"},
    {100, "explorer.exe"},
    {200, "ePSXe.exe"},
    {300, "pcsx.exe"},
    {301, "pcsx.exe"},
    {kOwnId, "Oskavendrile.exe"},
    {400, "\xC9mu.exe"},  // an accented capital in
                          // the single-byte code
                          // page
    {500, "last.exe"},
};

struct FindCase {
  std::string Name;
  std::uint32_t ExpectedId;
  std::string ExpectedName;
};

TEST(FindProcess, ChoosesByIdOrNameElseTheLastProcess) {
  const FindCase cases[] = {
      {"300", 300, "pcsx.exe"},
      {" \t300 \r\n", 300, "pcsx.exe"},  // blanks and control characters around an id
      {"0300", 500, "last.exe"},         // a leading zero is not the id
      {"0", 500, "last.exe"},
      {"ePSXe.exe", 200, "ePSXe.exe"},
      {"EPSXE.EXE", 200, "ePSXe.exe"},  // A to Z fold
      {"  epsxe.exe\t", 200, "ePSXe.exe"},
      {"\xC9MU.EXE", 400, "\xC9mu.exe"},  // the ASCII part folds, the accented letter matches as is
      {"\xE9mu.exe", 500, "last.exe"},    // other letters keep their case
      {"pcsx.exe", 300, "pcsx.exe"},      // the first of two with the same name
      {"", 500, "last.exe"},
      {"   ", 500, "last.exe"},
      {"C:\\emu\\pcsx.exe", 500, "last.exe"},  // the list holds names without directory
      {"emu/pcsx.exe", 500, "last.exe"},
      {"Oskavendrile.exe", 500, "last.exe"},  // never the locator itself
      {"555", 500, "last.exe"},
      {"nothing.exe", 500, "last.exe"},
  };
  for (const FindCase& c : cases) {
    std::string name = c.Name;
    EXPECT_EQ(locator::FindProcess(name, kProcesses, kOwnId), c.ExpectedId) << "name: " << c.Name;
    EXPECT_EQ(name, c.ExpectedName) << "name: " << c.Name;
  }
}

TEST(FindProcess, FallsBackToTheEntryBeforeTheLocatorWhenItIsListedLast) {
  const ProcessList processes = {{10, "a.exe"}, {20, "b.exe"}, {kOwnId, "Oskavendrile.exe"}};
  std::string name = "missing.exe";
  EXPECT_EQ(locator::FindProcess(name, processes, kOwnId), 20u);
  EXPECT_EQ(name, "b.exe");
}

TEST(FindProcess, ChoosesAnotherInstanceOfTheLocator) {
  const ProcessList processes = {
      {10, "Oskavendrile.exe"}, {kOwnId, "Oskavendrile.exe"}, {20, "other.exe"}};
  std::string name = "oskavendrile.EXE";
  EXPECT_EQ(locator::FindProcess(name, processes, kOwnId), 10u);
  EXPECT_EQ(name, "Oskavendrile.exe");
}

TEST(FindProcess, EmptyNameMatchesAProcessWithoutExecutableName) {
  const ProcessList processes = {{10, "a.exe"}, {20, ""}, {30, "c.exe"}};
  std::string name = " ";
  EXPECT_EQ(locator::FindProcess(name, processes, kOwnId), 20u);
  EXPECT_EQ(name, "");
}

TEST(FindProcess, NoOtherProcessGivesZeroAndAnEmptyName) {
  for (const ProcessList& processes : {ProcessList{}, ProcessList{{kOwnId, "Oskavendrile.exe"}}}) {
    std::string name = " pcsx.exe ";
    EXPECT_EQ(locator::FindProcess(name, processes, kOwnId), 0u);
    EXPECT_EQ(name, "");
  }
}

TEST(FindProcess, WithoutAProcessListGivesZeroAndKeepsTheTrimmedName) {
  std::string name = "\t pcsx.exe  ";
  const platform::ProcessList unlisted = std::make_error_code(std::errc::permission_denied);
  EXPECT_EQ(locator::FindProcess(name, unlisted, kOwnId), 0u);
  EXPECT_EQ(name, "pcsx.exe");
}

}  // namespace
