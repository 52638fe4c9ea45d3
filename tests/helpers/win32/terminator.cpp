// terminator: starts a program and ends it with TerminateProcess when told, so that end-to-end
// tests can end a Windows program as Windows itself does: at once, without any handler of the
// program running and without anything of it being flushed.
//
// Usage: terminator PROGRAM [ARGUMENTS...]
//
// The program's command line is the rest of this helper's own, as given. Its standard streams
// are the NUL device. Once it runs, this helper prints exactly one line and flushes it:
//
//   pid=<decimal id>
//
// Then the first line on standard input (or its end) ends the program with TerminateProcess,
// unless it has ended by itself, and this helper prints, once the program is gone:
//
//   exit=<decimal exit code>
//
// and exits with code 0. A program that cannot be started prints "error" and exits with code 2;
// wrong usage exits with code 3.

#include <iostream>
#include <string>
#include <string_view>

#include "platform/win32/win32.h"

namespace {

constexpr UINT kTerminatedExitCode = 9;

// The raw command line without its first argument (this helper's name) and the blanks after it.
std::string_view RestOfCommandLine(std::string_view line) {
  std::size_t at = 0;
  bool quoted = false;
  while (at < line.size() && (quoted || (line[at] != ' ' && line[at] != '\t'))) {
    if (line[at] == '"') quoted = !quoted;
    ++at;
  }
  while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
  return line.substr(at);
}

HANDLE OpenNulDevice(DWORD access) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return ::CreateFileA("NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                       OPEN_EXISTING, 0, nullptr);
}

bool Start(std::string command_line, PROCESS_INFORMATION& started) {
  STARTUPINFOA startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = OpenNulDevice(GENERIC_READ);
  startup.hStdOutput = OpenNulDevice(GENERIC_WRITE);
  startup.hStdError = startup.hStdOutput;
  const bool ok = ::CreateProcessA(nullptr, command_line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                   nullptr, &startup, &started) != 0;
  ::CloseHandle(startup.hStdInput);
  ::CloseHandle(startup.hStdOutput);
  return ok;
}

}  // namespace

int main() {
  const std::string command_line(RestOfCommandLine(::GetCommandLineA()));
  if (command_line.empty()) return 3;
  PROCESS_INFORMATION started{};
  if (!Start(command_line, started)) {
    std::cout << "error" << std::endl;
    return 2;
  }
  ::CloseHandle(started.hThread);
  std::cout << "pid=" << started.dwProcessId << std::endl;

  std::string line;
  std::getline(std::cin, line);
  // Fails harmlessly when the program has ended by itself.
  ::TerminateProcess(started.hProcess, kTerminatedExitCode);
  ::WaitForSingleObject(started.hProcess, INFINITE);
  DWORD exit_code = 0;
  ::GetExitCodeProcess(started.hProcess, &exit_code);
  ::CloseHandle(started.hProcess);
  std::cout << "exit=" << exit_code << std::endl;
  return 0;
}
