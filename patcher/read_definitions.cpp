// Reads a patch data file into the source table. Each line is "offset path": the offset in the
// number syntax of ParseInteger, one blank or control character, then the path, which may itself
// contain blanks. A second patch only adds its names to the entries the first one made.

#include <string>
#include <vector>

#include "patcher/exits.h"
#include "patcher/input_files.h"
#include "patcher/steps.h"
#include "patcher/text_utils.h"
#include "platform/files.h"

namespace patcher {

namespace {

struct Definition {
  std::int64_t Offset;
  std::string Path;
};

// A source must be a regular file: anything else may never end a read (a FIFO, /dev/urandom) or
// has no place beside it for backups. A directory is not found, as before; other kinds are
// explained on standard error.
void RequireSourceFile(RunContext& run, const std::string& path) {
  const platform::FileType type = platform::TypeOf(path);
  if (type == platform::FileType::Regular) return;
  if (type != platform::FileType::Missing && type != platform::FileType::Directory) {
    ExplainWrongType(run, path, type, "a source", "a regular file");
  }
  Fail(run, "source file not found: \"" + path + "\"");
}

// Parses one line; every problem ends the run, in the order: form, offset, a name that file names
// can hold, existing file.
Definition ParseDefinition(RunContext& run, std::string_view rawLine) {
  const std::string_view line = TrimBlanks(rawLine);
  std::size_t separator = 0;
  while (separator < line.size() && !IsBlank(line[separator])) ++separator;
  if (separator == line.size()) {
    Fail(run, "wrong definition string: \"" + std::string(line) + "\"");
  }
  const std::int64_t offset = ParseInteger(run, line.substr(0, separator));
  std::string path(TrimBlanks(line.substr(separator + 1)));
  // A name cut at a NUL (or reinterpreted) would reach another file than the line names.
  if (!platform::IsUsableFileName(path)) {
    ExplainUnusableName(run, path);
    Fail(run, "wrong definition string: \"" + std::string(line) + "\"");
  }
  RequireSourceFile(run, path);
  return {offset, std::move(path)};
}

// The form in which two names of one file compare equal.
std::string ShortFullPath(const std::string& path) {
  return platform::ShortPath(platform::FullPath(path));
}

void AddFirstPatchSource(RunContext& run, std::vector<files>& sources, Definition definition) {
  files entry;
  entry.Offset = definition.Offset;
  entry.ShortName = ShortFullPath(definition.Path);
  entry.Id = FileIdOf(definition.Path);
  entry.Name = std::move(definition.Path);
  for (const files& earlier : sources) {
    if (SameFileKey(earlier.ShortName, earlier.Id, entry.ShortName, entry.Id)) {
      Fail(run, "duplicated filename \"" + entry.Name + "\"");
    }
  }
  sources.push_back(std::move(entry));
}

void AddSecondPatchName(RunContext& run, std::vector<files>& sources, std::size_t index,
                        Definition definition) {
  if (index >= sources.size() || sources[index].Offset != definition.Offset) {
    Fail(run, "patches are different");
  }
  files& entry = sources[index];
  entry.ShortName2 = ShortFullPath(definition.Path);
  entry.Id2 = FileIdOf(definition.Path);
  entry.Name2 = std::move(definition.Path);
}

}  // namespace

void ReadDefinitions(RunContext& run, platform::TextFileReader& patchDataFile,
                     std::vector<files>& sources, bool second) {
  if (!second) sources.clear();
  std::size_t count = 0;
  while (!patchDataFile.AtEnd()) {
    Definition definition = ParseDefinition(run, patchDataFile.ReadLine());
    if (second) {
      AddSecondPatchName(run, sources, count, std::move(definition));
    } else {
      AddFirstPatchSource(run, sources, std::move(definition));
    }
    ++count;
  }
  if (second) {
    if (count != sources.size()) Fail(run, "patches are different");
    return;
  }
  if (sources.empty()) Fail(run, "no source files defined");
}

}  // namespace patcher
