/*
 * Runs the locator with the standard console, the command line and the real system's services.
 */
#include "locator/locator_run.h"
#include "platform/command_line.h"
#include "platform/console.h"

int main(int argc, char** argv) {
  return locator::RunLocator(platform::StandardConsole(),
                             platform::CommandLineArguments(argc, argv),
                             locator::PlatformServices());
}
