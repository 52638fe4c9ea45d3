#pragma once
// Why one of the run's files cannot be opened, in words, for the steps that tell it as an
// OpenReport: the start-up's patch data files and the file target.

#include <string>
#include <system_error>

#include "patcher/open_files.h"
#include "patcher/screen.h"

namespace patcher {

class OpenTranscript : public OpenReport {
 public:
  explicit OpenTranscript(Screen& out) : out_(out) {}

  void CannotOpen(const std::string& name, std::error_code reason, const FileRole& role) override;

 private:
  Screen& out_;
};

}  // namespace patcher
