// The locator's searches beyond one pair of markers (mirrors, --all, --exe) and the explanations
// that it writes to standard error, over a fake emulator process.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "locator/locator_run.h"
#include "platform/console.h"
#include "recording_console.h"
#include "tests/unit/cd_image_builder.h"
#include "tests/unit/fake_process_memory.h"
#include "tests/unit/scratch_dir.h"

namespace {

using platform::MappingIdentity;
using testing_support::Bytes;
using testing_support::FakeProcessMemory;

constexpr std::uint32_t kEmulatorId = 4321;
constexpr std::uint64_t kRam = 0x200000;
constexpr std::uint64_t kEndOffset = kRam - 16;

MappingIdentity View(std::uint64_t offset = 0) {
  return {true, 0x1, 77, offset, false};
}

void PutMarkers(FakeProcessMemory& memory, std::uint64_t start) {
  memory.Put(start, "!StartOfMainRAM!");
  memory.Put(start + kEndOffset, "!!EndOfMainRAM!!");
}

// A RAM region of exactly 2 MiB at `base`, marked, and a view of `mapping` when it is given.
void AddRam(FakeProcessMemory& memory, std::uint64_t base,
            std::optional<MappingIdentity> mapping = std::nullopt) {
  memory.AddRegion(base, kRam);
  if (mapping) memory.SetMapping(base, *mapping);
  PutMarkers(memory, base);
}

struct Outcome {
  int ExitCode = 0;
  std::string Output;
  std::vector<std::string> Explanations;
};

struct FakeSystem {
  FakeProcessMemory Emulator;
  std::string EmulatorName = "pcsxr";
  std::vector<platform::ProcessEntry> Processes = {
      {100, "bash"}, {200, "pcsx-reloaded"}, {300, "epsxe"}, {kEmulatorId, "pcsxr"}};
  bool Found = true;
  std::optional<std::error_code> OpenError;
  // What the emulator does to its memory while the locator waits to look again; nothing when it
  // is paused.
  std::function<void(FakeProcessMemory&)> RunsOn;

