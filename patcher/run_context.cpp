#include "patcher/run_context.h"

namespace patcher {

ProcessServices PlatformProcessServices() {
  ProcessServices services;
  services.ListProcesses = platform::ListProcesses;
  services.CurrentProcessId = platform::CurrentProcessId;
  services.OpenProcess = platform::OpenProcessMemory;
  return services;
}

}  // namespace patcher
