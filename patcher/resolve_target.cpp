#include "patcher/resolve_target.h"

#include <string>
#include <utility>

#include "patcher/exits.h"
#include "patcher/input_files.h"
#include "patcher/open_files.h"
#include "patcher/steps.h"
#include "patcher/text_utils.h"
#include "platform/files.h"
#include "platform/path.h"
#include "platform/process.h"

namespace patcher {

namespace {

constexpr std::uint32_t kReadAccess = platform::kProcessVmRead;
constexpr std::uint32_t kWriteAccess =
    platform::kProcessVmOperation | platform::kProcessVmRead | platform::kProcessVmWrite;

// The "ERROR: ..." line of a target that can be read but not written; the run goes on.
void WarnNotWritable(Screen& out, std::string_view what) {
  out.NewLines(1);
  out.Paint(LightMagenta, "ERROR: ");
  out.Paint(LightRed, what);
  out.Paint(LightCyan, " pathing this target is impossible!");
  out.EndLine();
}

// A file target is a regular file or a block device (a whole disk or a partition). A FIFO, a
// socket or a character device cannot be opened for reading: a read could wait for ever, or
// never end. Refused before the probes, as a target that cannot be read.
void RequireTargetKind(RunState& state, const std::string& name) {
  const platform::FileType type = platform::TypeOf(name);
  if (type == platform::FileType::Regular || type == platform::FileType::BlockDevice) return;
  ExplainWrongType(state, name, type, kTargetRole.Role, kTargetRole.Wanted);
  Fail(state, "can`t open target file: " + Quoted(name));
}

void ResolveFileTarget(RunState& state) {
  Screen& out = state.Out;
  state.TargetArg = StripFileTarget(state.TargetArg, platform::kDirectorySeparator);
  const std::string& name = state.TargetArg;
  if (!platform::FileExists(name)) Fail(state, "target file not found " + Quoted(name));

  const std::string shortName = platform::ShortPath(platform::FullPath(name));
  out.NewLines(1);
  out.Paint(White, "FILE: ");
  out.Paint(LightGreen, shortName);
  out.EndLine();

  for (const files& entry : state) {
    if (entry.ShortName == shortName) {
      Fail(state, "the target file is also a source file " + Quoted(entry.Name));
    }
  }
  if (platform::ShortPath(platform::ModuleFileName()) == shortName) {
    Fail(state, "patch target is the current Tavrolinde executable!");
  }

  RequireTargetKind(state, name);
  OpenedStream readable = OpenTargetToRead(name);
  if (!readable) {
    FailToOpen(state, name, readable.Error(), kTargetRole,
               "can`t open target file: " + Quoted(name));
  }
  // The stream for reading stays open meanwhile: it shares the file with any opener.
  OpenedStream writable = OpenTargetToWrite(name);
  state.TargetWritable = static_cast<bool>(writable);
  if (!state.TargetWritable) {
    ExplainOpenFailure(state, name, writable.Error(), kTargetRole);
    WarnNotWritable(out, "write access denied,");
  }
  std::unique_ptr<platform::FileStream> stream =
      std::move(state.TargetWritable ? *writable : *readable);

  const std::int64_t size = Must(stream->Size());
  state.OpenTarget = MakeFileTarget(std::move(stream));
  if (size < state.BaseOffset) {
    Fail(state, "target size (" + std::to_string(size) + ") is smaller than offset");
  }
}

// The id of the last listed process whose executable name or decimal id is `name`; 0 for none.
std::uint32_t FindTargetProcess(RunState& state, const std::string& name) {
  const auto processes = state.Processes.ListProcesses();
  if (!processes) Fail(state, "can`t enumerate system processes");
  std::uint32_t found = 0;
  for (const platform::ProcessEntry& process : *processes) {
    if (process.ExeName == name || std::to_string(process.Id) == name) found = process.Id;
  }
  return found;
}

// Tells the user how to name the file of the same name, which a bare name never selects.
void PrintFileHint(Screen& out, const std::string& name) {
  const std::string separator(1, platform::kDirectorySeparator);
  out.SetColor(LightCyan);
  out.NewLines(1);
  out.Put("Hint:");
  out.Indent(1);
  out.Paint(White, "There`s a file " + Quoted(name) + " here; to patch it instead,");
  out.NewLines(1);
  out.Indent(1);
  out.Put("use the path with " + Quoted(separator) + " as a target (\"");
  out.Paint(Yellow, "." + separator + name);
  out.Paint(White, "\")");
  out.EndLine();
}

// Whether the process can be opened with `access`; explains on standard error why not.
bool CanOpenProcess(RunState& state, std::uint32_t access) {
  const platform::OpenedProcess opened = state.Processes.OpenProcess(state.TargetPid, access);
  if (opened) return true;
  state.Out.Explain("the process " + std::to_string(state.TargetPid) + " cannot be opened " +
                    ((access & platform::kProcessVmWrite) != 0 ? "for writing" : "for reading") +
                    ": " + opened.Error().message());
  return false;
}

void ResolveProcessTarget(RunState& state) {
  Screen& out = state.Out;
  state.TargetArg = TrimProcessTarget(state.TargetArg);
  state.TargetPid = 0;
  const std::string& name = state.TargetArg;

  state.TargetPid = FindTargetProcess(state, name);
  if (platform::FileExists(name)) PrintFileHint(out, name);
  if (state.TargetPid == 0) Fail(state, "can`t find target process: " + Quoted(name));

  const std::string pid = std::to_string(state.TargetPid);
  out.NewLines(1);
  out.Paint(White, "PROCESS: ");
  out.Paint(LightGreen, Quoted(name) + " (" + pid + ")");
  out.EndLine();

  if (state.TargetPid == state.Processes.CurrentProcessId()) {
    Fail(state, " patch target is the current Tavrolinde process!");
  }
  if (!CanOpenProcess(state, kReadAccess)) {
    Fail(state, "can`t access the procees memory for " + Quoted(name) + " (" + pid + ")");
  }
  state.TargetWritable = CanOpenProcess(state, kWriteAccess);
  if (!state.TargetWritable) WarnNotWritable(out, "writing access denied,");

  // Not tested: the probe had the same access moments ago. Should it be gone, the target
  // routines find no process and report their failed read or write.
  platform::OpenedProcess memory = state.Processes.OpenProcess(
      state.TargetPid, state.TargetWritable ? kWriteAccess : kReadAccess);
  state.OpenTarget = MakeProcessTarget(memory ? std::move(*memory) : nullptr);
}

bool IsBlankOr(char c, char separator) {
  return c == ' ' || c == separator;
}

}  // namespace

bool NamesFileTarget(std::string_view target, char separator) {
  return target.find(separator) != std::string_view::npos;
}

std::string StripFileTarget(std::string_view target, char separator) {
  // On POSIX a leading separator is the root directory: only blanks go from the front there.
  const bool leadingSeparatorStays = separator == '/';
  while (target.size() > 1 &&
         (target.front() == ' ' || (target.front() == separator && !leadingSeparatorStays))) {
    target.remove_prefix(1);
  }
  while (target.size() > 1 && IsBlankOr(target.back(), separator)) target.remove_suffix(1);
  return std::string(target);
}

std::string TrimProcessTarget(std::string_view target) {
  auto isBlankOrControl = [](char c) { return static_cast<unsigned char>(c) <= 32; };
  while (!target.empty() && isBlankOrControl(target.front())) target.remove_prefix(1);
  while (!target.empty() && isBlankOrControl(target.back())) target.remove_suffix(1);
  return std::string(target);
}

void ResolveTarget(RunState& state) {
  state.TargetWritable = false;
  if (NamesFileTarget(state.TargetArg, platform::kDirectorySeparator)) {
    ResolveFileTarget(state);
  } else {
    ResolveProcessTarget(state);
  }
}

}  // namespace patcher
