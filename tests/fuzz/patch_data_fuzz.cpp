// The patch data reader on any file text, once as a single patch and, when the input asks, with a
// second patch read on top. No crash, no undefined behaviour; a run that fails says so in an
// error block, and a table that is accepted is sound: at least one entry, the table's capacity
// grown as it should, and every name one of an existing file under exactly that name, without
// blanks at its ends, each file named once in the first patch.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "patcher/exits.h"
#include "patcher/run_state.h"
#include "patcher/steps.h"
#include "patcher/text_utils.h"
#include "platform/files.h"
#include "platform/text_file.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/fuzz_scratch.h"
#include "tests/unit/recording_console.h"

namespace {

using fuzzing::Require;

const fuzzing::ScratchFolder& Folder() {
  static const fuzzing::ScratchFolder folder;
  return folder;
}

void WriteSources() {
  for (const char* name : {"a.bin", "b.bin", "c.bin", "part one.bin"}) Folder().Write(name, "x");
  std::filesystem::create_directory(Folder().Path() / "dir");
}

// False when the reader failed the run.
bool Read(patcher::RunState& state, const std::string& name, bool second) {
  auto file = platform::TextFileReader::Open(name);
  Require(static_cast<bool>(file), "the patch data file cannot be opened");
  try {
    patcher::ReadDefinitions(state, **file, second);
  } catch (const patcher::SilentAbort&) {
    return false;
  }
  return true;
}

void RequireSoundName(const std::string& name) {
  Require(!name.empty(), "an empty name");
  Require(!patcher::IsBlank(name.front()) && !patcher::IsBlank(name.back()),
          "a name with blanks at its ends", name);
  Require(name.find('\0') == std::string::npos,
          "a name with a NUL byte: the file opened is not the one named", name);
  Require(platform::FileExists(name), "a name of no existing file", name);
}

void RequireSoundTable(patcher::RunState& state, bool second) {
  Require(state.SourceCount >= 1, "an accepted table without entries");
  Require(state.Sources.size() == state.SourceCapacity, "capacity and table size disagree");
  std::size_t capacity = 16;
  while (capacity < state.SourceCount) capacity *= 2;
  Require(state.SourceCapacity == capacity, "the table did not grow by doubling from 16");
  std::set<std::string> files;
  for (const patcher::files& entry : state) {
    RequireSoundName(entry.Name);
    Require(files.insert(entry.ShortName).second, "one file named twice", entry.Name);
    if (second) RequireSoundName(entry.Name2);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Folder().Empty();
  WriteSources();
  FuzzedDataProvider input(data, size);
  const bool twoPatches = input.ConsumeBool();
  const std::string first = twoPatches ? input.ConsumeRandomLengthString() : "";
  Folder().Write("defs.txt", twoPatches ? first : input.ConsumeRemainingBytesAsString());
  Folder().Write("alt.txt", input.ConsumeRemainingBytesAsString());

  testing_support::RecordingConsole console;
  patcher::RunState state(console);
  state.BatchRequest = "1";  // no waits
  bool accepted = Read(state, "defs.txt", false);
  if (accepted) RequireSoundTable(state, false);
  if (accepted && twoPatches) {
    accepted = Read(state, "alt.txt", true);
    if (accepted) RequireSoundTable(state, true);
  }
  Require(accepted == (console.Text().find("Error: ") == std::string::npos),
          "a failure without an error block, or an error block without a failure", console.Text());
  return 0;
}