  Outcome Run(const std::vector<std::string>& arguments) {
    Outcome outcome;
    locator::LocatorServices services;
    services.FindProcess = [this](std::string& name) -> std::uint32_t {
      const bool matches = name == EmulatorName || name == std::to_string(kEmulatorId);
      name = EmulatorName;
      return matches || Found ? kEmulatorId : 0;
    };
    services.ListProcesses = [this]() { return platform::ProcessList(Processes); };
    FakeProcessMemory* opened = nullptr;
    services.OpenProcess = [this, &opened](std::uint32_t,
                                           std::uint32_t) -> platform::OpenedProcess {
      if (OpenError) return *OpenError;
      auto memory = std::make_unique<FakeProcessMemory>(Emulator);
      opened = memory.get();
      return std::unique_ptr<platform::ProcessMemory>(std::move(memory));
    };
    services.WaitWhileWatching = [this, &opened] {
      if (RunsOn && opened) RunsOn(*opened);
    };
    services.Explain = [&outcome](std::string_view line) {
      outcome.Explanations.emplace_back(line);
    };
    services.ProcessAccessAdvice = "ask nicely";
    services.ExitCodeIsWide = true;
    testing_support::RecordingConsole console;
    outcome.ExitCode = locator::RunLocator(console, arguments, services);
    outcome.Output = console.Text();
    return outcome;
  }
};

std::string Lines(std::initializer_list<std::string_view> lines) {
  std::string text;
  for (std::string_view line : lines) text += std::string(line) + std::string(platform::kLineEnd);
  return text;
}

TEST(Mirrors, ViewsOfOneMemoryFileAreOneFindAtTheLowestView) {
  FakeSystem system;
  AddRam(system.Emulator, 0x30000000, View());
  AddRam(system.Emulator, 0x10000000, View());
  AddRam(system.Emulator, 0x20000000, View());
  const Outcome outcome = system.Run({"pcsxr"});
  EXPECT_EQ(outcome.Output, Lines({"0x10000000"}));
  EXPECT_EQ(outcome.ExitCode, 0x10000000);
  EXPECT_EQ(outcome.Explanations,
            (std::vector<std::string>{
                "the start marker found 3 times, at 0x10000000, 0x20000000 and 0x30000000: "
                "mirrors of one memory",
                "the end marker found 3 times, at 0x101FFFF0, 0x201FFFF0 and 0x301FFFF0: mirrors "
                "of one memory",
                "main RAM found at 0x10000000, in the region 0x10000000-0x101FFFFF, with 2 "
                "mirrors"}));
}

TEST(Mirrors, APrivateCopyBesideTheViewsIsADuplicate) {
  FakeSystem system;
  AddRam(system.Emulator, 0x10000000, View());
  AddRam(system.Emulator, 0x20000000, View());
  AddRam(system.Emulator, 0x18000000);  // the copy
  const Outcome outcome = system.Run({"pcsxr", "/-2"});
  EXPECT_EQ(outcome.Output, Lines({"0x0"}));
  EXPECT_EQ(outcome.ExitCode, 0);
  ASSERT_FALSE(outcome.Explanations.empty());
  EXPECT_EQ(outcome.Explanations[0],
            "the start marker found 3 times, at 0x10000000, 0x18000000 and 0x20000000: 2 "
            "memories that are not provably the same");

  const Outcome all = system.Run({"--all", "pcsxr", "/-2"});
  EXPECT_EQ(all.Output,
            Lines({"0x10000000\tcopy", "0x18000000\tcopy", "0x20000000\tmirror of 0x10000000"}));
  EXPECT_EQ(all.ExitCode, 3);
}

TEST(Mirrors, ViewsOfOtherPartsOfTheFileAreNotMirrors) {
  FakeSystem system;
  AddRam(system.Emulator, 0x10000000, View(0));
  AddRam(system.Emulator, 0x20000000, View(kRam));
  EXPECT_EQ(system.Run({"pcsxr"}).Output, Lines({"0x00000000"}));
}

TEST(ListAll, ListsOnlyStartsWithTheirEndAndCountsThem) {
  FakeSystem system;
  AddRam(system.Emulator, 0x10000000);
  system.Emulator.AddRegion(0x40000000, kRam);
  system.Emulator.Put(0x40000000, "!StartOfMainRAM!");  // no end behind it
  const Outcome outcome = system.Run({"pcsxr", "--all", "/0"});
  EXPECT_EQ(outcome.Output, Lines({"268435456\tmain RAM"}));
  EXPECT_EQ(outcome.ExitCode, 1);

  FakeSystem empty;
  empty.Emulator.AddRegion(0x10000000, kRam);
  const Outcome none = empty.Run({"--all"});
  EXPECT_EQ(none.Output, "");
  EXPECT_EQ(none.ExitCode, 0);
}

TEST(Explanations, NameThatMatchedNoProcessAndTheFallback) {
  FakeSystem system;
  AddRam(system.Emulator, 0x10000000);
  const Outcome outcome = system.Run({" pcsx "});
  EXPECT_EQ(outcome.Output, Lines({"0x10000000"}));  // the fallback process had the RAM
  ASSERT_GE(outcome.Explanations.size(), 1u);
  EXPECT_EQ(outcome.Explanations[0],
            "no process matched \"pcsx\": scanning the last listed process, pcsxr (id 4321), "
            "instead; the closest listed names: pcsxr, bash and epsxe");

  EXPECT_EQ(system.Run({}).Explanations[0],
            "no name given: scanning the last listed process, pcsxr (id 4321)");
  EXPECT_EQ(system.Run({"pcsxr"}).Explanations,
            (std::vector<std::string>{
                "main RAM found at 0x10000000, in the region 0x10000000-0x101FFFFF"}));

  system.Found = false;
  const Outcome nothing = system.Run({"nothing"});
  EXPECT_EQ(nothing.Output, Lines({"0x00000000"}));
  EXPECT_EQ(
      nothing.Explanations,
      (std::vector<std::string>{"no process to scan: the process list is empty or cannot be had"}));
}

TEST(Explanations, AProcessThatCannotBeOpenedWithTheReasonAndAdvice) {
  FakeSystem system;
  system.OpenError = std::make_error_code(std::errc::permission_denied);
  const Outcome outcome = system.Run({"pcsxr", "/3"});
  EXPECT_EQ(outcome.Output, Lines({"$00000000"}));
  EXPECT_EQ(
      outcome.Explanations,
      (std::vector<std::string>{"cannot open pcsxr (id 4321) to read its memory: " +
                                    std::make_error_code(std::errc::permission_denied).message(),
                                "ask nicely"}));
}

TEST(Explanations, AnUnreadableRegionNoMarkersAndMarkersApart) {
  FakeSystem system;
  system.Emulator.AddRegion(0x01000000, kRam);
  system.Emulator.LimitReads(0x01000000, 0x1000);
  const Outcome outcome = system.Run({"pcsxr"});
  EXPECT_EQ(outcome.Output, Lines({"Err!", "0x00000000"}));
  EXPECT_EQ(outcome.Explanations,
            (std::vector<std::string>{
                "Err!: the region 0x01000000-0x011FFFFF could not be read in full (4096 of "
                "2097152 bytes)",
                "no marker found in the memory of pcsxr (id 4321); is KESTUL.EXE running in it?"}));

  FakeSystem apart;
  apart.Emulator.AddRegion(0x10000000, 2 * kRam);
  apart.Emulator.Put(0x10000000, "!StartOfMainRAM!");
  apart.Emulator.Put(0x10000000 + kEndOffset + 4, "!!EndOfMainRAM!!");
  EXPECT_EQ(apart.Run({"pcsxr"}).Explanations,
            (std::vector<std::string>{"the markers found do not bound 2 MiB of RAM"}));
}

// What a region held counts only when all of it could be read, however far into it the read
// fell short.
TEST(Explanations, MarkersInARegionThatFellShortDoNotCount) {
  FakeSystem system;
  system.Emulator.AddRegion(0x01000000, 4 * kRam);
  PutMarkers(system.Emulator, 0x01000000);  // would make the RAM below a duplicate
  system.Emulator.LimitReads(0x01000000, 3 * kRam);
  AddRam(system.Emulator, 0x20000000);
  const Outcome outcome = system.Run({"pcsxr"});
  EXPECT_EQ(outcome.Output, Lines({"Err!", "0x20000000"}));
  EXPECT_EQ(outcome.Explanations.front(),
            "Err!: the region 0x01000000-0x017FFFFF could not be read in full (6291456 of "
            "8388608 bytes)");
}

// --exe: the fake emulator holds the game's text at its load address in a RAM of its own.
class ExeSearch : public ::testing::Test {
 protected:
  // Above 2 GiB, yet within the host addresses of 32-bit builds too.
  static constexpr std::uint64_t kRamStart = 0xA0010000;
  static constexpr std::uint32_t kLoad = 0x80018000;

