#include "patcher/run.h"
#include "platform/command_line.h"
#include "platform/console.h"

int main(int argc, char** argv) {
  return patcher::RunPatcher(platform::StandardConsole(),
                             platform::CommandLineArguments(argc, argv),
                             patcher::PlatformProcessServices());
}
