#include "patcher/setup/target_resolution.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "disc/image_file.h"
#include "patcher/disc_target/disc_places.h"
#include "patcher/disc_target/disc_target.h"
#include "patcher/files/open.h"
#include "patcher/screen.h"
#include "patcher/setup/patch_data.h"
#include "patcher/setup/start_up.h"
#include "platform/ascii.h"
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
  out.Paint(LightCyan, kTargetNotWritable);
  out.EndLine();
}

// A file target is a regular file or a block device (a whole disk or a partition). A FIFO, a
// socket or a character device cannot be opened for reading: a read could wait for ever, or
// never end. Refused before the probes, as a target that cannot be read.
Ending RequireTargetKind(RunContext& run, const std::string& name) {
  const platform::FileType type = platform::TypeOf(name);
  if (type == platform::FileType::Regular || type == platform::FileType::BlockDevice) return {};
  ExplainWrongType(run.Out, name, type, kTargetRole.Role, kTargetRole.Wanted);
  return Failed{Outcome::kCannotOpenTargetFile, {name}};
}

// The target may be no source of either patch and not this program, by whatever name (a hard
// link, a bind mount) it is reached.
Ending RefuseTargetAsSource(const PatchPlan& plan, const std::string& shortName,
                            const std::string& name) {
  const std::optional<platform::FileId> id = FileIdOf(name);
  for (const SourceEntry& entry : plan.Sources) {
    if (SameFileKey(entry.ShortName, entry.Id, shortName, id)) {
      return Failed{Outcome::kTargetIsASource, {entry.Name}};
    }
    if (!entry.Name2.empty() && SameFileKey(entry.ShortName2, entry.Id2, shortName, id)) {
      return Failed{Outcome::kTargetIsASource, {entry.Name2}};
    }
  }
  // Where the system cannot name this program, the target is not compared with it.
  const platform::Result<std::string> program = platform::ModuleFileName();
  if (program && SameFileKey(ComparablePath(*program), FileIdOf(*program), shortName, id)) {
    return Failed{Outcome::kTargetIsThisProgram};
  }
  return {};
}

void ExplainMissingTargetFile(RunContext& run, const std::string& name) {
  const std::string quoted = Quoted(PrintableName(name));
  if (platform::TypeOf(name) == platform::FileType::Directory) {
    run.Out.Explain(quoted + " is a folder; a file target must be a file in it.");
  } else {
    run.Out.Explain(quoted + " does not exist (relative paths start at the current folder, " +
                    CurrentFolderName() + ").");
  }
}

// The "FILE: " line shows the short (8.3) path, which folders with non-ASCII names make
// unreadable: standard error gives the long one where they differ.
void ExplainLongPath(RunContext& run, const std::string& name, const std::string& shortName) {
  const platform::Result<std::string> full = platform::FullPath(name);
  if (!full) return;
  const platform::Result<std::string> longName = platform::LongPath(*full);
  if (!longName || longName->empty() || *longName == shortName) return;
  run.Out.Explain("the target file's path in full (FILE: gives its short form): " +
                  PrintableName(*longName));
}

// The "FILE: " line of a file target; returns the short path it shows.
std::string ShowFileLine(Screen& out, const std::string& name) {
  const std::string shortName = ComparablePath(name);
  out.NewLines(1);
  out.Paint(White, "FILE: ");
  out.Paint(LightGreen, shortName);
  out.EndLine();
  return shortName;
}

// The target file opened to write where it may be, else to read (`writable` says which); the
// stream for reading stays open meanwhile, since it shares the file with any opener.
Step<std::unique_ptr<platform::FileStream>> OpenTargetStream(RunContext& run,
                                                             const std::string& name,
                                                             const Tell<UnopenedFile>& tell,
                                                             bool& writable) {
  OpenedStream readable = OpenTargetToRead(name);
  if (!readable) {
    tell(UnopenedFile{name, readable.Error(), kTargetRole});
    return Failed{Outcome::kCannotOpenTargetFile, {name}};
  }
  OpenedStream opened = OpenTargetToWrite(name);
  writable = static_cast<bool>(opened);
  if (!writable) {
    tell(UnopenedFile{name, opened.Error(), kTargetRole});
    WarnNotWritable(run.Out, "write access denied,");
  }
  return std::move(writable ? *opened : *readable);
}

