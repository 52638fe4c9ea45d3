// The import of a patch file on any bytes: a PPF, an IPS or a cheat code list, as the file's
// magic decides. No crash, no undefined behaviour, and an accepted plan is sound: every name a
// bare file name that stays inside the folder (no separator, no "..", no device name of
// Windows), unique in any letter case, patch.txt first with one line per source naming it;
// the planned bytes no more than the file can describe, and the memory the import takes while it
// plans bounded by the input and the planned bytes.

#include <sanitizer/allocator_interface.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formats/import_plan.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using fuzzing::Require;

// The checks below are no part of what is fuzzed: left out of the coverage, they add no features
// for libFuzzer to keep track of.
#define NOT_FUZZED __attribute__((no_sanitize("coverage")))

// Live heap bytes and their peak, from the sanitizer's allocation hooks.
std::size_t gLive = 0;
std::size_t gPeak = 0;

NOT_FUZZED void OnMalloc(const volatile void*, std::size_t size) {
  gLive += size;
  gPeak = std::max(gPeak, gLive);
}

NOT_FUZZED void OnFree(const volatile void* pointer) {
  const std::size_t size = __sanitizer_get_allocated_size(pointer);
  gLive -= std::min(size, gLive);
}

// Memory for the plan: a constant for the containers' first steps, and a bounded number of bytes
// for every byte of input (records, titles) and of output (runs, names, lines).
constexpr std::size_t kBaseBytes = 1 << 20;
constexpr std::size_t kBytesPerByte = 256;

// The most bytes of sources and backups a file of `size` bytes can describe, by kind: PPF holds
// them all; an IPS run-length record of 8 bytes 65535 of them, all below 16 MiB + 64 KiB; a code
// list at most 510 per slide of two lines (26 bytes), all inside the 2 MiB RAM.
NOT_FUZZED std::size_t Describable(formats::PatchKind kind, std::size_t size) {
  switch (kind) {
    case formats::PatchKind::kIps:
      return std::min<std::size_t>(size / 8 * 0xFFFF + size, 0x1000000 + 0x10000);
    case formats::PatchKind::kCheatCodes:
      return std::min<std::size_t>(size / 26 * 510 + 2, 0x200000);
    default:
      return size;
  }
}

NOT_FUZZED char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

NOT_FUZZED bool IsBareSafeName(const std::string& name) {
  if (name.empty() || name.size() > 200 || name == "." || name == "..") return false;
  if (name.back() == '.' || name.back() == ' ' || name.front() == ' ') return false;
  for (const char c : name) {
    const auto code = static_cast<unsigned char>(c);
    if (code < 32 || code >= 127 || c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' ||
        c == '"' || c == '<' || c == '>' || c == '|') {
      return false;
    }
  }
  const std::size_t dot = std::min(name.find('.'), name.size());
  char stem[5] = {};
  if (dot == 3 || dot == 4) {
    for (std::size_t i = 0; i < dot; ++i) stem[i] = Upper(name[i]);
  }
  const std::string_view device(stem, dot == 3 || dot == 4 ? dot : 0);
  for (const std::string_view reserved : {"CON", "PRN", "AUX", "NUL"}) {
    if (device == reserved) return false;
  }
  return !(device.size() == 4 && (device.substr(0, 3) == "COM" || device.substr(0, 3) == "LPT") &&
           device[3] >= '0' && device[3] <= '9');
}

// Whether two names are alike in any letter case, by sorting hashes of their folded forms.
NOT_FUZZED bool AllUnlike(const std::vector<formats::PlannedFile>& files) {
  std::vector<std::pair<std::uint64_t, std::size_t>> hashes;
  hashes.reserve(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::uint64_t hash = 14695981039346656037u;
    for (const char c : files[i].Name)
      hash = (hash ^ static_cast<unsigned char>(Upper(c))) * 1099511628211u;
    hashes.emplace_back(hash, i);
  }
  std::sort(hashes.begin(), hashes.end());
  const auto alike = [&](std::size_t a, std::size_t b) {
    const std::string& x = files[a].Name;
    const std::string& y = files[b].Name;
    return x.size() == y.size() && std::equal(x.begin(), x.end(), y.begin(),
                                              [](char p, char q) { return Upper(p) == Upper(q); });
  };
  for (std::size_t i = 1; i < hashes.size(); ++i) {
    if (hashes[i].first == hashes[i - 1].first && alike(hashes[i].second, hashes[i - 1].second)) {
      return false;
    }
  }
  return true;
}

