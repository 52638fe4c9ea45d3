// Whole patcher runs, driven by the input: the arguments, the patch data files' text, the files in
// the scratch folder (target, sources, backups) and the answers typed at the prompt. A run may
// end in any way; afterwards its effect on the files must be one the run announced:
//
// - no file changes, appears or vanishes unless a line said so: the target only after a
//   "Write:" or "Load:" line, a source only after a "Save:" line or a copy to the source files,
//   a backup only after "New backup name:", a "Backup:" line, a copy heading or a "Deleting:" line;
// - the target is never deleted or resized, a source or a patch data file never written as a
//   backup and never deleted;
// - a completed commit leaves the target patched exactly, and every backup holding the target's
//   old bytes at its source's place; a completed restore leaves the backups' bytes in the target;
// - the run leaves no descriptor open, and its exit code is 1 exactly when it ends with
//   "Patching done".
//
// A process target is a fake process with a small memory block; its bytes take the target
// file's part in these rules.

#include <dirent.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <time.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "patcher/run.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/fuzz_scratch.h"
#include "tests/unit/fake_process_memory.h"
#include "tests/unit/recording_console.h"

// The pause before a rescan takes no time here.
extern "C" int nanosleep(const struct timespec*, struct timespec*) {
  return 0;
}

namespace {

using fuzzing::Require;
using Files = std::map<std::string, std::string>;  // relative name -> bytes

constexpr std::uint32_t kPid = 4242;
constexpr std::uint64_t kMemoryBase = 0;
constexpr std::size_t kTargetSize = 16;

const fuzzing::ScratchFolder& Folder() {
  static const fuzzing::ScratchFolder folder;
  return folder;
}

// ------------------------------------------------------------------------------------------
// The scenario: what the input asks for.

// Pools to pick from; the usual picks stand more than once, so that most runs get far.
const std::vector<std::string> kSourceNames = {"a.bin", "b.bin", "c.bin", "defs"};
const std::vector<std::string> kLineNames = {"a.bin",       "b.bin",
                                             "c.bin",       "a.bin",
                                             "b.bin",       "c.bin",
                                             "defs",        "a.bin.0",
                                             "b.bin.1",     "./a.bin",
                                             "game.bin",    "defs.txt",
                                             "defs.0",      std::string("a.bin\0x", 7),
                                             "sub/../b.bin"};
const std::vector<std::string> kPatchNames = {"defs.txt", "defs.txt", "defs.txt",
                                              "defs.0",   "defs.3",   "a.bin.0"};
const std::vector<std::string> kSecondPatchNames = {"alt.txt", "alt.txt", "b.bin.1"};
const std::vector<std::string> kTargets = {"./game.bin", "./game.bin", "./game.bin",
                                           "./game.bin", "./a.bin.0",  "./b.bin.1",
                                           "./defs.0",   "game.exe",   "4242"};
const std::vector<std::string> kOffsets = {"0", "0", "0", "1", "4", "8", "$C", "-1", "10h"};
const std::vector<std::string> kCommands = {"",    "",    "*",  "0",  "1",   "-1",
                                            "-2",  "-0",  "+0", "+1", "+01", "+10",
                                            "+-0", "+0-", "--", "2",  "n",   "y"};
const std::vector<std::string> kBackups = {"a.bin.0", "b.bin.0", "c.bin.0", "defs.0", "a.bin.1",
                                           "b.bin.1", "c.bin.1", "a.bin.2", "defs.3"};

template <typename T>
const T& Pick(FuzzedDataProvider& input, const std::vector<T>& pool) {
  return pool[input.ConsumeIntegralInRange<std::size_t>(0, pool.size() - 1)];
}

// A pick from the pool, or now and then any text.
std::string PickOrAny(FuzzedDataProvider& input, const std::vector<std::string>& pool) {
  if (input.ConsumeIntegralInRange(0, 15) == 0) return input.ConsumeRandomLengthString(12);
  return Pick(input, pool);
}

std::string PatchText(FuzzedDataProvider& input) {
  if (input.ConsumeIntegralInRange(0, 7) == 0) return input.ConsumeRandomLengthString(64);
  std::string text;
  const int lines = input.ConsumeIntegralInRange(1, 4);
  for (int line = 0; line < lines; ++line) {
    text += PickOrAny(input, kOffsets);
    text += input.ConsumeBool() ? " " : "\t";
    text += PickOrAny(input, kLineNames);
    text += "\n";
  }
  return text;
}

struct Scenario {
  Files Written;  // the folder's files before the run
  std::vector<std::string> Arguments;
  std::vector<std::string> Answers;
  std::vector<std::string> PatchFiles;  // names of the patch data files, as given
  bool ProcessTarget = false;
  std::string MemoryBytes;
};

Scenario MakeScenario(FuzzedDataProvider& input) {
  Scenario s;
  for (const std::string& name : kSourceNames) {
    s.Written[name] = input.ConsumeRandomLengthString(6);
  }
  const int backups = input.ConsumeIntegralInRange(0, 4);
  for (int i = 0; i < backups; ++i)
    s.Written[Pick(input, kBackups)] = input.ConsumeRandomLengthString(8);

  std::string target = PickOrAny(input, kTargets);
  std::string targetBytes = input.ConsumeBytesAsString(kTargetSize);
  targetBytes.resize(kTargetSize, '.');
  s.ProcessTarget = target.find('/') == std::string::npos;
  s.MemoryBytes = targetBytes;
  s.Written["game.bin"] = targetBytes;
  if (!s.ProcessTarget && target.starts_with("./") && target.size() > 2) {
    s.Written[target.substr(2)] = targetBytes;
  }

  const int form = input.ConsumeIntegralInRange(0, 5);
  const std::string first = Pick(input, kPatchNames);
  s.Written[first] = PatchText(input);
  s.PatchFiles = {first};
  std::string patchArg = first;
  if (form == 3) patchArg = "*" + first + "*";
  if (form >= 4) {
    const std::string second = Pick(input, kSecondPatchNames);
    s.Written[second] = PatchText(input);
    s.PatchFiles.push_back(second);
    patchArg = first + "*" + second;
  }
  const std::string offset = PickOrAny(input, kOffsets);
  const std::string batch = input.ConsumeBool() ? PickOrAny(input, kCommands) : "";
  s.Arguments = {patchArg, offset, target};
  if (!batch.empty()) s.Arguments.push_back(batch);
  const int answers = input.ConsumeIntegralInRange(0, 4);
  for (int i = 0; i < answers; ++i) s.Answers.push_back(PickOrAny(input, kCommands));
  return s;
}

// ------------------------------------------------------------------------------------------
// The folder and the process before and after.

Files ReadFolder() {
  Files files;
  const auto& root = Folder().Path();
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream stream(entry.path(), std::ios::binary);
    files[entry.path().lexically_relative(root).string()] =
        std::string(std::istreambuf_iterator<char>(stream), {});
  }
  return files;
}