Step<ResolvedTarget> ResolveFileTarget(RunContext& run, const PatchPlan& plan,
                                       const Tell<UnopenedFile>& tell) {
  Screen& out = run.Out;
  ResolvedTarget target;
  target.Name = StripFileTarget(run.Options.TargetArg, platform::kDirectorySeparator);
  const std::string& name = target.Name;
  if (!platform::FileExists(name)) {
    ExplainMissingTargetFile(run, name);
    return Failed{Outcome::kTargetFileNotFound, {name}};
  }

  const std::string shortName = ShowFileLine(out, name);
  ExplainLongPath(run, name, shortName);

  if (Ending ending = RefuseTargetAsSource(plan, shortName, name)) return ending;
  if (Ending ending = RequireTargetKind(run, name)) return ending;
  if (Ending ending = LockTargetFile(run, name)) return ending;
  Step<std::unique_ptr<platform::FileStream>> opened =
      OpenTargetStream(run, name, tell, target.Writable);
  if (opened.Ended()) return opened.End();
  std::unique_ptr<platform::FileStream> stream = std::move(*opened);

  // A file that was opened and whose size cannot be read is an unexpected failure of the run.
  const platform::Result<std::int64_t> size = stream->Size();
  if (!size) return UnexpectedFailure{size.Error().message()};
  target.Bytes = MakeFileTarget(std::move(stream));
  if (*size < plan.BaseOffset) {
    return Failed{Outcome::kTargetSmallerThanOffset,
                  {std::to_string(*size)},
                  DecimalAddressHint(run.Options.OffsetArg)};
  }
  return target;
}

// The image file that a disc target names (the file itself, or the image of a .cue's data track)
// and where its data track begins; an image that is compressed, a .cue that names no data track
// or a missing image, and a name the system cannot read, are explained and refused.
struct DiscImageFile {
  std::string Name;
  std::uint64_t DataStart = 0;
};
Step<DiscImageFile> FindDiscImageFile(RunContext& run, const std::string& name) {
  const disc::Result<disc::OpenedImage> image = disc::OpenImage(name);
  if (!image) {
    run.Out.Explain(Quoted(PrintableName(name)) +
                    " cannot be patched as a disc: " + disc::Describe(image.Why()) + ".");
    return Failed{Outcome::kCannotOpenTargetFile, {name}};
  }
  return DiscImageFile{image->ImageName, image->DataStart};
}

// A file on the disc as the user reads of it: its path, first sector and size.
std::string DescribedFile(const SourceEntry::FileOnDisc& file) {
  const auto lba = static_cast<std::uint64_t>(file.Start) / disc::kDataSize;
  return Quoted(file.Path) + ", first sector " + std::to_string(lba) + " (MSF " + disc::Msf(lba) +
         "), " + std::to_string(file.Size) + " bytes";
}

// What the disc is, on standard error after the "FILE: " line: its layout and image file, and
// the files on it that the offsets name.
void ExplainDisc(RunContext& run, const disc::DiscImage& image, const DiscImageFile& file,
                 const PatchPlan& plan) {
  std::string text = "the disc: " + image.Described() + ", " + std::to_string(image.SectorCount()) +
                     " sectors in " + Quoted(PrintableName(file.Name));
  if (file.DataStart != 0) text += " from byte " + std::to_string(file.DataStart);
  text += "; offsets count its data bytes (sector x 2048 + byte)";
  std::vector<std::string> told;
  for (const SourceEntry& entry : plan.Sources) {
    if (!entry.Within || std::find(told.begin(), told.end(), entry.Within->Path) != told.end()) {
      continue;
    }
    told.push_back(entry.Within->Path);
    text += entry.DiscFile.empty() ? "; the offset argument names " : "; a line names ";
    text += DescribedFile(*entry.Within);
  }
  run.Out.Explain(text + ".");
}

// Opens the disc's image file as the file target's is opened, and the disc in it.
Step<ResolvedTarget> OpenDiscTarget(RunContext& run, ResolvedTarget target,
                                    const DiscImageFile& file, const Tell<UnopenedFile>& tell,
                                    const disc::DiscImage*& image) {
  const std::string& name = file.Name;
  Step<std::unique_ptr<platform::FileStream>> opened =
      OpenTargetStream(run, name, tell, target.Writable);
  if (opened.Ended()) return opened.End();
  disc::Result<OpenedDisc> disc =
      MakeDiscTarget(std::move(*opened), file.DataStart, target.Writable);
  if (!disc) {
    run.Out.Explain(Quoted(PrintableName(name)) +
                    " cannot be patched as a disc: " + disc::Describe(disc.Why()) + ".");
    return Failed{Outcome::kCannotOpenTargetFile, {name}};
  }
  image = disc->Image;
  target.Bytes = std::move(disc->Bytes);
  return target;
}