  void SetUp() override {
    text_ = testing_support::DistinctText(0x6000);
    system_.Emulator.AddRegion(kRamStart, kRam);
    PutCallGates(system_.Emulator, kRamStart);
    LoadText(system_.Emulator, kRamStart);
  }

  // The kernel call gates at RAM 0xA0, 0xB0 and 0xC0, as the console's start-up code leaves them:
  // lui t0, 0; addiu t0, t0, handler; jr t0; nop.
  static void PutCallGates(FakeProcessMemory& memory, std::uint64_t ramStart) {
    const std::uint32_t handlers[] = {0x05C4, 0x05E0, 0x0600};
    for (std::size_t i = 0; i < 3; ++i) {
      Bytes gate(16, 0);
      testing_support::Put32(gate, 0, 0x3C080000);
      testing_support::Put32(gate, 4, 0x25080000 | handlers[i]);
      testing_support::Put32(gate, 8, 0x01000008);
      PutBytes(memory, ramStart + 0xA0 + 0x10 * i, gate);
    }
  }

  static void PutBytes(FakeProcessMemory& memory, std::uint64_t address, const Bytes& bytes) {
    memory.Put(address, {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
  }

  void LoadText(FakeProcessMemory& memory, std::uint64_t ramStart) {
    Bytes loaded = text_;
    // The running game has overwritten a part of its data.
    for (std::size_t i = 0x4000; i < 0x5000; ++i) loaded[i] ^= 0x5A;
    memory.Put(ramStart + (kLoad - 0x80000000),
               {reinterpret_cast<const char*>(loaded.data()), loaded.size()});
  }

  static Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

  std::string WriteFile(const std::string& name, const Bytes& bytes) {
    scratch_.Write(name, {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
    return (scratch_.Path() / name).string();
  }

  testing_support::ScratchDir scratch_;
  Bytes text_;
  FakeSystem system_;
};

TEST_F(ExeSearch, FindsTheRamByTheGamesTextInEachKindOfFile) {
  testing_support::IsoBuilder disc;
  disc.AddFile("SYSTEM.CNF", {'B', 'O', 'O', 'T', '=', 'c', 'd', 'r', 'o', 'm', ':', '\\', 'G', '.',
                              'E', 'X', 'E', ';', '1'});
  disc.AddFile("G.EXE", testing_support::PsxExe(kLoad, text_));
  const Bytes iso = disc.Build();
  for (const std::string& file :
       {WriteFile("game.exe", testing_support::PsxExe(kLoad, text_)), WriteFile("game.iso", iso),
        WriteFile("game.bin", testing_support::RawImage(iso)),
        WriteFile("game.cue", Text("FILE \"game.bin\" BINARY\n  TRACK 01 MODE2/2352\n"
                                   "    INDEX 01 00:00:00\n"))}) {
    const Outcome outcome = system_.Run({"--exe", file, "pcsxr", "/-4"});
    EXPECT_EQ(outcome.Output, Lines({"A0010000h"})) << file;
    // Carried whole, as on Windows.
    EXPECT_EQ(static_cast<std::uint32_t>(outcome.ExitCode), kRamStart) << file;
  }
}

TEST_F(ExeSearch, ADiscThatCannotBeReadIsRefusedWithWhatToDo) {
  const std::pair<std::string, std::string> cases[] = {
      {WriteFile("lost.cue", Text("FILE \"lost.bin\" BINARY\n TRACK 01 MODE2/2352\n")),
       "the image \"" + (scratch_.Path() / "lost.bin").string() +
           "\" that the cue sheet names cannot be opened: "},
      {WriteFile("game.ecm", Text("ECM")), "is an ECM-compressed image: restore the .bin first"},
  };
  for (const auto& [file, words] : cases) {
    const Outcome outcome = system_.Run({"--exe", file, "pcsxr"});
    EXPECT_EQ(outcome.Output, Lines({"0x00000000"})) << file;
    ASSERT_EQ(outcome.Explanations.size(), 1u) << file;
    EXPECT_NE(outcome.Explanations[0].find(words), std::string::npos) << outcome.Explanations[0];
  }
}

TEST_F(ExeSearch, ATextFoundTwiceWithoutProofGivesZeroAndAllListsBoth) {
  // Both with the kernel area, and nothing changes: a copy of the whole RAM beside a paused game.
  system_.Emulator.AddRegion(0x20000000, kRam);
  PutCallGates(system_.Emulator, 0x20000000);
  LoadText(system_.Emulator, 0x20000000);
  const std::string file = WriteFile("game.exe", testing_support::PsxExe(kLoad, text_));
  const Outcome outcome = system_.Run({"pcsxr", "--exe=" + file});
  EXPECT_EQ(outcome.Output, Lines({"0x00000000"}));
  EXPECT_EQ(outcome.Explanations.at(0),
            "the game's code found 2 times, at 0x20018000 and 0xA0028000: 2 memories that "
            "are not provably the same");
  const Outcome all = system_.Run({"pcsxr", "--exe", file, "--all"});
  EXPECT_EQ(all.Output, Lines({"0x20000000\tcopy", "0xA0010000\tcopy"}));
  EXPECT_EQ(all.ExitCode, 2);
}

// Where the emulator keeps things besides its RAM: a block of 4 MiB, and the RAM start that a
// copy of the text there implies.
constexpr std::uint64_t kCache = 0x30000000;
constexpr std::uint64_t kCopyStart = kCache + 0x10000;
constexpr std::uint64_t kLoadOffset = 0x18000;

TEST_F(ExeSearch, OnlyTheLiveRamIsTheAnswerNeverACopyOfTheFile) {
  const Bytes exe = testing_support::PsxExe(kLoad, text_);
  testing_support::IsoBuilder disc;
  disc.AddFile("SYSTEM.CNF", {'B', 'O', 'O', 'T', '=', 'c', 'd', 'r', 'o', 'm', ':', '\\', 'G', '.',
                              'E', 'X', 'E', ';', '1'});
  disc.AddFile("G.EXE", exe);
  const Bytes iso = disc.Build();
  const std::size_t textInIso = static_cast<std::size_t>(
      std::search(iso.begin(), iso.end(), text_.begin(), text_.end()) - iso.begin());
  const std::string file = WriteFile("game.exe", exe);

  using Setup = std::function<void(FakeProcessMemory&)>;
  const auto cache = [](const Setup& more) {
    return [more](FakeProcessMemory& memory) {
      memory.AddRegion(kCache, 0x400000);
      more(memory);
    };
  };
  const Setup textCopy = cache([&](FakeProcessMemory& m) { LoadText(m, kCopyStart); });
  const Setup fileCopy =
      cache([&](FakeProcessMemory& m) { PutBytes(m, kCopyStart + kLoadOffset - 0x800, exe); });
  const Setup isoCopy =
      cache([&](FakeProcessMemory& m) { PutBytes(m, kCopyStart + kLoadOffset - textInIso, iso); });
  const Setup rawCopy =
      cache([&](FakeProcessMemory& m) { PutBytes(m, kCache, testing_support::RawImage(iso)); });
  const auto notStarted = [](const Setup& more) {
    return [more](FakeProcessMemory& m) {
      PutBytes(m, kRamStart + kLoadOffset, Bytes(0x6000, 0));
      more(m);
    };
  };
  // The RAM as two shared views of one memory file, the second above the first.
  const Setup mirrored = [&](FakeProcessMemory& m) {
    m.SetMapping(kRamStart, View());
    m.AddRegion(0xB0000000, kRam);
    m.SetMapping(0xB0000000, View());
    PutCallGates(m, 0xB0000000);
    LoadText(m, 0xB0000000);
    textCopy(m);
  };
  // A copy of the whole RAM (a saved state) in the cache.
  const Setup wholeRamCopy = cache([&](FakeProcessMemory& m) {
    PutCallGates(m, kCopyStart);
    LoadText(m, kCopyStart);
  });
  // The running game counts its frames.
  const auto runsOn = [frames = std::make_shared<int>(0)](FakeProcessMemory& m) {
    m.Put(kRamStart + 0x100000, std::to_string(++*frames));
  };

  struct RuleCase {
    const char* Name;
    Setup Emulator;
    bool Running;
    std::string Result;
    std::vector<std::string> Listing;
    std::string Explanation;  // one of the lines, where it matters
  };
  const RuleCase cases[] = {
      {"RAM alone", [](FakeProcessMemory&) {}, false, "0xA0010000", {"0xA0010000\tmain RAM"}, ""},
      {"RAM and a text-only copy",
       textCopy,
       false,
       "0xA0010000",
       {"0x30010000\tcopy", "0xA0010000\tmain RAM"},
       "without the console's kernel call gates at RAM 0xA0, 0xB0 and 0xC0, a copy: 0x30010000"},
      {"RAM and a whole-file copy",
       fileCopy,
       false,
       "0xA0010000",
       {"0x30010000\tcopy of the file", "0xA0010000\tmain RAM"},
       "a copy of the file (its header or disc sectors in front of the text), not the RAM: "
       "0x30010000"},
      {"RAM and a cached ISO image",
       isoCopy,
       false,
       "0xA0010000",
       {"0x30010000\tcopy of the file", "0xA0010000\tmain RAM"},
       ""},
      {"RAM and a cached raw image: its text is cut by sectors",
       rawCopy,
       false,
       "0xA0010000",
       {"0xA0010000\tmain RAM"},
       ""},
      {"a text-only copy, the game not started",
       notStarted(textCopy),
       false,
       "0x00000000",
       {"0x30010000\tcopy"},
       "the game's code was found in copies only, none is the console's RAM; has the game started "
       "yet?"},
      {"a file copy, the game not started",
       notStarted(fileCopy),
       false,
       "0x00000000",
       {"0x30010000\tcopy of the file"},
       ""},
      {"mirrors and a copy",
       mirrored,
       false,
       "0xA0010000",
       {"0x30010000\tcopy", "0xA0010000\tmain RAM", "0xB0000000\tmirror of 0xA0010000"},
       "main RAM found at 0xA0010000, in the region 0xA0010000-0xA020FFFF, with 1 mirror"},
      {"a paused emulator and a copy of its whole RAM",
       wholeRamCopy,
       false,
       "0x00000000",
       {"0x30010000\tcopy", "0xA0010000\tcopy"},
       "2 memories hold the console's kernel call gates and are not provably the same, and not "
       "one of them alone changed while watched (is the emulator paused?)"},
      {"a running emulator and a copy of its whole RAM",
       wholeRamCopy,
       true,
       "0xA0010000",
       {"0x30010000\tcopy", "0xA0010000\tmain RAM"},
       ""},
  };
  for (const RuleCase& c : cases) {
    FakeSystem system = system_;
    c.Emulator(system.Emulator);
    if (c.Running) system.RunsOn = runsOn;
    const Outcome outcome = system.Run({"--exe", file, "pcsxr"});
    EXPECT_EQ(outcome.Output, Lines({c.Result})) << c.Name;
    if (!c.Explanation.empty()) {
      EXPECT_NE(std::find(outcome.Explanations.begin(), outcome.Explanations.end(), c.Explanation),
                outcome.Explanations.end())
          << c.Name << ": " << testing::PrintToString(outcome.Explanations);
    }
    const Outcome all = system.Run({"--exe", file, "pcsxr", "--all"});
    std::string listing;
    for (const std::string& line : c.Listing) listing += Lines({line});
    EXPECT_EQ(all.Output, listing) << c.Name;
    EXPECT_EQ(all.ExitCode, static_cast<int>(c.Listing.size())) << c.Name;
  }
}

TEST_F(ExeSearch, MostOfTheTextMustMatch) {
  Bytes other = text_;
  for (std::size_t i = 0x1000; i < 0x3000; ++i) other[i] ^= 0xFF;  // with the loaded change: half
  const std::string file = WriteFile("game.exe", testing_support::PsxExe(kLoad, other));
  const Outcome outcome = system_.Run({"pcsxr", "--exe", file});
  EXPECT_EQ(outcome.Output, Lines({"0x00000000"}));
  EXPECT_EQ(outcome.Explanations.back(),
            "the game's code was not found in the memory of pcsxr (id 4321); is that game running "
            "in it?");
}

TEST_F(ExeSearch, AFileThatIsNoGameIsExplainedAndNothingIsSearched) {
  const Bytes whole = testing_support::PsxExe(kLoad, text_);
  const std::string truncated = WriteFile("cut.exe", Bytes(whole.begin(), whole.begin() + 0x1000));
  const std::string text = WriteFile("notes.txt", {'h', 'i'});
  struct FileCase {
    std::string File;
    std::string Explanation;
  };
  const FileCase cases[] = {
      {truncated,
       "\"" + truncated +
           "\": truncated: the header announces 24576 bytes of text, the file holds 2048"},
      {text, "\"" + text +
                 "\": neither a PlayStation executable (no \"PS-X EXE\" signature) nor a "
                 "CD image (no ISO 9660 volume in 2048- or 2352-byte sectors)"},
  };
  for (const FileCase& c : cases) {
    const Outcome outcome = system_.Run({"pcsxr", "--exe", c.File});
    EXPECT_EQ(outcome.Output, Lines({"0x00000000"}));
    EXPECT_EQ(outcome.ExitCode, 0);
    EXPECT_EQ(outcome.Explanations, std::vector<std::string>{c.Explanation});
  }
  const Outcome missing = system_.Run({"pcsxr", "--exe", "missing.exe"});
  ASSERT_EQ(missing.Explanations.size(), 1u);
  EXPECT_TRUE(missing.Explanations[0].starts_with("cannot open \"missing.exe\": "))
      << missing.Explanations[0];
}

}  // namespace
