#include "platform/system.h"

namespace platform {

const char* const kProcessAccessAdvice =
    "run it as the same user as the emulator, with kernel.yama.ptrace_scope at 0 or with the "
    "capability cap_sys_ptrace (see the README, \"On Linux: permission to read another process\")";

}  // namespace platform
