/*
 * Repeats a search until it succeeds, the time runs out or the user interrupts, and presents the
 * whole wait to the caller as one search. Each attempt gathers its output and explanations in a
 * Search; Run then decides whether to go on, and Ended or Interrupted releases what the user is to
 * see. A first miss that leads to more searching is told at once, and first_ keeps its lines for
 * comparison with the last ones. Clock and pauses come from the services where these supply them.
 */
#include "locator/wait_for_ram.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "locator/held_output.h"

namespace locator {
namespace {

// One search with its output and explanations held back.
struct Search {
  Located Found;
  HeldOutput Output;
  std::vector<std::string> Explanations;
};

std::string Seconds(std::uint64_t milliseconds) {
  // Rounds to the nearest tenth: 1249 ms gives "1.2 s", 1250 ms gives "1.3 s".
  const std::uint64_t tenths = (milliseconds + 50) / 100;
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " s";
}

std::string Searches(int count) {
  return std::to_string(count) + (count == 1 ? " search" : " searches");
}

class Wait {
 public:
  // WaitSeconds must hold a value, as it is dereferenced untested. Members are initialised in the
  // order of their declaration, which matters here: Now() reads services_, and deadline_ needs
  // began_.
  Wait(const Arguments& arguments, platform::Console& out, const LocatorServices& services)
      : arguments_(arguments),
        out_(out),
        services_(services),
        explain_(services.Explain),
        began_(Now()),
        deadline_(began_ + std::uint64_t{*arguments.WaitSeconds} * 1000) {}

  Located Run() {
    for (int searches = 1;; ++searches) {
      Search search = SearchOnce();
      const std::uint64_t now = Now();
      // A pause of zero just asks whether Ctrl+C came during the search. It is asked before the
      // result is looked at, so an interrupt outweighs a find.
      if (!Pause(0)) return Interrupted(search, searches);
      const bool found = search.Found.Result != 0;
      // Tested after the search, so even a wait of 0 s searches once.
      if (found || now >= deadline_) return Ended(search, searches, now);
      if (searches == 1) {
        first_ = search.Explanations;
        Tell(first_);
        explain_("searching again every 0.5 s for up to " + WaitText() + "; Ctrl+C ends the wait");
      }
      // Cut short at the deadline, so that a last search follows when the time is up: with 200 ms
      // left the pause is 200, not 500. The difference cannot wrap, as now lies before the
      // deadline here.
      if (!Pause(
              static_cast<int>(std::min<std::uint64_t>(kWaitPauseMilliseconds, deadline_ - now)))) {
        return Interrupted(search, searches);
      }
    }
  }

 private:
  Search SearchOnce() const {
    Search search;
    LocatorServices quiet = services_;
    // Refers to the local search, so this copy of the services must not be used beyond the call.
    quiet.Explain = [&search](std::string_view line) { search.Explanations.emplace_back(line); };
    search.Found = Locate(arguments_, search.Output, quiet, NameFallback::None);
    return search;
  }

  // The last search speaks as a single search would; its explanations only where they differ
  // from the first one's, which were told already.
  Located Ended(Search& search, int searches, std::uint64_t now) const {
    // A failed write is explained but does not change the result that is returned.
    if (const platform::Result<void> written = search.Output.WriteTo(out_); !written) {
      explain_("standard output takes no text: " + written.Error().message());
    }
    if (searches == 1 || search.Explanations != first_) Tell(search.Explanations);
    if (search.Found.Result == 0) {
      explain_("not found within " + WaitText() + " (" + Searches(searches) + ")");
    } else if (searches > 1) {
      explain_("found after " + Seconds(now - began_) + " of waiting (" + Searches(searches) + ")");
    }
    return std::move(search.Found);
  }

  // Nothing found, whatever the last search found: the user asked to stop.
  Located Interrupted(const Search& last, int searches) const {
    if (searches == 1 || last.Explanations != first_) Tell(last.Explanations);
    explain_("Ctrl+C ended the wait after " + Seconds(Now() - began_) + " and " +
             Searches(searches) + ": nothing found");
    return {};
  }

  void Tell(const std::vector<std::string>& lines) const {
    for (const std::string& line : lines) explain_(line);
  }

  std::string WaitText() const { return std::to_string(*arguments_.WaitSeconds) + " s"; }

  std::uint64_t Now() const {
    if (services_.MillisecondsNow) return services_.MillisecondsNow();
    // The steady clock is not moved by changes of the system time, which would otherwise stretch
    // or shorten the wait.
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
  }

  // False once the user pressed Ctrl+C; without a pause service, no time passes.
  bool Pause(int milliseconds) const {
    return !services_.PauseUnlessInterrupted || services_.PauseUnlessInterrupted(milliseconds);
  }

  const Arguments& arguments_;
  platform::Console& out_;
  const LocatorServices& services_;
  const Explainer explain_;
  const std::uint64_t began_;
  const std::uint64_t deadline_;
  std::vector<std::string> first_;  // the first search's explanations
};

}  // namespace

Located LocateWaiting(const Arguments& arguments, platform::Console& out,
                      const LocatorServices& services) {
  // Comes before the first search, since Run asks about an interrupt right after it.
  if (services.CatchInterrupts) services.CatchInterrupts();
  return Wait(arguments, out, services).Run();
}

}  // namespace locator