int OpenDescriptors() {
  int count = 0;
  if (DIR* fds = opendir("/proc/self/fd")) {
    while (readdir(fds) != nullptr) ++count;
    closedir(fds);
  }
  return count;
}

// A view of the one fake process's memory, so that its bytes outlive the run.
class ProcessView : public platform::ProcessMemory {
 public:
  explicit ProcessView(testing_support::FakeProcessMemory& memory) : memory_(memory) {}
  platform::Transfer Read(std::uint64_t a, void* b, std::uint64_t c) override {
    return memory_.Read(a, b, c);
  }
  platform::Transfer Write(std::uint64_t a, const void* b, std::uint64_t c) override {
    return memory_.Write(a, b, c);
  }
  std::unique_ptr<platform::MemoryMap> Map() override { return memory_.Map(); }

 private:
  testing_support::FakeProcessMemory& memory_;
};

patcher::ProcessServices FakeProcesses(testing_support::FakeProcessMemory& memory) {
  patcher::ProcessServices services;
  services.ListProcesses = [] {
    return platform::ProcessList(
        std::vector<platform::ProcessEntry>{{1, "init"}, {kPid, "game.exe"}});
  };
  services.CurrentProcessId = [] { return std::uint32_t{1}; };
  services.OpenProcess = [&memory](std::uint32_t id, std::uint32_t) -> platform::OpenedProcess {
    if (id != kPid) return std::make_error_code(std::errc::no_such_process);
    return std::unique_ptr<platform::ProcessMemory>(std::make_unique<ProcessView>(memory));
  };
  return services;
}

