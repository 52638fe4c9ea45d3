#pragma once
// The command line as the start-up reads it: what to patch, where, and how to answer. Read once,
// before the run begins; no step changes it.

#include <string>

namespace patcher {

struct RunOptions {
  std::string PatchArg = {};  // the (first) patch data file, without the forced mode's asterisks
  std::string OffsetArg = {};
  std::string TargetArg = {};        // as given; the resolved target keeps its own, cleaned name
  std::string BatchRequest = {};     // empty: interactive
  std::string SecondPatchFile = {};  // empty: one patch
  bool ForcedMode = false;
  bool TwoPatchForm = false;  // "first*second", also where a name is empty (and not found)

  bool Batch() const { return !BatchRequest.empty(); }
  bool TwoPatches() const { return !SecondPatchFile.empty(); }
};

}  // namespace patcher
