// The beginning of every run: the arguments, the banner and header lines, the patch data files
// in one of three modes, and the base offset. Ends after the "Target: " line.

#include <memory>
#include <string>
#include <system_error>

#include "patcher/exits.h"
#include "patcher/open_files.h"
#include "patcher/steps.h"
#include "platform/files.h"
#include "platform/text_file.h"

namespace patcher {

namespace {

// Longer names are never opened: they would not fit the system's path buffers.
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
  return name.size() <= kMaxPatchFileName && platform::FileExists(name);
}

// Opens a patch data file for reading (others may read it, not write it). An empty name is
// refused rather than taken as standard input.
platform::Result<std::unique_ptr<platform::TextFileReader>> OpenPatchFile(const std::string& name) {
  if (name.empty()) return std::make_error_code(std::errc::no_such_file_or_directory);
  if (name.size() > kMaxPatchFileName) return std::make_error_code(std::errc::filename_too_long);
  return OpenPatchData(name);
}

// Opens, reads and closes one patch data file.
void LoadPatchFile(RunState& state, const std::string& name, bool second,
                   std::string_view openFailure) {
  auto file = OpenPatchFile(name);
  if (!file) FailToOpen(state, name, file.Error(), kPatchDataRole, openFailure);
  ReadDefinitions(state, **file, second);
  Must((*file)->Error());  // a read that failed midway ends the run
}

bool IsForcedForm(const std::string& patchArg) {
  return !patchArg.empty() && patchArg.front() == '*' && patchArg.back() == '*';
}

// "*name*": the sources are written without backups; no header line for the patch.
void LoadForcedPatch(RunState& state) {
  const std::string& arg = state.PatchArg;
  state.PatchArg = arg.size() > 1 ? arg.substr(1, arg.size() - 2) : std::string();
  state.ForcedMode = true;
  LoadPatchFile(state, state.PatchArg, false, "can`t open patch data file");
}

// "first*second": two alternative patches for the same places.
void LoadTwoPatches(RunState& state, std::size_t asterisk) {
  state.SecondPatchFile = state.PatchArg.substr(asterisk + 1);
  state.PatchArg.resize(asterisk);
  HeaderLine(state.Out, "Patch 1: ", state.PatchArg);
  if (!PatchFileExists(state.PatchArg)) {
    Fail(state, "patch data file not found: \"" + state.PatchArg + "\"");
  }
  LoadPatchFile(state, state.PatchArg, false, "can`t open patch 1 data file");
  HeaderLine(state.Out, "Patch 2: ", state.SecondPatchFile);
  if (!PatchFileExists(state.SecondPatchFile)) {
    Fail(state, "patch data file not found: \"" + state.SecondPatchFile + "\"");
  }
  LoadPatchFile(state, state.SecondPatchFile, true, "can`t open patch 2 data file");
}

void LoadPlainPatch(RunState& state) {
  HeaderLine(state.Out, "Patch:  ", state.PatchArg);
  if (!PatchFileExists(state.PatchArg)) Fail(state, "patch data file not found");
  LoadPatchFile(state, state.PatchArg, false, "can`t open patch data file");
}

void LoadPatches(RunState& state) {
  if (IsForcedForm(state.PatchArg)) {
    LoadForcedPatch(state);
    return;
  }
  state.ForcedMode = false;
  state.SecondPatchFile.clear();
  const std::size_t asterisk = state.PatchArg.find('*');
  if (asterisk != std::string::npos) {
    LoadTwoPatches(state, asterisk);
  } else {
    LoadPlainPatch(state);
  }
}

}  // namespace

void StartUp(RunState& state, const std::vector<std::string>& arguments) {
  AnswerInformationRequest(state, arguments);
  if (arguments.size() < 3) Fail(state, "This is an unfinished version of Tavrolinde program");
  state.PatchArg = arguments[0];
  state.OffsetArg = arguments[1];
  state.TargetArg = arguments[2];
  state.BatchRequest = arguments.size() > 3 ? arguments[3] : std::string();

  Banner(state.Out);
  if (state.Batch()) BatchLine(state.Out, state.BatchRequest);
  LoadPatches(state);
  HeaderLine(state.Out, "Offset: ", state.OffsetArg);
  state.BaseOffset = ParseInteger(state, state.OffsetArg);
  HeaderLine(state.Out, "Target: ", state.TargetArg);
}

}  // namespace patcher