// A disc image (--disc): a file target whose addresses are the disc's data offsets, and whose
// offsets may name files on it.
Step<ResolvedTarget> ResolveDiscTarget(RunContext& run, PatchPlan& plan,
                                       const Tell<UnopenedFile>& tell) {
  ResolvedTarget target;
  target.Name = StripFileTarget(run.Options.TargetArg, platform::kDirectorySeparator);
  const std::string name = target.Name;
  if (!platform::FileExists(name)) {
    ExplainMissingTargetFile(run, name);
    return Failed{Outcome::kTargetFileNotFound, {name}};
  }
  const std::string shortName = ShowFileLine(run.Out, name);

  if (Ending ending = RefuseTargetAsSource(plan, shortName, name)) return ending;
  if (Ending ending = RequireTargetKind(run, name)) return ending;
  Step<DiscImageFile> file = FindDiscImageFile(run, name);
  if (file.Ended()) return file.End();
  target.ImageFile = file->Name;
  if (Ending ending = RefuseTargetAsSource(plan, ComparablePath(file->Name), file->Name)) {
    return ending;
  }
  if (Ending ending = RequireTargetKind(run, file->Name)) return ending;
  if (Ending ending = LockTargetFile(run, file->Name)) return ending;
  const disc::DiscImage* image = nullptr;
  Step<ResolvedTarget> opened = OpenDiscTarget(run, std::move(target), *file, tell, image);
  if (opened.Ended()) return opened;
  if (const std::optional<UnplacedFile> unplaced = PlaceSourcesOnDisc(*image, plan)) {
    run.Out.Explain(
        "the offset " + Quoted(unplaced->Path) +
        " is neither a number nor a file on the disc: " + disc::Describe(unplaced->Why) + ".");
    return Failed{Outcome::kWrongInteger, {unplaced->Path}};
  }
  ExplainDisc(run, *image, *file, plan);
  if (static_cast<std::int64_t>(image->DataSize()) < plan.BaseOffset) {
    return Failed{Outcome::kTargetSmallerThanOffset, {std::to_string(image->DataSize())}};
  }
  return opened;
}

// The id of the last listed process whose executable name or decimal id is `name`; 0 for none.
Step<std::uint32_t> FindTargetProcess(RunContext& run, const std::string& name) {
  const auto processes = run.Processes.ListProcesses();
  if (!processes) return Failed{Outcome::kCannotListProcesses};
  std::uint32_t found = 0;
  for (const platform::ProcessEntry& process : *processes) {
    if (process.ExeName == name || std::to_string(process.Id) == name) found = process.Id;
  }
  return found;
}

std::string WithoutExtension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  return std::string(dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot));
}

// Names that differ from `name` only in the letter case of A to Z or in an extension.
bool NearlyNamed(std::string_view exeName, std::string_view name) {
  return ascii::FoldCase(WithoutExtension(exeName)) == ascii::FoldCase(WithoutExtension(name));
}

// Why no process matched: the rule, the processes that nearly match, and the file target form.
void ExplainNoProcess(RunContext& run, const std::string& name) {
  Screen& out = run.Out;
  out.Explain("no running process has the executable name or process id " + Quoted(name) +
              "; names are compared exactly, letter case and extension included.");
  platform::ProcessList listed = run.Processes.ListProcesses();
  const std::vector<platform::ProcessEntry> processes =
      listed ? std::move(*listed) : std::vector<platform::ProcessEntry>();
  // Each name once, with the ids of its first few processes.
  constexpr std::size_t kIdsShown = 3;
  std::vector<std::pair<std::string, std::vector<std::uint32_t>>> nearNames;
  for (const platform::ProcessEntry& process : processes) {
    if (!NearlyNamed(process.ExeName, name)) continue;
    auto known = std::find_if(nearNames.begin(), nearNames.end(),
                              [&](const auto& near) { return near.first == process.ExeName; });
    if (known == nearNames.end()) known = nearNames.insert(known, {process.ExeName, {}});
    known->second.push_back(process.Id);
  }
  std::string nearly;
  for (const auto& [exeName, ids] : nearNames) {
    if (!nearly.empty()) nearly += ", ";
    nearly += Quoted(exeName) + " (";
    for (std::size_t i = 0; i < ids.size() && i < kIdsShown; ++i) {
      nearly += (i > 0 ? ", " : "") + std::to_string(ids[i]);
    }
    if (ids.size() > kIdsShown)
      nearly += " and " + std::to_string(ids.size() - kIdsShown) + " more";
    nearly += ")";
  }
  if (!nearly.empty()) {
    out.Explain("running processes whose names differ only in letter case or extension: " + nearly +
                ".");
  }
  const char separator = platform::kDirectorySeparator;
  if (separator != '/' && name.find('/') != std::string::npos) {
    out.Explain(std::string("a file target needs a \"") + separator + "\" in its path here; " +
                "a \"/\" does not make one (" + "." + separator + "game.bin, not ./game.bin).");
  }
}

