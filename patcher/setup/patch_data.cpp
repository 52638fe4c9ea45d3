// Reads a patch data file into the source table. Each line is "offset path": the offset in the
// number syntax of ParseInteger, one blank or control character, then the path, which may itself
// contain blanks. A second patch only adds its names to the entries the first one made.
#include "patcher/setup/patch_data.h"

#include <algorithm>
#include <string>
#include <vector>

#include "patcher/files/open.h"
#include "patcher/screen.h"
#include "platform/files.h"

namespace patcher {

namespace {

struct Definition {
  std::int64_t Offset;
  std::string Path;
  std::string DiscFile;  // on a disc: the file that the offset counts from, or empty
};

// On a disc an offset may name the file it counts from: "DATA/TEXT.BIN:1A0h". The file's part
// and the number's; no file where the text has no colon after a first character.
struct OffsetText {
  std::string_view File;
  std::string_view Number;
};
OffsetText SplitOffsetText(std::string_view text, bool disc) {
  const std::size_t colon = disc ? text.rfind(':') : std::string_view::npos;
  if (colon == std::string_view::npos || colon == 0) return {{}, text};
  return {text.substr(0, colon), text.substr(colon + 1)};
}

// Where a line came from, for the explanation of a refused one.
struct LinePlace {
  const platform::TextFileReader& File;
  std::string_view Line;
};

// A line with control bytes (other than tabs) is binary data, not a line someone wrote.
bool LooksLikeText(std::string_view line) {
  return std::none_of(line.begin(), line.end(), [](char c) {
    const auto code = static_cast<unsigned char>(c);
    return (code < 32 && c != '\t') || code == 127;
  });
}

// Names the file, the line number and the line on standard error, beside the message that
// standard output keeps. A line of binary data is described, not shown.
void ExplainLine(RunContext& run, const LinePlace& place, std::string_view problem) {
  const std::string where = "patch data file \"" + PrintableName(place.File.Name()) + "\", line " +
                            std::to_string(place.File.LineNumber());
  if (!LooksLikeText(place.Line)) {
    run.Out.Explain(where +
                    " holds binary data, not text: is it the patch data file? The "
                    "arguments are: patch offset target [answer].");
    return;
  }
  const std::string line = place.Line.empty() ? "an empty line" : Quoted(PrintableName(place.Line));
  run.Out.Explain(where + ": " + line + ": " + std::string(problem));
}

// A source must be a regular file: anything else may never end a read (a FIFO, /dev/urandom) or
// has no place beside it for backups. A directory is not found, as before; other kinds are
// explained on standard error.
Ending RequireSourceFile(RunContext& run, const LinePlace& place, const std::string& path) {
  const platform::FileType type = platform::TypeOf(path);
  if (type == platform::FileType::Regular) return {};
  if (type != platform::FileType::Missing && type != platform::FileType::Directory) {
    ExplainWrongType(run.Out, path, type, "a source", "a regular file");
  }
  ExplainLine(run, place,
              type == platform::FileType::Directory
                  ? "the source is a folder, not a file"
                  : "no source file of that name (relative paths start at the current folder, " +
                        CurrentFolderName() + ")");
  return Failed{Outcome::kSourceFileNotFound, {path}};
}

// Parses one line; every problem ends the run, in the order: form, offset, a name that file names
// can hold, existing file.
Step<Definition> ParseDefinition(RunContext& run, const platform::TextFileReader& file,
                                 std::string_view rawLine) {
  const LinePlace place{file, rawLine};
  const std::string_view line = TrimBlanks(rawLine);
  std::size_t separator = 0;
  while (separator < line.size() && !IsBlank(line[separator])) ++separator;
  if (separator == line.size()) {
    ExplainLine(run, place,
                "each line is an offset, a blank and a source file's path, and no line is empty");
    return Failed{Outcome::kWrongDefinition, {std::string(line)}};
  }
  const OffsetText offsetParts = SplitOffsetText(line.substr(0, separator), run.Options.Disc);
  const std::string_view offsetText = offsetParts.Number;
  if (!TryParseInteger(offsetText)) {
    ExplainLine(run, place,
                run.Options.Disc
                    ? "the line does not begin with an offset (decimal, or hexadecimal: 1A0h, "
                      "$1A0, 0x1A0), or a file on the disc and one (DATA/TEXT.BIN:1A0h)"
                    : "the line does not begin with an offset (decimal, or hexadecimal: 1A0h, "
                      "$1A0, 0x1A0)");
  }
  const Step<std::int64_t> offset = ParseInteger(offsetText);
  if (offset.Ended()) return offset.End();
  std::string path(TrimBlanks(line.substr(separator + 1)));
  // A name cut at a NUL (or reinterpreted) would reach another file than the line names.
  if (!platform::IsUsableFileName(path)) {
    ExplainUnusableName(run.Out, path);
    ExplainLine(run, place, "the path cannot name a file");
    return Failed{Outcome::kWrongDefinition, {std::string(line)}};
  }
  if (Ending ending = RequireSourceFile(run, place, path)) return ending;
  return Definition{*offset, std::move(path), std::string(offsetParts.File)};
}

Ending AddFirstPatchSource(RunContext& run, const LinePlace& place,
                           std::vector<SourceEntry>& sources, Definition definition) {
  SourceEntry entry;
  entry.Offset = definition.Offset;
  entry.DiscFile = std::move(definition.DiscFile);
  entry.ShortName = ComparablePath(definition.Path);
  entry.Id = FileIdOf(definition.Path);
  entry.Name = std::move(definition.Path);
  for (std::size_t i = 0; i < sources.size(); ++i) {
    if (SameFileKey(sources[i].ShortName, sources[i].Id, entry.ShortName, entry.Id)) {
      ExplainLine(run, place,
                  "line " + std::to_string(i + 1) + " (\"" + PrintableName(sources[i].Name) +
                      "\") names the same file");
      return Failed{Outcome::kDuplicatedFileName, {entry.Name}};
    }
  }
  sources.push_back(std::move(entry));
  return {};
}

Ending AddSecondPatchName(RunContext& run, const LinePlace& place,
                          std::vector<SourceEntry>& sources, std::size_t index,
                          Definition definition) {
  if (index >= sources.size()) {
    ExplainLine(run, place,
                "the first patch data file has only " + std::to_string(sources.size()) +
                    " lines; both must list the same offsets in the same order");
    return Failed{Outcome::kPatchesAreDifferent};
  }
  if (sources[index].Offset != definition.Offset ||
      sources[index].DiscFile != definition.DiscFile) {
    ExplainLine(run, place,
                "its offset differs from line " + std::to_string(index + 1) +
                    " of the first patch data file; both must list the same offsets in the "
                    "same order");
    return Failed{Outcome::kPatchesAreDifferent};
  }
  SourceEntry& entry = sources[index];
  entry.ShortName2 = ComparablePath(definition.Path);
  entry.Id2 = FileIdOf(definition.Path);
  entry.Name2 = std::move(definition.Path);
  return {};
}

}  // namespace

Ending ReadDefinitions(RunContext& run, platform::TextFileReader& patchDataFile,
                       std::vector<SourceEntry>& sources, bool second) {
  if (!second) sources.clear();
  std::size_t count = 0;
  while (!patchDataFile.AtEnd()) {
    const std::string line = patchDataFile.ReadLine();
    const LinePlace place{patchDataFile, line};
    Step<Definition> definition = ParseDefinition(run, patchDataFile, line);
    if (definition.Ended()) return definition.End();
    Ending added = second ? AddSecondPatchName(run, place, sources, count, std::move(*definition))
                          : AddFirstPatchSource(run, place, sources, std::move(*definition));
    if (added) return added;
    ++count;
  }
  const std::string name = "patch data file \"" + PrintableName(patchDataFile.Name()) + "\"";
  if (second) {
    if (count != sources.size()) {
      run.Out.Explain(name + " has " + std::to_string(count) +
                      " lines, the first patch data file " + std::to_string(sources.size()) +
                      "; both must list the same offsets");
      return Failed{Outcome::kPatchesAreDifferent};
    }
    return {};
  }
  if (sources.empty()) {
    run.Out.Explain(name + " is empty: it must list one \"offset source-file\" line per source");
    return Failed{Outcome::kNoSourceFiles};
  }
  return {};
}

Step<std::int64_t> ParseInteger(std::string_view text) {
  if (auto value = TryParseInteger(text)) return *value;
  return Failed{Outcome::kWrongInteger, {std::string(text)}};
}

}  // namespace patcher
