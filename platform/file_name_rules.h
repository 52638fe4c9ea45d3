#pragma once
// Which bytes a file name can hold on each system. Portable, so both rules can be tested anywhere;
// each backend applies its own.

#include <string_view>

namespace platform {

// POSIX names hold every byte but NUL ('/' separates components).
bool PosixNameUsable(std::string_view name);
// Windows names hold no control character and none of < > " | ? *; ':' only after a drive
// letter at the start ("C:"). Both '\' and '/' separate components.
bool WindowsNameUsable(std::string_view name);

}  // namespace platform
