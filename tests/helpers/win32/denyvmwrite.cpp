// denyvmwrite: gives a running process a security descriptor that lets every user open it for
// anything but writing its memory, so that end-to-end tests have a target process that can be
// read and not written.
//
// Usage: denyvmwrite PID
//
// The process's DACL becomes: Everyone denied PROCESS_VM_WRITE and PROCESS_VM_OPERATION, then
// Everyone allowed every other process right. A handle opened before keeps its access. Then this
// helper checks that the process opens for reading (PROCESS_VM_READ | PROCESS_QUERY_INFORMATION)
// and not for writing, and prints exactly one line:
//
//   denied            the process can be read and not written
//   not-denied        it still opens for writing (the system ignored the DACL)
//   error STEP CODE   a step (open, deny, read) failed with that GetLastError() code
//
// Exit code 0 for "denied", 1 for "not-denied", 2 for an error, 3 on wrong usage.

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "platform/win32/win32.h"

namespace {

constexpr DWORD kWriteAccess = PROCESS_VM_WRITE | PROCESS_VM_OPERATION;
constexpr DWORD kReadAccess = PROCESS_VM_READ | PROCESS_QUERY_INFORMATION;
// PROCESS_ALL_ACCESS as Vista and later define it: the build targets XP, whose narrower value
// lacks PROCESS_QUERY_LIMITED_INFORMATION, which Wine adds to any PROCESS_QUERY_INFORMATION.
constexpr DWORD kAllAccess = STANDARD_RIGHTS_REQUIRED | SYNCHRONIZE | 0xFFFF;

int Error(const char* step) {
  std::cout << "error " << step << " " << ::GetLastError() << std::endl;
  return 2;
}

bool CanOpen(DWORD pid, DWORD access) {
  const HANDLE process = ::OpenProcess(access, FALSE, pid);
  if (process == nullptr) return false;
  ::CloseHandle(process);
  return true;
}

// Deny first: Windows takes the first entry that names a requested right.
bool BuildAcl(PSID everyone, std::vector<unsigned char>& buffer) {
  const DWORD aceSize = sizeof(ACCESS_ALLOWED_ACE) + ::GetLengthSid(everyone);
  buffer.assign(sizeof(ACL) + 2 * aceSize, 0);
  auto* acl = reinterpret_cast<PACL>(buffer.data());
  return ::InitializeAcl(acl, static_cast<DWORD>(buffer.size()), ACL_REVISION) &&
         ::AddAccessDeniedAce(acl, ACL_REVISION, kWriteAccess, everyone) &&
         ::AddAccessAllowedAce(acl, ACL_REVISION, kAllAccess, everyone);
}

bool DenyWrites(HANDLE process) {
  SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
  PSID everyone = nullptr;
  if (!::AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone)) {
    return false;
  }
  std::vector<unsigned char> aclBuffer;
  SECURITY_DESCRIPTOR descriptor;
  const bool done = BuildAcl(everyone, aclBuffer) &&
                    ::InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) &&
                    ::SetSecurityDescriptorDacl(&descriptor, TRUE,
                                                reinterpret_cast<PACL>(aclBuffer.data()), FALSE) &&
                    ::SetKernelObjectSecurity(process, DACL_SECURITY_INFORMATION, &descriptor);
  const DWORD error = ::GetLastError();
  ::FreeSid(everyone);
  ::SetLastError(error);
  return done;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: denyvmwrite PID" << std::endl;
    return 3;
  }
  const auto pid = static_cast<DWORD>(std::strtoul(argv[1], nullptr, 10));
  const HANDLE process = ::OpenProcess(WRITE_DAC | READ_CONTROL, FALSE, pid);
  if (process == nullptr) return Error("open");
  const bool denied = DenyWrites(process);
  if (!denied) return Error("deny");
  ::CloseHandle(process);
  if (!CanOpen(pid, kReadAccess)) return Error("read");
  const bool writable = CanOpen(pid, kWriteAccess);
  std::cout << (writable ? "not-denied" : "denied") << std::endl;
  return writable ? 1 : 0;
}
