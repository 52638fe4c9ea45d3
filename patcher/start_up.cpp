// The beginning of every run: the arguments, the banner and header lines, the patch data files
// in one of three modes, and the base offset. Ends after the "Target: " line.

#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "patcher/exits.h"
#include "patcher/input_files.h"
#include "patcher/open_files.h"
#include "patcher/steps.h"
#include "platform/files.h"
#include "platform/text_encoding.h"
#include "platform/text_file.h"

namespace patcher {

namespace {

// Longer names (in characters, not in the bytes of their UTF-8) are never opened: they would not
// fit the system's path buffers.
constexpr std::size_t kMaxPatchFileName = 259;

void Banner(Screen& out) {
  out.SetColor(LightRed);
  out.NewLines(1);
  out.Indent(4);
  out.Put("Tavrolinde ");
  out.Paint(Yellow, "v1.0");
  out.Paint(White, ", ");
  out.Paint(LightGreen, "Zubrovaniel!");
  out.EndLine();
}

void BatchLine(Screen& out, const std::string& request) {
  out.Paint(White, "Batch request:");
  out.Indent(1);
  out.Paint(Yellow, request);
  out.EndLine();
}

// The white label, a tab, and the value in yellow between white double quotes.
void HeaderLine(Screen& out, std::string_view label, std::string_view value) {
  out.Paint(White, label);
  out.Indent(1);
  out.Put("\"");
  out.Paint(Yellow, value);
  out.Paint(White, "\"");
  out.EndLine();
}

bool PatchFileExists(const std::string& name) {
  return platform::NameLength(name) <= kMaxPatchFileName && platform::FileExists(name);
}

// Opens a patch data file for reading (others may read it, not write it). An empty name is
// refused rather than taken as standard input.
platform::Result<std::unique_ptr<platform::TextFileReader>> OpenPatchFile(const std::string& name) {
  if (name.empty()) return std::make_error_code(std::errc::no_such_file_or_directory);
  if (platform::NameLength(name) > kMaxPatchFileName)
    return std::make_error_code(std::errc::filename_too_long);
  return OpenPatchData(name);
}

// Opens, reads and closes one patch data file.
void LoadPatchFile(RunContext& run, std::vector<files>& sources, const std::string& name,
                   bool second, std::string_view openFailure) {
  auto file = OpenPatchFile(name);
  if (!file) FailToOpen(run, name, file.Error(), kPatchDataRole, openFailure);
  ReadDefinitions(run, **file, sources, second);
  Must((*file)->Error());  // a read that failed midway ends the run
}

bool IsForcedForm(const std::string& patchArg) {
  return !patchArg.empty() && patchArg.front() == '*' && patchArg.back() == '*';
}

// "*name*": the sources are written without backups; no header line for the patch.
void LoadForcedPatch(RunContext& run, std::vector<files>& sources) {
  RunOptions& options = run.Options;
  const std::string& arg = options.PatchArg;
  options.PatchArg = arg.size() > 1 ? arg.substr(1, arg.size() - 2) : std::string();
  options.ForcedMode = true;
  LoadPatchFile(run, sources, options.PatchArg, false, "can`t open patch data file");
}

// "first*second": two alternative patches for the same places.
void LoadTwoPatches(RunContext& run, std::vector<files>& sources, std::size_t asterisk) {
  RunOptions& options = run.Options;
  options.SecondPatchFile = options.PatchArg.substr(asterisk + 1);
  options.PatchArg.resize(asterisk);
  HeaderLine(run.Out, "Patch 1: ", options.PatchArg);
  if (!PatchFileExists(options.PatchArg)) {
    Fail(run, "patch data file not found: \"" + options.PatchArg + "\"");
  }
  LoadPatchFile(run, sources, options.PatchArg, false, "can`t open patch 1 data file");
  HeaderLine(run.Out, "Patch 2: ", options.SecondPatchFile);
  if (!PatchFileExists(options.SecondPatchFile)) {
    Fail(run, "patch data file not found: \"" + options.SecondPatchFile + "\"");
  }
  LoadPatchFile(run, sources, options.SecondPatchFile, true, "can`t open patch 2 data file");
}

// The message of a missing plain patch data file has no name: standard error gives it.
void ExplainMissingPatchFile(RunContext& run, const std::string& name) {
  const bool folder = platform::TypeOf(name) == platform::FileType::Directory;
  run.Out.Explain("patch data file \"" + PrintableName(name) + "\" " +
                  (folder ? "is a folder, not a file"
                          : "not found (in " + PrintableName(platform::FullPath(".")) + ")"));
}

void LoadPlainPatch(RunContext& run, std::vector<files>& sources) {
  const std::string& name = run.Options.PatchArg;
  HeaderLine(run.Out, "Patch:  ", name);
  if (!PatchFileExists(name)) {
    ExplainMissingPatchFile(run, name);
    Fail(run, "patch data file not found");
  }
  LoadPatchFile(run, sources, name, false, "can`t open patch data file");
}

std::vector<files> LoadPatches(RunContext& run) {
  std::vector<files> sources;
  if (IsForcedForm(run.Options.PatchArg)) {
    LoadForcedPatch(run, sources);
    return sources;
  }
  const std::size_t asterisk = run.Options.PatchArg.find('*');
  if (asterisk != std::string::npos) {
    LoadTwoPatches(run, sources, asterisk);
  } else {
    LoadPlainPatch(run, sources);
  }
  return sources;
}

RunOptions ReadArguments(const std::vector<std::string>& arguments) {
  RunOptions options;
  options.PatchArg = arguments[0];
  options.OffsetArg = arguments[1];
  options.TargetArg = arguments[2];
  options.BatchRequest = arguments.size() > 3 ? arguments[3] : std::string();
  return options;
}

}  // namespace

PatchPlan StartUp(RunContext& run, const std::vector<std::string>& arguments) {
  AnswerInformationRequest(run, arguments);
  if (arguments.size() < 3) {
    ExplainShortCommandLine(run, arguments);
    Fail(run, "This is an unfinished version of Tavrolinde program");
  }
  run.Options = ReadArguments(arguments);

  Banner(run.Out);
  if (run.Batch()) BatchLine(run.Out, run.Options.BatchRequest);
  PatchPlan plan;
  plan.Sources = LoadPatches(run);
  HeaderLine(run.Out, "Offset: ", run.Options.OffsetArg);
  plan.BaseOffset = ParseInteger(run, run.Options.OffsetArg);
  HeaderLine(run.Out, "Target: ", run.Options.TargetArg);
  return plan;
}

}  // namespace patcher