// ------------------------------------------------------------------------------------------
// What the transcript announced.

struct Entry {
  std::string Name, Name2;
  std::int64_t Size = 0;
  std::int64_t Address = 0;
};

struct Announced {
  std::vector<Entry> Entries;          // of the last check pass
  std::string TargetName;              // relative, "" for a process or none
  bool TargetWritten = false;          // "Write:" or "Load:"
  std::set<std::string> Backups;       // may be written as backups
  std::set<std::string> SourceWrites;  // sources that may be written
  std::set<std::string> Deleted;       // may be deleted
  std::optional<int> CommitBackup;     // "New backup name: N"
  std::optional<int> Restored;         // "Restoring from backup: N"
  bool ForcedCommitLines = false;      // a commit without a backup line
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  std::istringstream stream(text);
  while (std::getline(stream, line)) lines.push_back(line);
  return lines;
}

// The text between `head` and the last `tail` of the line; nullopt when the line is not so.
std::optional<std::string> Between(std::string_view line, std::string_view head,
                                   std::string_view tail) {
  if (!line.starts_with(head)) return std::nullopt;
  const std::size_t end = line.rfind(tail);
  if (end == std::string_view::npos || end < head.size()) return std::nullopt;
  return std::string(line.substr(head.size(), end - head.size()));
}

std::string Suffix(int number) {
  return number < 0 ? "" : "." + std::to_string(number);
}

// A name as the run used it, as a name relative to the scratch folder.
std::string InFolder(const std::string& name) {
  std::filesystem::path path(name);
  if (path.is_absolute()) path = path.lexically_relative(Folder().Path());
  return path.lexically_normal().string();
}

Entry ParseCheck(const std::string& inside, const std::string& line) {
  Entry entry;
  const std::size_t slash = inside.find("\"/\"");
  entry.Name = slash == std::string::npos ? inside : inside.substr(0, slash);
  entry.Name2 = slash == std::string::npos ? "" : inside.substr(slash + 3);
  const std::size_t size = line.rfind("(size: ");
  const std::size_t to = line.find(") to ", size);
  entry.Size = std::stoll(line.substr(size + 7, to - size - 7));
  entry.Address = std::stoll(line.substr(to + 5));
  return entry;
}

// "Copy backup X to Y...", "Copy source files to backup Y...", "Copy backup X to source files...".
std::optional<int> CopyDestination(const std::string& line) {
  if (line.starts_with("Copy source files to backup ")) return line[28] - '0';
  if (line.starts_with("Copy backup ") && line.ends_with(" to source files...")) return -1;
  if (line.starts_with("Copy backup ") && line.size() == 21) return line[17] - '0';
  return std::nullopt;
}

Announced ReadTranscript(const std::string& text) {
  Announced a;
  bool newPass = true;
  for (const std::string& line : Lines(text)) {
    if (auto inside = Between(line, "   Check: \"", "\" (size: ")) {
      if (newPass) a.Entries.clear();
      newPass = false;
      a.Entries.push_back(ParseCheck(*inside, line));
      continue;
    }
    newPass = true;
    if (auto file = Between(line, "FILE: ", "")) a.TargetName = InFolder(line.substr(6));
    if (line.starts_with("   Write: ") || line.starts_with("   Load: ")) a.TargetWritten = true;
    if (line.starts_with("   Write: ")) a.ForcedCommitLines = true;
    if (auto name = Between(line, "   Backup: \"", "\" from ")) a.Backups.insert(InFolder(*name));
    if (auto name = Between(line, "   Save: ", "\" - ")) {
      a.SourceWrites.insert(InFolder(name->substr(name->find('"') + 1)));
    }
    if (auto name = Between(line, "   Deleting: \"", "\" - ")) a.Deleted.insert(InFolder(*name));
    if (line.starts_with("New backup name: ")) {
      a.CommitBackup = std::stoi(line.substr(17));
      for (const Entry& e : a.Entries) a.Backups.insert(InFolder(e.Name + Suffix(*a.CommitBackup)));
    }
    if (line.starts_with("Restoring from backup: ")) a.Restored = std::stoi(line.substr(23));
    if (auto to = CopyDestination(line)) {
      for (const Entry& e : a.Entries) {
        (*to < 0 ? a.SourceWrites : a.Backups).insert(InFolder(e.Name + Suffix(*to)));
      }
    }
  }
  return a;
}

