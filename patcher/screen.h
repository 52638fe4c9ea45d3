#pragma once
// The patcher's console routines: coloured pieces of text, each flushed before the next colour.

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

#include "patcher/files/open.h"
#include "patcher/files/target.h"
#include "platform/ascii.h"
#include "platform/console.h"
#include "platform/palette.h"
#include "platform/result.h"

namespace patcher {

// The palette's colours, by their names.
using platform::Color;
using enum platform::Color;

class Screen {
 public:
  // Keeps the console's own attribute as the default colour; changes no colour.
  explicit Screen(platform::Console& console);

  void SetColor(std::uint16_t attribute);
  void Put(std::string_view text);
  void NewLines(int count);
  void Indent(int count);
  void ResetColor();
  void EndLine();  // a line end in the current colour, then the default colour

  // SetColor followed by Put: one coloured piece.
  void Paint(std::uint16_t attribute, std::string_view text);
  // The line read, or why none could be read.
  platform::Result<std::string> ReadLine();
  // One line of explanation on standard error, apart from the transcript.
  void Explain(std::string_view line);
  bool InputEnded();

  std::uint16_t DefaultColor() const { return default_color_; }

  // Why standard output took no more text: the first write that failed, kept as a stream keeps
  // its bad state (every later write and colour change is skipped). Empty while it takes text.
  std::error_code OutputError() const { return output_error_; }

 private:
  void Write(std::string_view text);

  platform::Console& console_;
  std::uint16_t default_color_;
  std::error_code output_error_;
};

// Small text helpers shared by the steps that read user-written text.
using ascii::IsBlank;
using ascii::TrimBlanks;

// The text between double quotes, as messages quote names.
inline std::string Quoted(std::string_view text) {
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted.append(1, '"').append(text).append(1, '"');
  return quoted;
}

// The explanations on standard error that several parts of the run give.
// Why `name` could not be opened: what it is instead of what its role wants, or the system's
// reason.
void ExplainOpenFailure(Screen& out, const std::string& name, std::error_code error,
                        const FileRole& role);
// Why `name` was refused: it is a `type`, and `role` must be `wanted` ("a source",
// "a regular file").
void ExplainWrongType(Screen& out, std::string_view name, platform::FileType type,
                      std::string_view role, std::string_view wanted);
// That a path holds a byte that this system's file names cannot hold.
void ExplainUnusableName(Screen& out, std::string_view name);

// The red line of a refused transfer ("memory reading failed", ...).
void PutRefusal(Screen& out, TargetRefusal refusal);

// The events that several steps tell, each one struct, worded once below.
// A file of the run cannot be opened for its role.
struct UnopenedFile {
  std::string Name;
  std::error_code Reason;
  FileRole Role;
};
// The target refused a transfer: what it was needed for stops there.
struct RefusedTransfer {
  TargetRefusal Refusal;
};
// A failure inside a step, for this cause.
struct FailedBecause {
  FailureCause Cause;
};
void Say(Screen& out, const UnopenedFile& event);
void Say(Screen& out, const RefusedTransfer& event);
void Say(Screen& out, const FailedBecause& event);

// Why one of the run's files cannot be opened, in words, for the steps whose only event it is:
// the start-up's patch data files and the file target.
class OpenTranscript {
 public:
  explicit OpenTranscript(Screen& out) : out_(&out) {}

  void operator()(const UnopenedFile& event) const { Say(*out_, event); }

 private:
  Screen* out_;
};

}  // namespace patcher