// The path that the hint suggests. One that starts at the drive's root would lose its leading
// separator to the stripping of a file target, so the full path stands for it.
std::string HintPath(const std::string& name, char separator) {
  const std::string path = FileTargetPath(name, separator);
  if (!path.starts_with(separator)) return path;
  const platform::Result<std::string> full = platform::FullPath(name);
  return full ? *full : path;
}

// Tells the user how to name the file of the same name, which a bare name never selects.
void PrintFileHint(Screen& out, const std::string& name) {
  const char separator = platform::kDirectorySeparator;
  out.SetColor(LightCyan);
  out.NewLines(1);
  out.Put("Hint:");
  out.Indent(1);
  // The grave accent is established output that scripts match (see outcomes.h).
  out.Paint(White, "There`s a file " + Quoted(name) + " here; to patch it instead,");
  out.NewLines(1);
  out.Indent(1);
  out.Put("use the path with " + Quoted(std::string(1, separator)) + " as a target (\"");
  out.Paint(Yellow, HintPath(name, separator));
  out.Paint(White, "\")");
  out.EndLine();
}

// Whether the process can be opened with `access`; explains on standard error why not.
bool CanOpenProcess(RunContext& run, std::uint32_t pid, std::uint32_t access) {
  const platform::OpenedProcess opened = run.Processes.OpenProcess(pid, access);
  if (opened) return true;
  run.Out.Explain("the process " + std::to_string(pid) + " cannot be opened " +
                  ((access & platform::kProcessVmWrite) != 0 ? "for writing" : "for reading") +
                  ": " + opened.Error().message());
  return false;
}

Step<ResolvedTarget> ResolveProcessTarget(RunContext& run) {
  Screen& out = run.Out;
  ResolvedTarget target;
  target.Name = TrimProcessTarget(run.Options.TargetArg);
  const std::string& name = target.Name;

  const Step<std::uint32_t> pid = FindTargetProcess(run, name);
  if (pid.Ended()) return pid.End();
  target.Pid = *pid;
  if (platform::FileExists(name)) PrintFileHint(out, name);
  if (target.Pid == 0) {
    ExplainNoProcess(run, name);
    return Failed{Outcome::kProcessNotFound, {name}};
  }

  const std::string pidText = std::to_string(target.Pid);
  out.NewLines(1);
  out.Paint(White, "PROCESS: ");
  out.Paint(LightGreen, Quoted(name) + " (" + pidText + ")");
  out.EndLine();

  if (target.Pid == run.Processes.CurrentProcessId()) {
    return Failed{Outcome::kTargetIsThisProcess};
  }
  if (!CanOpenProcess(run, target.Pid, kReadAccess)) {
    return Failed{Outcome::kCannotAccessProcess, {name, pidText}};
  }
  target.Writable = CanOpenProcess(run, target.Pid, kWriteAccess);
  if (!target.Writable) WarnNotWritable(out, "writing access denied,");

  // Not tested: the probe had the same access moments ago. Should it be gone, the target
  // routines find no process and report their failed read or write.
  platform::OpenedProcess memory =
      run.Processes.OpenProcess(target.Pid, target.Writable ? kWriteAccess : kReadAccess);
  target.Bytes = MakeProcessTarget(memory ? std::move(*memory) : nullptr);
  return target;
}

bool IsBlankOr(char c, char separator) {
  return c == ' ' || c == separator;
}

}  // namespace

bool ProcessStillRuns(RunContext& run, std::uint32_t pid, const std::string& name) {
  const platform::ProcessList processes = run.Processes.ListProcesses();
  if (!processes) return true;
  return std::any_of(processes->begin(), processes->end(), [&](const platform::ProcessEntry& p) {
    return p.Id == pid && (p.ExeName == name || std::to_string(p.Id) == name);
  });
}

std::string FileTargetPath(std::string_view name, char separator) {
  std::string path(name);
  if (separator != '/') std::replace(path.begin(), path.end(), '/', separator);
  if (path.find(separator) != std::string::npos) return path;
  // "C:game.bin" is relative to drive C's current folder: the separator goes after the drive.
  const bool drive = path.size() >= 2 && path[1] == ':' && ascii::IsLetter(path[0]);
  const std::size_t at = drive && separator != '/' ? 2 : 0;
  return path.insert(at, std::string(".") + separator);
}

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
  return std::string(TrimBlanks(target));
}

Step<ResolvedTarget> ResolveTarget(RunContext& run, PatchPlan& plan,
                                   const Tell<UnopenedFile>& tell) {
  if (run.Options.Disc) return ResolveDiscTarget(run, plan, tell);
  if (NamesFileTarget(run.Options.TargetArg, platform::kDirectorySeparator)) {
    return ResolveFileTarget(run, plan, tell);
  }
  return ResolveProcessTarget(run);
}

}  // namespace patcher