// ------------------------------------------------------------------------------------------
// The rules.

std::string Describe(const std::string& name, const std::string& text) {
  return "file: " + name + "\ntranscript:\n" + text;
}

void CheckFiles(const Files& before, const Files& after, const Announced& a, const Scenario& s,
                const std::string& text) {
  std::set<std::string> sources;
  for (const Entry& e : a.Entries) {
    sources.insert(InFolder(e.Name));
    if (!e.Name2.empty()) sources.insert(InFolder(e.Name2));
  }
  std::set<std::string> patchFiles;
  for (const std::string& name : s.PatchFiles) patchFiles.insert(InFolder(name));

  std::set<std::string> names;
  for (const auto& [name, bytes] : before) names.insert(name);
  for (const auto& [name, bytes] : after) names.insert(name);
  for (const std::string& name : names) {
    const auto was = before.find(name);
    const auto is = after.find(name);
    const bool existed = was != before.end();
    const bool exists = is != after.end();
    if (existed && exists && was->second == is->second) continue;
    const std::string detail = Describe(name, text);
    if (name == a.TargetName) {
      Require(exists, "the target was deleted", detail);
      Require(is->second.size() == was->second.size(), "the target was resized", detail);
      Require(a.TargetWritten, "the target changed without a Write or Load line", detail);
      continue;
    }
    const bool source = sources.contains(name) || patchFiles.contains(name);
    if (source) {
      Require(exists, "a source or patch data file was deleted", detail);
      Require(!patchFiles.contains(name) || sources.contains(name), "a patch data file was written",
              detail);
      Require(a.SourceWrites.contains(name),
              "a source was written without a Save line or a copy to the sources", detail);
      continue;
    }
    if (!exists) {
      Require(a.Deleted.contains(name), "a file vanished without a Deleting line", detail);
      continue;
    }
    Require(a.Backups.contains(name) || a.SourceWrites.contains(name),
            "a file was written or created without a line that announced it", detail);
  }
}

std::string TargetBytes(const Files& files, const Announced& a, const Scenario& s,
                        testing_support::FakeProcessMemory* memory) {
  if (s.ProcessTarget) return memory ? std::string(memory->Bytes(kMemoryBase)) : s.MemoryBytes;
  const auto found = files.find(a.TargetName);
  return found == files.end() ? "" : found->second;
}

std::string Slice(const std::string& bytes, const Entry& e) {
  if (e.Address < 0 || static_cast<std::size_t>(e.Address + e.Size) > bytes.size()) return "";
  return bytes.substr(static_cast<std::size_t>(e.Address), static_cast<std::size_t>(e.Size));
}

// The target as a commit should leave it, writing each entry's source (or second source). A
// commit writes no source, so the sources are as the run leaves them (an earlier copy to the
// sources may have changed them).
std::string Patched(std::string target, const Files& after, const Announced& a, bool second) {
  for (const Entry& e : a.Entries) {
    if (e.Size == 0) continue;
    const auto source = after.find(InFolder(second ? e.Name2 : e.Name));
    if (source == after.end() || static_cast<std::int64_t>(source->second.size()) < e.Size ||
        static_cast<std::size_t>(e.Address + e.Size) > target.size()) {
      return "";
    }
    target.replace(static_cast<std::size_t>(e.Address), static_cast<std::size_t>(e.Size),
                   source->second.substr(0, static_cast<std::size_t>(e.Size)));
  }
  return target;
}

