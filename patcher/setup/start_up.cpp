// The beginning of every run: the arguments, the banner and header lines, the patch data files
// in one of three modes, and the base offset. Ends after the "Target: " line.
#include "patcher/setup/start_up.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "patcher/files/open.h"
#include "patcher/files/patch_plan.h"
#include "patcher/setup/patch_data.h"
#include "platform/files.h"
#include "platform/path.h"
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
Ending LoadPatchFile(RunContext& run, const Tell<StartUpEvent>& tell,
                     std::vector<SourceEntry>& sources, const std::string& name, bool second,
                     Outcome openFailure) {
  auto file = OpenPatchFile(name);
  if (!file) {
    tell(UnopenedFile{name, file.Error(), kPatchDataRole});
    return Failed{openFailure};
  }
  if (Ending ending = ReadDefinitions(run, **file, sources, second)) return ending;
  // A read that failed midway is an unexpected failure of the run.
  if (const std::error_code error = (*file)->Error()) return UnexpectedFailure{error.message()};
  return {};
}

bool IsForcedForm(const std::string& patchArg) {
  return !patchArg.empty() && patchArg.front() == '*' && patchArg.back() == '*';
}

// "*name*": the sources are written without backups; no header line for the patch.
Ending LoadForcedPatch(RunContext& run, const Tell<StartUpEvent>& tell,
                       std::vector<SourceEntry>& sources) {
  return LoadPatchFile(run, tell, sources, run.Options.PatchArg, false,
                       Outcome::kCannotOpenPatchDataFile);
}

// One of two alternative patches for the same places.
Ending LoadOneOfTwoPatches(RunContext& run, const Tell<StartUpEvent>& tell,
                           std::vector<SourceEntry>& sources, const std::string& name,
                           bool second) {
  tell(start::HeaderLine{second ? "Patch 2: " : "Patch 1: ", name});
  if (!PatchFileExists(name)) return Failed{Outcome::kNamedPatchDataFileNotFound, {name}};
  return LoadPatchFile(
      run, tell, sources, name, second,
      second ? Outcome::kCannotOpenPatch2DataFile : Outcome::kCannotOpenPatch1DataFile);
}

// "first*second": two alternative patches for the same places.
Ending LoadTwoPatches(RunContext& run, const Tell<StartUpEvent>& tell,
                      std::vector<SourceEntry>& sources) {
  if (Ending ending = LoadOneOfTwoPatches(run, tell, sources, run.Options.PatchArg, false)) {
    return ending;
  }
  return LoadOneOfTwoPatches(run, tell, sources, run.Options.SecondPatchFile, true);
}

// The message of a missing plain patch data file has no name: standard error gives it.
void ExplainMissingPatchFile(RunContext& run, const std::string& name) {
  const bool folder = platform::TypeOf(name) == platform::FileType::Directory;
  run.Out.Explain(
      "patch data file \"" + PrintableName(name) + "\" " +
      (folder ? "is a folder, not a file" : "not found (in " + CurrentFolderName() + ")"));
}

Ending LoadPlainPatch(RunContext& run, const Tell<StartUpEvent>& tell,
                      std::vector<SourceEntry>& sources) {
  const std::string& name = run.Options.PatchArg;
  tell(start::HeaderLine{"Patch:  ", name});
  if (!PatchFileExists(name)) {
    ExplainMissingPatchFile(run, name);
    return Failed{Outcome::kPatchDataFileNotFound};
  }
  return LoadPatchFile(run, tell, sources, name, false, Outcome::kCannotOpenPatchDataFile);
}

Ending LoadPatches(RunContext& run, const Tell<StartUpEvent>& tell,
                   std::vector<SourceEntry>& sources) {
  if (run.Options.ForcedMode) return LoadForcedPatch(run, tell, sources);
  if (run.Options.TwoPatchForm) return LoadTwoPatches(run, tell, sources);
  return LoadPlainPatch(run, tell, sources);
}

// The option that an argument names: "--name" exactly, or "--name=VALUE" for an option with
// values; the value after '=' goes to `inline_`.
const LongOption* LongOptionOf(std::string_view argument, std::optional<std::string>& inline_) {
  for (const LongOption& option : kLongOptions) {
    if (argument == option.Name) return &option;
    if (option.Count > 0 && argument.starts_with(option.Name) &&
        argument.size() > option.Name.size() && argument[option.Name.size()] == '=') {
      inline_ = std::string(argument.substr(option.Name.size() + 1));
      return &option;
    }
  }
  return nullptr;
}

// A long option's values: the one after '=', then as many of the arguments after `at` as it
// takes, whatever they are (a description may begin with two dashes); `at` ends on the last.
std::vector<std::string> TakeValues(const LongOption& option, std::optional<std::string> inline_,
                                    const std::vector<std::string>& arguments, std::size_t& at) {
  std::vector<std::string> values;
  if (inline_) values.push_back(std::move(*inline_));
  while (values.size() < option.Count && at + 1 < arguments.size()) {
    values.push_back(arguments[++at]);
  }
  return values;
}

}  // namespace

