#include "patcher/open_transcript.h"

namespace patcher {

void OpenTranscript::CannotOpen(const std::string& name, std::error_code reason,
                                const FileRole& role) {
  ExplainOpenFailure(out_, name, reason, role);
}

}  // namespace patcher