void CheckCommit(const Files& after, const Announced& a, const std::string& oldTarget,
                 const std::string& newTarget, const std::string& text) {
  const bool twoPatch = !a.Entries.empty() && !a.Entries.front().Name2.empty();
  const bool patched = newTarget == Patched(oldTarget, after, a, false) ||
                       (twoPatch && newTarget == Patched(oldTarget, after, a, true));
  Require(patched, "a completed commit left the target other than patched", text);
  if (!a.CommitBackup) return;  // forced: no backups
  for (const Entry& e : a.Entries) {
    const std::string backup = InFolder(e.Name + Suffix(*a.CommitBackup));
    const auto found = after.find(backup);
    Require(found != after.end(), "a completed commit without a backup", Describe(backup, text));
    Require(found->second == Slice(oldTarget, e),
            "a backup of a completed commit does not hold the target's old bytes",
            Describe(backup, text));
  }
}

// A restore writes no backup: a backup holds what it held before the run, or what an announced
// copy of this run wrote into it. (A backup that is the target itself has changed by the restore;
// its bytes from before are the ones restored.)
void CheckRestore(const Files& before, const Files& after, const Announced& a,
                  const std::string& oldTarget, const std::string& newTarget,
                  const std::string& text) {
  std::string expected = oldTarget;
  for (const Entry& e : a.Entries) {
    const std::string name = InFolder(e.Name + Suffix(*a.Restored));
    const Files& files = a.Backups.contains(name) && name != a.TargetName ? after : before;
    const auto backup = files.find(name);
    Require(backup != files.end(), "a completed restore without a backup", text);
    if (backup->second.empty() || e.Size == 0) continue;
    Require(static_cast<std::size_t>(e.Address + e.Size) <= expected.size(),
            "a completed restore beyond the target's end", text);
    expected.replace(static_cast<std::size_t>(e.Address), static_cast<std::size_t>(e.Size),
                     backup->second.substr(0, static_cast<std::size_t>(e.Size)));
  }
  Require(newTarget == expected, "a completed restore left other bytes than the backups'", text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Folder().Empty();
  FuzzedDataProvider input(data, size);
  const Scenario s = MakeScenario(input);
  std::filesystem::create_directory(Folder().Path() / "sub");
  for (const auto& [name, bytes] : s.Written) Folder().Write(name, bytes);

  testing_support::FakeProcessMemory memory;
  memory.AddRegion(kMemoryBase, kTargetSize);
  memory.Put(kMemoryBase, s.MemoryBytes);

  const Files before = ReadFolder();
  const int descriptors = OpenDescriptors();
  testing_support::RecordingConsole console(s.Answers);
  const int exitCode = patcher::RunPatcher(console, s.Arguments, FakeProcesses(memory));
  const std::string& text = console.Text();
  if (std::getenv("PATCHER_RUN_FUZZ_SHOW")) {
    for (const std::string& argument : s.Arguments) std::fprintf(stderr, "[%s] ", argument.c_str());
    std::fprintf(stderr, "exit %d\n", exitCode);
    std::fwrite(text.data(), 1, text.size(), stderr);
  }
  Require(OpenDescriptors() == descriptors, "a descriptor was left open", text);

  const Files after = ReadFolder();
  const Announced a = ReadTranscript(text);
  CheckFiles(before, after, a, s, text);

  const bool patchingDone =
      text.ends_with("Patching done, press ENTER to exit...\n\n") ||
      text.ends_with("Patching done, press ENTER to exit...\n\n[auto exit]\n");
  Require(exitCode == (patchingDone ? 1 : 0), "the exit code and the final message disagree", text);
  const std::string oldTarget = TargetBytes(before, a, s, nullptr);
  const std::string newTarget = TargetBytes(after, a, s, &memory);
  Require(!s.ProcessTarget || newTarget == oldTarget || a.TargetWritten,
          "the process's memory changed without a Write or Load line", text);
  if (patchingDone) CheckCommit(after, a, oldTarget, newTarget, text);
  const bool restoreDone =
      a.Restored && (text.find("\nBackup restoring done, press ENTER") != std::string::npos ||
                     text.find("\nNothing to change, press ENTER") != std::string::npos);
  if (restoreDone) CheckRestore(before, after, a, oldTarget, newTarget, text);
  return 0;
}
