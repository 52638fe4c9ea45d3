#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/console.h"
#include "platform/posix/sgr.h"

namespace platform {

const std::string_view kLineEnd = "\n";

namespace {

// The attribute reported as the console's own: light grey on black, like a fresh console.
constexpr std::uint16_t kDefaultAttribute = 7;

Result<void> WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return ErrnoError(errno);
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

class PosixConsole final : public Console {
 public:
  PosixConsole()
      : colours_(ColoursWanted(::isatty(STDOUT_FILENO) == 1, std::getenv("TERM"),
                               std::getenv("NO_COLOR"), std::getenv("CLICOLOR_FORCE"))) {
    // A reader that went away is a failed write (an error to handle), not a fatal signal.
    ::signal(SIGPIPE, SIG_IGN);
    // A write beyond the file-size limit is a failed write that the run handles (and undoes),
    // not a signal that kills the program in the middle of a commit.
    ::signal(SIGXFSZ, SIG_IGN);
  }

  std::uint16_t DefaultAttribute() override { return kDefaultAttribute; }

  void SetAttribute(std::uint16_t attribute) override {
    // A failure shows again in the text's own write, which reports it.
    if (colours_)
      static_cast<void>(WriteAll(STDOUT_FILENO, SgrSequence(attribute, kDefaultAttribute)));
  }

  // Unbuffered: every piece reaches the terminal before the next colour change.
  Result<void> Write(std::string_view text) override { return WriteAll(STDOUT_FILENO, text); }

  void WriteDiagnostic(std::string_view text) override {
    // Nobody reads standard error: the explanation is lost, the run goes on.
    static_cast<void>(WriteAll(STDERR_FILENO, text));
  }

  Result<std::string> ReadLine() override {
    std::string line;
    for (;;) {
      char c;
      const ssize_t got = ::read(STDIN_FILENO, &c, 1);
      if (got == 0) {
        input_ended_ = true;
        break;
      }
      if (got < 0) {
        if (errno == EINTR) continue;
        return ErrnoError(errno);
      }
      if (c == '\n') break;
      line.push_back(c);
    }
    while (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }

 public:
  bool InputEnded() override { return input_ended_; }

 private:
  bool colours_;
  bool input_ended_ = false;
};

}  // namespace

Console& StandardConsole() {
  static PosixConsole console;
  return console;
}

}  // namespace platform
