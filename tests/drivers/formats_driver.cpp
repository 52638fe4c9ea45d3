// A test-only front of the patch formats: `import FILE DIR` imports as the patcher's
// `--import` will; `export ORIGINAL CHANGED OUT` writes a PPF 3.0 (with undo data and, for an
// image large enough, the block check) or an IPS, by OUT's extension, that turns ORIGINAL into
// CHANGED (files of one size). Exit code 0 when done, 2 on a refusal, 3 on any other failure.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "formats/import_front.h"
#include "formats/ips.h"
#include "formats/ppf.h"
#include "platform/file_stream.h"

namespace {

// Replaces the contents of `bytes` with the whole file. It returns false if the open, the size
// query or the read fails; after a failed read `bytes` already has the file's size, so callers
// must not use it.
bool ReadAll(const std::string& name, std::vector<std::uint8_t>& bytes) {
  auto stream =
      platform::FileStream::Open(name, platform::FileAccess::Read, platform::FileShare::DenyNone,
                                 platform::FileDisposition::OpenExisting);
  if (!stream) return false;
  const auto size = (*stream)->Size();
  if (!size) return false;
  bytes.resize(static_cast<std::size_t>(*size));
  // An empty file counts as read: the vector stays empty and no read is attempted.
  return bytes.empty() || (*stream)->ReadExact(bytes.data(), *size);
}

// An existing file of that name is replaced, and empty `bytes` still leave an empty file behind,
// since the open alone then decides success.
bool WriteAll(const std::string& name, const std::vector<std::uint8_t>& bytes) {
  auto stream = platform::FileStream::Open(name, platform::FileAccess::ReadWrite,
                                           platform::FileShare::Exclusive,
                                           platform::FileDisposition::CreateAlways);
  return stream && (bytes.empty() ||
                    (*stream)->WriteExact(bytes.data(), static_cast<std::int64_t>(bytes.size())));
}

int Import(const std::string& file, const std::string& folder) {
  const formats::ImportOutcome outcome = formats::ImportPatchFolder(file, folder);
  // A refusal gets its own exit code, so that a test can tell a rejected patch from an input or
  // output error; any end without a case of its own falls to the default and prints its number.
  switch (outcome.End) {
    case formats::ImportEnd::kImported:
      std::printf("imported %zu sources%s\n", outcome.Sources,
                  outcome.WithBackups ? " with backups" : "");
      for (const std::string& name : outcome.Written) std::printf("%s\n", name.c_str());
      return 0;
    case formats::ImportEnd::kRefused:
      std::printf("refused: %s\n", formats::Describe(outcome.Refusal).c_str());
      return 2;
    default:
      std::printf("failed (%d): %s: %s\n", static_cast<int>(outcome.End), outcome.File.c_str(),
                  outcome.Error.message().c_str());
      return 3;
  }
}

int Export(const std::string& originalName, const std::string& changedName,
           const std::string& out) {
  std::vector<std::uint8_t> original, changed;
  // The size comparison runs only once both reads have succeeded; all three causes share one
  // message.
  if (!ReadAll(originalName, original) || !ReadAll(changedName, changed) ||
      original.size() != changed.size()) {
    std::printf("failed: cannot read two files of one size\n");
    return 3;
  }
  // The whole file is one change at offset 0, equal bytes included; finding the differences is
  // left to the writers.
  const formats::Change change{0, original, changed};
  // The match is case-sensitive and needs a name before the extension: "a.ips" gives an IPS, while
  // "a.IPS" or a bare ".ips" gives a PPF.
  const bool ips = out.size() > 4 && out.substr(out.size() - 4) == ".ips";
  formats::Ppf3Options options;
  options.Description = "exported by the tests";
  const std::uint64_t check = formats::BlockCheckOffset(options.Image);
  // A smaller original leaves the block check empty, as the iterators below would otherwise run
  // past its end.
  if (original.size() >= check + formats::kBlockCheckSize) {
    options.BlockCheck.assign(original.begin() + static_cast<std::ptrdiff_t>(check),
                              original.begin() + static_cast<std::ptrdiff_t>(check) + 1024);
  }
  const auto written =
      ips ? formats::WriteIps({&change, 1}) : formats::WritePpf3({&change, 1}, options);
  // Tested before OUT is opened, so a refused export leaves an existing file there untouched.
  if (!written) {
    std::printf("refused: %s\n", formats::Describe(written.Error()).c_str());
    return 2;
  }
  if (!WriteAll(out, *written)) {
    std::printf("failed: cannot write %s\n", out.c_str());
    return 3;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The program name is dropped, so "import FILE DIR" counts as three arguments.
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "import") return Import(args[1], args[2]);
  if (args.size() == 4 && args[0] == "export") return Export(args[1], args[2], args[3]);
  std::printf("usage: formats_driver import FILE DIR | export ORIGINAL CHANGED OUT\n");
  return 3;
}