// patch.txt names each source in the files' order, "hex digits h", one blank, the name; each
// source is followed by its backup 0 where the plan has backups. The sources never touch.
NOT_FUZZED void CheckSources(const formats::ImportPlan& plan) {
  for (const formats::PlannedFile& file : plan.Files) {
    Require(IsBareSafeName(file.Name), "a planned name that may leave the folder", file.Name);
  }
  Require(AllUnlike(plan.Files), "two planned names alike in some letter case");
  const std::size_t perSource = plan.WithBackups ? 2 : 1;
  Require(plan.Files.size() == 1 + plan.Sources * perSource && plan.Sources > 0 &&
              plan.Files.front().Name == "patch.txt",
          "files beside patch.txt, the sources and their backups");
  const std::vector<std::uint8_t>& text = plan.Files.front().Bytes;
  std::size_t at = 0;
  std::uint64_t end = 0;
  for (std::size_t source = 0; source < plan.Sources; ++source) {
    std::uint64_t offset = 0;
    std::size_t digits = 0;
    for (; at < text.size() && text[at] != 'h'; ++at, ++digits) {
      const char c = static_cast<char>(text[at]);
      const bool digit = c >= '0' && c <= '9';
      Require(digit || (c >= 'A' && c <= 'F'), "a patch.txt offset that is no hexadecimal");
      offset = offset * 16 + static_cast<std::uint64_t>(digit ? c - '0' : c - 'A' + 10);
    }
    Require(digits > 0 && digits <= 16 && at + 1 < text.size() && text[at + 1] == ' ',
            "a patch.txt line without an offset and a blank");
    const formats::PlannedFile& file = plan.Files[1 + source * perSource];
    const std::string line(file.Name + "\n");
    Require(text.size() - (at + 2) >= line.size() &&
                std::equal(line.begin(), line.end(), text.begin() + static_cast<long>(at + 2)),
            "a patch.txt line that names another file", file.Name);
    at += 2 + line.size();
    Require(!file.Bytes.empty(), "an empty source", file.Name);
    Require(source == 0 || offset > end, "sources that touch or overlap, or out of order");
    end = offset + file.Bytes.size();
    if (plan.WithBackups) {
      const formats::PlannedFile& backup = plan.Files[2 + source * perSource];
      Require(backup.Name == file.Name + ".0" && backup.Bytes.size() == file.Bytes.size(),
              "a source without its backup 0", file.Name);
    }
  }
  Require(at == text.size(), "patch.txt holds more than its lines");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  gLive = 0;
  gPeak = 0;
  const formats::FormatResult<formats::ImportPlan> plan = formats::PlanImport(input);
  const std::size_t peak = gPeak;
  if (!plan) {
    // Its words, with the first refused line of a code list: the others are worded alike.
    const formats::FormatError& error = plan.Error();
    formats::FormatError head{error.Fault, error.At, error.Offset, error.Count, {}};
    if (!error.Lines.empty()) head.Lines.push_back(error.Lines.front());
    Require(!formats::Describe(head).empty(), "a refusal without words");
    Require(peak <= kBaseBytes + kBytesPerByte * size, "a refusal took memory beyond its input");
    return 0;
  }
  std::size_t planned = 0;
  for (std::size_t i = 1; i < plan->Files.size(); ++i) planned += plan->Files[i].Bytes.size();
  Require(planned <= Describable(plan->Kind, size),
          "more bytes planned than the file can describe");
  Require(peak <= kBaseBytes + kBytesPerByte * (size + planned),
          "the plan took memory beyond its input and output");
  CheckSources(*plan);
  return 0;
}
