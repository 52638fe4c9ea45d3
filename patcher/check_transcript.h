#pragma once
// The check pass in words: the "Check:" lines and their verdicts, and why two sources overlap.

#include <cstdint>
#include <string>
#include <system_error>

#include "patcher/check_pass.h"
#include "patcher/screen.h"

namespace patcher {

class CheckTranscript : public CheckReport {
 public:
  // `twoPatches`: each line names both patches' sources.
  CheckTranscript(Screen& out, bool twoPatches) : out_(out), two_patches_(twoPatches) {}

  void PassBegins() override;
  void Comparing(const SourceEntry& entry, std::int64_t address) override;
  void Compared(SourceVerdict verdict) override;
  void TargetRefused(TargetRefusal refusal) override;
  void CannotOpen(const std::string& name, std::error_code reason, const FileRole& role) override;
  void Overlap(const SourceEntry& current, const SourceEntry& earlier,
               std::int64_t baseOffset) override;
  void PassEnds() override;

 private:
  Screen& out_;
  bool two_patches_;
};

}  // namespace patcher
