#pragma once
// A file target that breaks as a disk does: chosen reads or writes, its flush or its size fail
// with an error of the file, while everything else goes through to the real file beneath. It
// stays a file target (the run's target has no process id), so a failure is the file's error and
// never a process's refusal.

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <system_error>
#include <utility>

#include "patcher/files/target.h"
#include "platform/result.h"

namespace testing_support {

// Which calls fail; transfers are counted from 1 in the order they are asked for.
struct TargetFaults {
  std::set<int> Reads = {};
  std::set<int> Writes = {};
  bool Flush = false;
  bool Size = false;
  std::error_code Error = std::make_error_code(std::errc::io_error);
};

class FailingTarget final : public patcher::Target {
 public:
  FailingTarget(std::unique_ptr<patcher::Target> file, TargetFaults faults)
      : file_(std::move(file)), faults_(std::move(faults)) {}

  bool Reaches(std::int64_t address) const override { return file_->Reaches(address); }
  platform::Result<void> Read(std::int64_t address, void* buffer, std::int64_t count) override {
    if (faults_.Reads.contains(++reads_)) return faults_.Error;
    return file_->Read(address, buffer, count);
  }
  platform::Result<void> Write(std::int64_t address, const void* buffer,
                               std::int64_t count) override {
    if (faults_.Writes.contains(++writes_)) return faults_.Error;
    return file_->Write(address, buffer, count);
  }
  platform::Result<std::optional<std::int64_t>> Size() override {
    if (faults_.Size) return faults_.Error;
    return file_->Size();
  }
  platform::Result<void> Flush() override {
    if (faults_.Flush) return faults_.Error;
    return file_->Flush();
  }

 private:
  std::unique_ptr<patcher::Target> file_;
  TargetFaults faults_;
  int reads_ = 0;
  int writes_ = 0;
};

// Puts the faults under the target's open file.
inline void BreakTarget(patcher::ResolvedTarget& target, TargetFaults faults) {
  target.Bytes = std::make_unique<FailingTarget>(std::move(target.Bytes), std::move(faults));
}

}  // namespace testing_support
