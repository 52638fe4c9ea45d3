#pragma once
// Between the programs' UTF-8 text and the system's wide (UTF-16) and ANSI forms.

#include <string>
#include <string_view>

namespace platform {

// UTF-8 to UTF-16 for the wide functions. Text that is not UTF-8 (a system message) is read in
// the ANSI code page.
std::wstring Wide(std::string_view utf8);
// UTF-16 from the wide functions to UTF-8.
std::string Utf8(std::wstring_view wide);
// UTF-8 to the ANSI code page, for output that goes to a file or a pipe: a character that the
// code page cannot hold becomes '?'. Text that is not UTF-8 (a system message already in the
// code page) is passed on unchanged.
std::string Utf8ToAnsi(std::string_view utf8);

}  // namespace platform
