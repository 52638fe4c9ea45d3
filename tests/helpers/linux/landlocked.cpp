// landlocked: runs a program that may open files for writing only beneath one folder, beside a
// target process that it may read but not write. Root writes any process through
// /proc/PID/mem; under Landlock, opening that file for writing fails like any file outside the
// allowed folder, while reading it still works.
//
// Usage: landlocked FOLDER HOLDER [HOLDER_ARGS...] -- PROGRAM [ARGS...]
//
// The helper restricts itself (no_new_privs, then a Landlock ruleset that handles writing and
// truncating files and allows both only beneath FOLDER) and starts HOLDER, a program that
// prints one line "pid=<id> data=<address> ..." and then answers "dump" and "quit" on its
// standard input, as memholder does. Landlock lets a process read the memory of processes in
// its own domain only, so the holder must be started from here, not beside this helper.
//
// Once the holder has spoken, the helper checks that /proc/<id>/mem opens for reading and not
// for writing, writes the holder's line to FOLDER/holder.txt, replaces "{PID}" and "{DATA}" in
// ARGS by the holder's values and runs PROGRAM with this helper's standard streams. After it,
// the holder's "dump" answer goes to FOLDER/holder-dump.txt and the holder is told to quit.
//
// Exit code: PROGRAM's own (128 + the signal if a signal ended it); 3 on wrong usage or a
// failed step (the reason on standard error); 4 when the memory file is not read-only as
// described above.

#include <fcntl.h>
#include <linux/landlock.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#ifndef LANDLOCK_ACCESS_FS_TRUNCATE
#define LANDLOCK_ACCESS_FS_TRUNCATE (1ULL << 14)
#endif

