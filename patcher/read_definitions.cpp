// Reads a patch data file into the source table. Each line is "offset path": the offset in the
// number syntax of ParseInteger, one blank or control character, then the path, which may itself
// contain blanks. A second patch only adds its names to the entries the first one made.

#include <string>

#include "patcher/exits.h"
#include "patcher/input_files.h"
#include "patcher/steps.h"
#include "patcher/text_utils.h"
#include "platform/files.h"

namespace patcher {

namespace {

constexpr std::size_t kInitialCapacity = 16;

struct Definition {
  std::int64_t Offset;
  std::string Path;
};

// A source must be a regular file: anything else may never end a read (a FIFO, /dev/urandom) or
// has no place beside it for backups. A directory is not found, as before; other kinds are
// explained on standard error.
void RequireSourceFile(RunState& state, const std::string& path) {
  const platform::FileType type = platform::TypeOf(path);
  if (type == platform::FileType::Regular) return;
  if (type != platform::FileType::Missing && type != platform::FileType::Directory) {
    ExplainWrongType(state, path, type, "a source", "a regular file");
  }
  Fail(state, "source file not found: \"" + path + "\"");
}

// Parses one line; every problem ends the run, in the order: form, offset, a name that file names
// can hold, existing file.
Definition ParseDefinition(RunState& state, std::string_view rawLine) {
  const std::string_view line = TrimBlanks(rawLine);
  std::size_t separator = 0;
  while (separator < line.size() && !IsBlank(line[separator])) ++separator;
  if (separator == line.size()) {
    Fail(state, "wrong definition string: \"" + std::string(line) + "\"");
  }
  const std::int64_t offset = ParseInteger(state, line.substr(0, separator));
  std::string path(TrimBlanks(line.substr(separator + 1)));
  // A name cut at a NUL (or reinterpreted) would reach another file than the line names.
  if (!platform::IsUsableFileName(path)) {
    ExplainUnusableName(state, path);
    Fail(state, "wrong definition string: \"" + std::string(line) + "\"");
  }
  RequireSourceFile(state, path);
  return {offset, std::move(path)};
}

// The form in which two names of one file compare equal.
std::string ShortFullPath(const std::string& path) {
  return platform::ShortPath(platform::FullPath(path));
}

void AddFirstPatchSource(RunState& state, std::size_t index, Definition definition) {
  if (index == state.SourceCapacity) {
    state.SourceCapacity *= 2;
    state.Sources.resize(state.SourceCapacity);
  }
  files& entry = state.Sources[index];
  entry = files{};
  entry.Offset = definition.Offset;
  entry.ShortName = ShortFullPath(definition.Path);
  entry.Name = std::move(definition.Path);
  for (std::size_t earlier = 0; earlier < index; ++earlier) {
    if (state.Sources[earlier].ShortName == entry.ShortName) {
      Fail(state, "duplicated filename \"" + entry.Name + "\"");
    }
  }
}

void AddSecondPatchName(RunState& state, std::size_t index, std::size_t expectedCount,
                        Definition definition) {
  if (index >= expectedCount || state.Sources[index].Offset != definition.Offset) {
    Fail(state, "patches are different");
  }
  files& entry = state.Sources[index];
  entry.ShortName2 = ShortFullPath(definition.Path);
  entry.Name2 = std::move(definition.Path);
}

}  // namespace

void ReadDefinitions(RunState& state, platform::TextFileReader& patchDataFile, bool second) {
  const std::size_t expectedCount = state.SourceCount;
  if (!second) {
    state.SourceCount = 0;
    state.SourceCapacity = kInitialCapacity;
    state.Sources = std::vector<files>(kInitialCapacity);
  }
  std::size_t count = 0;
  while (!patchDataFile.AtEnd()) {
    Definition definition = ParseDefinition(state, patchDataFile.ReadLine());
    if (second) {
      AddSecondPatchName(state, count, expectedCount, std::move(definition));
    } else {
      AddFirstPatchSource(state, count, std::move(definition));
    }
    ++count;
  }
  if (second) {
    if (count != expectedCount) Fail(state, "patches are different");
    return;
  }
  state.SourceCount = count;
  if (state.SourceCount == 0) Fail(state, "no source files defined");
}

}  // namespace patcher