std::vector<std::string> TakeLongOptions(const std::vector<std::string>& arguments,
                                         RunOptions& options) {
  std::vector<std::string> positional;
  for (std::size_t at = 0; at < arguments.size(); ++at) {
    std::optional<std::string> inline_;
    const LongOption* option = LongOptionOf(arguments[at], inline_);
    if (!option) {
      positional.push_back(arguments[at]);
      continue;
    }
    if (option->Flag) {
      options.*(option->Flag) = true;
      continue;
    }
    std::vector<std::string> values = TakeValues(*option, std::move(inline_), arguments, at);
    if (values.size() < option->Count) options.IncompleteOption = std::string(option->Name);
    options.*(option->Values) = std::move(values);
  }
  return positional;
}

std::vector<std::string> PositionalArguments(const std::vector<std::string>& arguments) {
  RunOptions ignored;
  return TakeLongOptions(arguments, ignored);
}

RunOptions ReadRunOptions(const std::vector<std::string>& given) {
  RunOptions options;
  const std::vector<std::string> arguments = TakeLongOptions(given, options);
  const std::string& patchArg = arguments[0];
  options.OffsetArg = arguments[1];
  options.TargetArg = arguments[2];
  options.BatchRequest = arguments.size() > 3 ? arguments[3] : std::string();
  const std::size_t asterisk = patchArg.find('*');
  if (IsForcedForm(patchArg)) {
    // "*name*": the sources are written without backups.
    options.PatchArg = patchArg.size() > 1 ? patchArg.substr(1, patchArg.size() - 2) : "";
    options.ForcedMode = true;
  } else if (asterisk != std::string::npos) {
    // "first*second": two alternative patches for the same places.
    options.PatchArg = patchArg.substr(0, asterisk);
    options.SecondPatchFile = patchArg.substr(asterisk + 1);
    options.TwoPatchForm = true;
  } else {
    options.PatchArg = patchArg;
  }
  return options;
}

Step<PatchPlan> StartUp(RunContext& run, const Tell<StartUpEvent>& tell) {
  tell(start::Banner{});
  if (run.Batch()) tell(start::BatchLine{run.Options.BatchRequest});
  PatchPlan plan;
  if (Ending ending = LoadPatches(run, tell, plan.Sources)) return ending;
  tell(start::HeaderLine{"Offset: ", run.Options.OffsetArg});
  // On a disc an offset argument that is no number names a file on it, found once it is open.
  if (run.Options.Disc && !TryParseInteger(run.Options.OffsetArg)) {
    plan.BaseFile = std::string(TrimBlanks(run.Options.OffsetArg));
    tell(start::HeaderLine{"Target: ", run.Options.TargetArg});
    return plan;
  }
  Step<std::int64_t> baseOffset = ParseInteger(run.Options.OffsetArg);
  if (baseOffset.Ended()) return baseOffset.End();
  plan.BaseOffset = *baseOffset;
  tell(start::HeaderLine{"Target: ", run.Options.TargetArg});
  return plan;
}

void StartUpTranscript::operator()(const StartUpEvent& event) const {
  std::visit(Cases{
                 [&](const start::Banner&) { Banner(*out_); },
                 [&](const start::BatchLine& e) { BatchLine(*out_, e.Request); },
                 [&](const start::HeaderLine& e) { HeaderLine(*out_, e.Label, e.Value); },
                 [&](const UnopenedFile& e) { Say(*out_, e); },
             },
             event);
}

namespace {

// Ends the run when another run holds the file; explains a file that cannot be locked, which the
// run then goes on without.
Ending LockOrFail(RunContext& run, const std::string& name, Outcome failure) {
  const RunLocks::Attempt attempt = run.Locks.Lock(name);
  if (attempt.Outcome == LockOutcome::InUse) {
    run.Out.Explain(Quoted(name) + " is in use by another run; nothing was changed.");
    return Failed{failure, {name}};
  }
  const bool missing = attempt.Error == std::errc::no_such_file_or_directory;
  if (attempt.Outcome == LockOutcome::NotLockable && !missing) {
    run.Out.Explain(Quoted(name) +
                    " cannot be locked against other runs: " + attempt.Error.message());
  }
  return {};
}

}  // namespace

Ending LockSources(RunContext& run, const PatchPlan& plan) {
  for (const SourceEntry& entry : plan.Sources) {
    for (const std::string* name : {&entry.Name, &entry.Name2}) {
      if (name->empty()) continue;
      if (Ending ending = LockOrFail(run, *name, Outcome::kCannotOpenSource)) return ending;
    }
  }
  return {};
}

void LockSourcesAhead(RunContext& run, const PatchPlan& plan) {
  for (const SourceEntry& entry : plan.Sources) {
    // A source whose bytes are there already has no pending file: its present file stays locked.
    static_cast<void>(run.Locks.LockAhead(PendingName(entry.Name), entry.Name));
  }
}

Ending LockReplacedSources(RunContext& run, const PatchPlan& plan) {
  Ending ending = LockSources(run, plan);
  run.Locks.ReleaseReplaced();
  return ending;
}

Ending LockTargetFile(RunContext& run, const std::string& name) {
  return LockOrFail(run, name, Outcome::kCannotOpenTargetFile);
}

}  // namespace patcher
