// The patch data reader on any file text, once as a single patch and, when the input asks, with a
// second patch read on top. No crash, no undefined behaviour; a refused table ends the run as a
// failure with words for its error block, and a table that is accepted is sound: at least one
// entry, and every name one of an existing file under exactly that name, without blanks at its
// ends, each file named once in the first patch.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "patcher/outcomes.h"
#include "patcher/run.h"
#include "patcher/screen.h"
#include "patcher/setup/patch_data.h"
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

// False when the reader ended the run: only ever as a failure with words for its error block,
// which the run's end draws, never the reader.
bool Read(patcher::RunContext& run, std::vector<patcher::SourceEntry>& sources,
          const std::string& name, bool second) {
  auto file = platform::TextFileReader::Open(name);
  Require(static_cast<bool>(file), "the patch data file cannot be opened");
  const patcher::Ending ending = patcher::ReadDefinitions(run, **file, sources, second);
  if (!ending) return true;
  Require(std::holds_alternative<patcher::Failed>(ending.End()), "an end that is no failure");
  Require(!patcher::RunEndText(ending.End()).empty(), "a failure without words");
  return false;
}

void RequireSoundName(const std::string& name) {
  Require(!name.empty(), "an empty name");
  Require(!patcher::IsBlank(name.front()) && !patcher::IsBlank(name.back()),
          "a name with blanks at its ends", name);
  Require(name.find('\0') == std::string::npos,
          "a name with a NUL byte: the file opened is not the one named", name);
  Require(platform::FileExists(name), "a name of no existing file", name);
}

void RequireSoundTable(const std::vector<patcher::SourceEntry>& sources, bool second) {
  Require(!sources.empty(), "an accepted table without entries");
  std::set<std::string> files;
  for (const patcher::SourceEntry& entry : sources) {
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
  patcher::RunContext run(console);
  std::vector<patcher::SourceEntry> sources;
  bool accepted = Read(run, sources, "defs.txt", false);
  if (accepted) RequireSoundTable(sources, false);
  if (accepted && twoPatches) {
    accepted = Read(run, sources, "alt.txt", true);
    if (accepted) RequireSoundTable(sources, true);
  }
  Require(console.Text().find("Error: ") == std::string::npos,
          "the reader drew an error block itself", console.Text());
  return 0;
}
