// fileholder: keeps a file open with a chosen share mode, so that end-to-end cases can show what
// the programs do with a file that another program holds.
//
// Usage: fileholder FILE [exclusive|deny-write|deny-none] [read|readwrite]
//   (defaults: exclusive, readwrite)
//
// Once the file is open it prints exactly one line and flushes it:
//
//   pid=<decimal id> held
//
// then keeps the file open until its standard input ends or a line "quit" arrives, and exits
// with code 0. A file that cannot be opened prints "error" and exits with code 2; wrong usage
// exits with code 3.

#include <iostream>
#include <string>
#include <system_error>

#include "platform/file_stream.h"
#include "platform/process.h"

namespace {

bool ParseShare(const std::string& text, platform::FileShare& share) {
  if (text == "exclusive")
    share = platform::FileShare::Exclusive;
  else if (text == "deny-write")
    share = platform::FileShare::DenyWrite;
  else if (text == "deny-none")
    share = platform::FileShare::DenyNone;
  else
    return false;
  return true;
}

bool ParseAccess(const std::string& text, platform::FileAccess& access) {
  if (text == "read")
    access = platform::FileAccess::Read;
  else if (text == "readwrite")
    access = platform::FileAccess::ReadWrite;
  else
    return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  platform::FileShare share = platform::FileShare::Exclusive;
  platform::FileAccess access = platform::FileAccess::ReadWrite;
  if (argc < 2 || argc > 4 || (argc > 2 && !ParseShare(argv[2], share)) ||
      (argc > 3 && !ParseAccess(argv[3], access))) {
    std::cerr << "usage: fileholder FILE [exclusive|deny-write|deny-none] [read|readwrite]\n";
    return 3;
  }
  auto stream =
      platform::FileStream::Open(argv[1], access, share, platform::FileDisposition::OpenExisting);
  if (!stream) {
    std::cout << "error" << std::endl;
    std::cerr << stream.Error().message() << '\n';
    return 2;
  }
  std::cout << "pid=" << platform::CurrentProcessId() << " held" << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line == "quit" || line == "quit\r") break;
  }
  return 0;
}
