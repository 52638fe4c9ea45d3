#include <string>
#include <utility>

#include "patcher/screen.h"
#include "patcher/steps/commit.h"
#include "patcher/steps/dialogue.h"
#include "patcher/steps/writing.h"

namespace patcher {

namespace {

// The start of a line: its label and the file with its place, in the order the command reads.
struct LineWords {
  std::string_view Label;
  bool FileFirst;  // "\"file\" to 12" (or "from"), else "12 to \"file\""
  std::string_view Between;
  std::string_view End;
};

LineWords WordsOf(SourceAction action) {
  switch (action) {
    case SourceAction::kWrite:
      return {"   Write: ", true, " to ", "  - "};
    case SourceAction::kBackup:
      return {"   Backup: ", true, " from ", "  - "};
    case SourceAction::kSave:
      return {"   Save: ", false, " to ", " - "};
    case SourceAction::kLoad:
      break;
  }
  return {"   Load: ", true, " to ", "  - "};
}

}  // namespace

Ending CommitTranscript::Announce(Announcement announcement, int number) {
  Screen& out = job_.Run.Out;
  out.EndLine();
  switch (announcement) {
    case Announcement::kNothingToCommit:
      return {};  // the run's end says it
    case Announcement::kForcedCommit:
      break;
    case Announcement::kCommit:
      out.EndLine();
      out.Paint(Yellow, "New backup name: ");
      out.Paint(White, std::to_string(number));
      out.EndLine();
      break;
    case Announcement::kRestore:
      out.EndLine();
      out.Paint(LightGreen, "Restoring from backup: " + std::to_string(number));
      out.EndLine();
      break;
    case Announcement::kRebuildSources: {
      out.EndLine();
      PutWarning(out, kRebuildDestroysSources);
      out.EndLine();
      // A batch run puts an empty line before its automatic answer.
      if (Ending ending = AnswerQuestion(job_.Run, {}, [&] {
            out.EndLine();
            return AutoContinue(job_.Run, LightCyan);
          })) {
        return ending;
      }
      break;
    }
  }
  out.EndLine();
  return {};
}

void CommitTranscript::LineBegins(SourceAction action, const std::string& file,
                                  std::int64_t address) {
  Screen& out = job_.Run.Out;
  const LineWords words = WordsOf(action);
  const std::string place = std::to_string(address);
  out.Paint(LightCyan, words.Label);
  if (words.FileFirst) {
    out.Paint(White, Quoted(file) + std::string(words.Between) + place + std::string(words.End));
  } else {
    out.Paint(White, place + std::string(words.Between) + Quoted(file) + std::string(words.End));
  }
  out.ResetColor();
}

void CommitTranscript::LineDone(LineVerdict verdict) {
  Screen& out = job_.Run.Out;
  if (verdict == LineVerdict::kOk) {
    out.Paint(LightGreen, "OK");
  } else {
    out.Paint(Yellow, "equal");
  }
  out.EndLine();
}

void CommitTranscript::Told(const CommitEvent& event) {
  std::visit(
      Cases{
          [&](const commit::LineBegins& e) { LineBegins(e.Action, e.File, e.Address); },
          [&](const commit::LineDone& e) { LineDone(e.Verdict); },
          [&](const commit::WritingFailed& e) { WritingFailed(e.Entry, e.Address, e.Cause); },
          [&](const patcher::FailedBecause& e) { FailedBecause(e.Cause); },
          [&](const commit::RollingBack& e) { RollingBack(e.What, e.Number); },
          [&](const commit::RolledBack& e) { RolledBack(e.What, e.Number, e.Whole, e.Record); },
          [&](const commit::ProcessEnded& e) { ProcessEnded(e); },
      },
      event);
}

void CommitTranscript::Told(const WriteEvent& event) {
  SayWrite(job_.Run, job_.Plan, event);
}

Ending CommitTranscript::Ask(const Question& question) {
  return AskQuestion(job_.Run, question);
}

void CommitTranscript::WritingFailed(const SourceEntry& entry, std::int64_t address,
                                     const FailureCause& cause) {
  job_.Run.Out.Explain("Writing " + Quoted(entry.Name) + " (" + std::to_string(entry.Size) +
                       " bytes) into " + Quoted(job_.Target.Name) + " at " +
                       std::to_string(address) + " failed: " + FailureReason(cause));
}

void CommitTranscript::FailedBecause(const FailureCause& cause) {
  job_.Run.Out.Explain(FailureReason(cause));
}

void CommitTranscript::RollingBack(RollBack what, int number) {
  if (what == RollBack::kRestore) {
    job_.Run.Out.Explain(
        "Writing the target failed: putting back the bytes it held before the restore.");
  } else {
    job_.Run.Out.Explain(
        "Writing the target failed: putting back the sources already written, from backup " +
        std::to_string(number) + ".");
  }
}

void CommitTranscript::RolledBack(RollBack what, int number, bool whole,
                                  const std::string& record) {
  Screen& out = job_.Run.Out;
  const std::string n = std::to_string(number);
  if (what == RollBack::kRestore) {
    if (whole) {
      out.Explain("The target holds its bytes from before the restore again.");
    } else {
      out.Explain(
          "The target may be partly restored: the next run of this patch on this target "
          "puts back its bytes from before the restore (kept as named in " +
          Quoted(record) + ").");
    }
  } else if (whole) {
    out.Explain("The target holds its bytes from before the commit again.");
  } else {
    out.Explain("The target may be half patched: restore backup " + n + " (type \"" + n +
                "\") to bring back its bytes.");
  }
}

void CommitTranscript::ProcessEnded(const commit::ProcessEnded& e) {
  const std::string n = std::to_string(e.Number);
  const std::string command = e.What == RollBack::kRestore ? "restore" : "commit";
  std::string text = "The process " + Quoted(job_.Target.Name) + " (" + std::to_string(e.Pid) +
                     ") has ended while the " + command +
                     " wrote into it; its memory went with it, so nothing is left half " +
                     (e.What == RollBack::kRestore ? "restored" : "patched") +
                     " and nothing is put back.";
  if (!e.Record.empty() && e.RecordRemoved) {
    text += " The " + command + "'s record " + Quoted(e.Record) + " has been removed";
    text += e.What == RollBack::kRestore ? " with what it kept."
                                         : "; backup " + n +
                                               " holds that process's bytes from "
                                               "before the commit.";
  } else if (!e.Record.empty()) {
    text += " Its record " + Quoted(e.Record) +
            " could not be removed; the next run finds the process ended and removes it.";
  }
  job_.Run.Out.Explain(text);
}

RunEnd CarryOutCommand(PatchJob job, const InterruptedCommits& interrupted,
                       const CheckResult& check, HeldSources held, CarryOutRequest request) {
  CommitTranscript transcript(job);
  return CarryOutCommand(job, interrupted, check, std::move(held), request, transcript);
}

}  // namespace patcher