namespace {

constexpr int kFailed = 3;
constexpr int kNotReadOnly = 4;
constexpr int kTruncateAbi = 3;  // the first Landlock version that handles truncation

struct Usage {
  std::string Folder;
  std::vector<std::string> Holder;
  std::vector<std::string> Program;
};

bool ParseUsage(int argc, char** argv, Usage& usage) {
  std::vector<std::string> words(argv + 1, argv + argc);
  if (words.size() < 4) return false;
  usage.Folder = words[0];
  std::size_t i = 1;
  for (; i < words.size() && words[i] != "--"; ++i) usage.Holder.push_back(words[i]);
  usage.Program.assign(words.begin() + static_cast<std::ptrdiff_t>(std::min(i + 1, words.size())),
                       words.end());
  return !usage.Holder.empty() && !usage.Program.empty();
}

std::string Reason(const std::string& step) {
  return step + ": " + std::strerror(errno);
}

// Empty on success, else the reason.
std::string RestrictWritesTo(const std::string& folder) {
  const long abi =
      syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  if (abi < 1) return Reason("Landlock is not available");
  std::uint64_t handled = LANDLOCK_ACCESS_FS_WRITE_FILE;
  if (abi >= kTruncateAbi) handled |= LANDLOCK_ACCESS_FS_TRUNCATE;

  landlock_ruleset_attr ruleset{};
  ruleset.handled_access_fs = handled;
  const long rulesetFd = syscall(SYS_landlock_create_ruleset, &ruleset, sizeof ruleset, 0);
  if (rulesetFd < 0) return Reason("landlock_create_ruleset");
  const int folderFd = open(folder.c_str(), O_PATH | O_CLOEXEC);
  if (folderFd < 0) return Reason("open " + folder);
  landlock_path_beneath_attr beneath{};
  beneath.allowed_access = handled;
  beneath.parent_fd = folderFd;
  if (syscall(SYS_landlock_add_rule, rulesetFd, LANDLOCK_RULE_PATH_BENEATH, &beneath, 0) != 0) {
    return Reason("landlock_add_rule");
  }
  close(folderFd);
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return Reason("no_new_privs");
  if (syscall(SYS_landlock_restrict_self, rulesetFd, 0) != 0) {
    return Reason("landlock_restrict_self");
  }
  close(static_cast<int>(rulesetFd));
  return {};
}

std::vector<char*> ArgumentVector(std::vector<std::string>& words) {
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  return argv;
}

// In a child: runs the program, or ends the child with kFailed.
[[noreturn]] void Exec(std::vector<std::string> words) {
  std::vector<char*> argv = ArgumentVector(words);
  execv(argv[0], argv.data());
  std::cerr << "landlocked: " << Reason("exec " + words[0]) << std::endl;
  _exit(kFailed);
}

struct Holder {
  pid_t Pid = -1;
  int In = -1;   // its standard input
  int Out = -1;  // its standard output
};

bool StartHolder(const std::vector<std::string>& command, Holder& holder) {
  int toHolder[2];
  int fromHolder[2];
  if (pipe2(toHolder, O_CLOEXEC) != 0 || pipe2(fromHolder, O_CLOEXEC) != 0) return false;
  holder.Pid = fork();
  if (holder.Pid < 0) return false;
  if (holder.Pid == 0) {
    dup2(toHolder[0], STDIN_FILENO);
    dup2(fromHolder[1], STDOUT_FILENO);
    Exec(command);
  }
  close(toHolder[0]);
  close(fromHolder[1]);
  holder.In = toHolder[1];
  holder.Out = fromHolder[0];
  return true;
}

std::string ReadLine(int fd) {
  std::string line;
  char c = 0;
  while (read(fd, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

std::string Ask(const Holder& holder, const std::string& command) {
  const std::string line = command + "\n";
  if (write(holder.In, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return {};
  return command == "quit" ? std::string() : ReadLine(holder.Out);
}

// "pid=1 data=2 ..." as a map from name to value.
std::map<std::string, std::string> Fields(const std::string& line) {
  std::map<std::string, std::string> fields;
  std::istringstream words(line);
  for (std::string word; words >> word;) {
    const std::size_t equals = word.find('=');
    if (equals != std::string::npos) fields[word.substr(0, equals)] = word.substr(equals + 1);
  }
  return fields;
}

bool Opens(const std::string& path, int flags) {
  const int fd = open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return false;
  close(fd);
  return true;
}

bool MemoryIsReadOnly(const std::string& pid) {
  const std::string path = "/proc/" + pid + "/mem";
  return Opens(path, O_RDONLY) && !Opens(path, O_RDWR);
}

bool WriteText(const std::string& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary);
  file << text << '\n';
  return static_cast<bool>(file.flush());
}

void Substitute(std::vector<std::string>& words, const std::map<std::string, std::string>& values) {
  for (std::string& word : words) {
    for (const auto& [name, value] : values) {
      for (std::size_t at = word.find(name); at != std::string::npos; at = word.find(name, at)) {
        word.replace(at, name.size(), value);
        at += value.size();
      }
    }
  }
}

int RunProgram(const std::vector<std::string>& command) {
  const pid_t pid = fork();
  if (pid < 0) return kFailed;
  if (pid == 0) Exec(command);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return kFailed;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int Fail(const std::string& reason) {
  std::cerr << "landlocked: " << reason << std::endl;
  return kFailed;
}

void StopHolder(const Holder& holder) {
  Ask(holder, "quit");
  close(holder.In);
  close(holder.Out);
  waitpid(holder.Pid, nullptr, 0);
}

}  // namespace

int main(int argc, char** argv) {
  Usage usage;
  if (!ParseUsage(argc, argv, usage)) {
    return Fail("usage: landlocked FOLDER HOLDER [ARGS...] -- PROGRAM [ARGS...]");
  }
  if (const std::string reason = RestrictWritesTo(usage.Folder); !reason.empty()) {
    return Fail(reason);
  }
  Holder holder;
  if (!StartHolder(usage.Holder, holder)) return Fail(Reason("starting the holder"));
  const std::string line = ReadLine(holder.Out);
  const std::map<std::string, std::string> fields = Fields(line);
  if (!fields.contains("pid") || !fields.contains("data")) {
    StopHolder(holder);
    return Fail("the holder said \"" + line + "\"");
  }
  if (!MemoryIsReadOnly(fields.at("pid"))) {
    StopHolder(holder);
    std::cerr << "landlocked: /proc/" << fields.at("pid") << "/mem is not read-only here"
              << std::endl;
    return kNotReadOnly;
  }
  if (!WriteText(usage.Folder + "/holder.txt", line)) {
    StopHolder(holder);
    return Fail(Reason("holder.txt"));
  }
  Substitute(usage.Program, {{"{PID}", fields.at("pid")}, {"{DATA}", fields.at("data")}});
  const int exitCode = RunProgram(usage.Program);
  const bool dumped = WriteText(usage.Folder + "/holder-dump.txt", Ask(holder, "dump"));
  StopHolder(holder);
  if (!dumped) return Fail(Reason("holder-dump.txt"));
  return exitCode;
}
