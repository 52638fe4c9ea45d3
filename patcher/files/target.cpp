#include "patcher/files/target.h"

#include <string_view>
#include <utility>

#include "patcher/files/open.h"

namespace patcher {

namespace {

class FileTarget final : public Target {
 public:
  explicit FileTarget(std::unique_ptr<platform::FileStream> stream) : stream_(std::move(stream)) {}

  bool Reaches(std::int64_t address) const override { return address >= 0; }

  platform::Result<void> Read(std::int64_t address, void* buffer, std::int64_t count) override {
    if (auto placed = stream_->Seek(address); !placed) return placed;
    return stream_->ReadExact(buffer, count);
  }

  platform::Result<void> Write(std::int64_t address, const void* buffer,
                               std::int64_t count) override {
    if (auto placed = stream_->Seek(address); !placed) return placed;
    return stream_->WriteExact(buffer, count);
  }

  platform::Result<std::optional<std::int64_t>> Size() override {
    const platform::Result<std::int64_t> size = stream_->Size();
    if (!size) return size.Error();
    return std::optional(*size);
  }

  platform::Result<void> Flush() override { return stream_->FlushToDisk(); }

 private:
  std::unique_ptr<platform::FileStream> stream_;
};

// A process transfer of all `count` bytes (compared in 64 bits, so a count that the platform
// cannot transfer in one call never succeeds), or why fewer moved: the system's reason, or a
// bad address where it gave none.
platform::Result<void> Complete(const platform::Transfer& transfer, std::int64_t count) {
  if (transfer.MovedAll(static_cast<std::uint64_t>(count))) return {};
  if (transfer.Error) return transfer.Error;
  return std::make_error_code(std::errc::bad_address);
}

// A transfer that never starts: the process could not be opened, or the count is negative.
platform::Result<void> Unstarted(const platform::ProcessMemory* memory, std::int64_t count) {
  if (!memory) return std::make_error_code(std::errc::no_such_process);
  if (count < 0) return std::make_error_code(std::errc::invalid_argument);
  return {};
}

class ProcessTarget final : public Target {
 public:
  explicit ProcessTarget(std::unique_ptr<platform::ProcessMemory> memory)
      : memory_(std::move(memory)) {}

  bool Reaches(std::int64_t address) const override {
    return std::in_range<std::uintptr_t>(address);
  }

  platform::Result<void> Read(std::int64_t address, void* buffer, std::int64_t count) override {
    if (auto refused = Unstarted(memory_.get(), count); !refused) return refused;
    return Complete(memory_->Read(static_cast<std::uint64_t>(address), buffer,
                                  static_cast<std::uint64_t>(count)),
                    count);
  }

  platform::Result<void> Write(std::int64_t address, const void* buffer,
                               std::int64_t count) override {
    if (auto refused = Unstarted(memory_.get(), count); !refused) return refused;
    return Complete(memory_->Write(static_cast<std::uint64_t>(address), buffer,
                                   static_cast<std::uint64_t>(count)),
                    count);
  }

  platform::Result<std::optional<std::int64_t>> Size() override {
    return std::optional<std::int64_t>();
  }

  platform::Result<void> Flush() override { return {}; }

 private:
  std::unique_ptr<platform::ProcessMemory> memory_;
};

}  // namespace

std::unique_ptr<Target> MakeFileTarget(std::unique_ptr<platform::FileStream> stream) {
  return std::make_unique<FileTarget>(std::move(stream));
}

std::unique_ptr<Target> MakeProcessTarget(std::unique_ptr<platform::ProcessMemory> memory) {
  return std::make_unique<ProcessTarget>(std::move(memory));
}

namespace {

// A transfer that failed: a process refused it, while a file's failure keeps its system error.
TargetTransfer FailedTransfer(const ResolvedTarget& target, const platform::Result<void>& transfer,
                              TargetRefusal refusal) {
  if (target.IsFile()) return transfer.Error();
  return refusal;
}

}  // namespace

// An address that the target cannot have is refused, never reduced to another address.
TargetTransfer ReadFromTarget(ResolvedTarget& target, void* buffer, std::int64_t address,
                              std::int64_t count) {
  if (!target.Bytes->Reaches(address)) return TargetRefusal::kOutOfRange;
  if (auto read = target.Bytes->Read(address, buffer, count); !read) {
    return FailedTransfer(target, read, TargetRefusal::kReadFailed);
  }
  return TargetRefusal::kNone;
}

TargetTransfer WriteIntoTarget(ResolvedTarget& target, const void* buffer, std::int64_t address,
                               std::int64_t count) {
  if (!target.Writable) return TargetRefusal::kAccessDenied;
  if (!target.Bytes->Reaches(address)) return TargetRefusal::kOutOfRange;
  if (auto written = target.Bytes->Write(address, buffer, count); !written) {
    return FailedTransfer(target, written, TargetRefusal::kWriteFailed);
  }
  return TargetRefusal::kNone;
}

platform::Result<std::uint64_t> TargetDigest(ResolvedTarget& target, std::int64_t address,
                                             std::int64_t size, TargetRefusal& refusal) {
  std::uint64_t digest = 0;
  platform::Result<Buffer> buffer = AllocateChunkBuffer(size);
  if (!buffer) return buffer.Error();
  const platform::Result<bool> read =
      TryEachChunk(size, [&](std::int64_t offset, std::int64_t count) -> platform::Result<bool> {
        const TargetTransfer transfer =
            ReadFromTarget(target, buffer->get(), address + offset, count);
        if (!transfer) return transfer.Error();
        refusal = *transfer;
        if (Refused(refusal)) return false;
        digest = ContinueBlockDigest(digest, buffer->get(), count);
        return true;
      });
  if (!read) return read.Error();
  return digest;
}

}  // namespace patcher
