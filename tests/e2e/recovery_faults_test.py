#!/usr/bin/env python3
"""How a later run reads what a stopped command left behind, end to end on the real program.

Usage: recovery_faults_test.py TAVROLINDE MEMHOLDER [--wine WINE PREFIX] [--case NAME]...

Each case stops or disturbs a command for real at one chosen moment, then runs what a user runs
next and checks what the files hold. A kill, a delay or an error at one system call comes from
strace's fault injection (`-e inject=SYSCALL:signal=SIGKILL:when=N`, `delay_exit=`, `error=`);
the N is found by a rehearsal: the same command on the same files, traced with strace, names the
call (a rename over one file, a write into the target, ...), so that the case still lands on that
call when the program makes more or fewer calls of that kind. Other faults are a real file copied
over the target with cp, a second run started while the first waits, a helper process that ends.

A case marked open_fault=True is a known fault of today's program: while its checks fail, the
runner reports "KNOWN FAULT, still failing" and counts it as passed; once they all hold it reports
the case as FAILED, so that whoever fixed it removes the marker. A case whose fault could not be
caused (a kill that did not land) is always FAILED: that is a fault of the test, not a finding.

Run one case alone with --case (repeatable), e.g. from the repository's top:
    tests/e2e/recovery_faults_test.py build/linux/patcher/Tavrolinde \\
        build/linux/tests/memholder --case roll_back_into_replaced_file
(all of them: ctest --preset linux -R patcher_recovery_faults). With --wine the Windows program
runs under Wine: there the stopped restores are stopped by SIGKILL once their record stands, the
only-copy case runs as natively, and the cases that need strace are skipped (strace would trace
Wine's own processes too); the prefix's wineserver is ended when the test ends. Natively without
strace those cases are skipped and said so. Standard library only.
"""

import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time

from e2e import SKIPPED, wine_unavailable
from fault_checks import FAILURES, check, make_patch, read, write
from wine_server import end_wineserver

PROGRAM = os.path.abspath(sys.argv[1])
MEMHOLDER = os.path.abspath(sys.argv[2])
WINE = sys.argv[4] if len(sys.argv) > 4 and sys.argv[3] == "--wine" else None
ONLY = [sys.argv[i + 1] for i in range(len(sys.argv) - 1) if sys.argv[i] == "--case"]
ENV = dict(os.environ)
if WINE:
    ENV.update(WINEPREFIX=os.path.abspath(sys.argv[5]), WINEDEBUG="-all")
    ENV.pop("DISPLAY", None)
LAUNCH = [WINE] if WINE else []
STRACE = shutil.which("strace")

# Facts that must hold for a case's fault to have been caused at all; a miss is the test's fault.
NOT_CAUSED = []


def caused(condition, message):
    if not condition:
        NOT_CAUSED.append(message)
        print("NOT CAUSED " + message)
    return condition


def local(name):
    """A file of the working folder as a target argument (it must hold a separator)."""
    return ".\\" + name if WINE else "./" + name


def run(folder, args, stdin=subprocess.DEVNULL, timeout=120):
    return subprocess.run(LAUNCH + [PROGRAM] + args, cwd=folder, stdin=stdin,
                          capture_output=True, timeout=timeout, env=ENV)


def start(folder, args):
    return subprocess.Popen(LAUNCH + [PROGRAM] + args, cwd=folder, stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=ENV)


def read_until(process, marker, timeout=60):
    """Standard output of a running program up to `marker` (bytes, or a tuple of them: the
    first that comes), or its end."""
    markers = marker if isinstance(marker, tuple) else (marker,)
    seen = b""
    deadline = time.monotonic() + timeout
    while not any(m in seen for m in markers) and time.monotonic() < deadline:
        chunk = process.stdout.read1(4096)
        if not chunk:
            break
        seen += chunk
    return seen


def text(result):
    return (result.stdout + result.stderr).decode("latin-1")[-1200:]


def leftovers(folder):
    """Pending files, records and kept bytes of a command (hashed pending names start with ~)."""
    return sorted(n for n in os.listdir(folder)
                  if n.endswith((".tmp", ".interrupted", ".before")) or n.startswith("~"))


def two_source_folder(root):
    """A target of 10 bytes and a patch of two 2-byte sources at 2 and 6."""
    folder = tempfile.mkdtemp(dir=root)
    write(os.path.join(folder, "game.bin"), b"0123456789")
    make_patch(folder, [("a.bin", 2, b"AB"), ("b.bin", 6, b"CD")])
    return folder


# --- strace: one fault at one chosen system call --------------------------------------------

CALL = re.compile(rb"^(\d+) +(\w+)\((.*)\) += (-?\w+)")


def rehearse(folder, args, syscalls, chosen):
    """Runs the command traced (file descriptors shown with their paths) and returns (syscall,
    N) of the first call for which chosen(name, arguments, result) holds, N counting the calls of
    that syscall in that process; None when no call was chosen."""
    trace = os.path.join(tempfile.mkdtemp(), "trace")
    subprocess.run([STRACE, "-f", "-qq", "-y", "-s", "300", "-o", trace, "-e",
                    "trace=" + ",".join(syscalls), PROGRAM] + args, cwd=folder,
                   stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
    counts = {}
    found = None
    for line in read(trace).splitlines():
        match = CALL.match(line)
        if not match:
            continue
        pid, name, arguments, result = match.groups()
        key = (pid, name)
        counts[key] = counts.get(key, 0) + 1
        if found is None and chosen(name.decode(), arguments.decode("latin-1"),
                                    result.decode()):
            found = (name.decode(), counts[key])
    shutil.rmtree(os.path.dirname(trace))
    return found


def traced(args, call, action):
    """The command line of a run with `action` (e.g. "signal=SIGKILL") at the chosen call."""
    name, number = call
    return [STRACE, "-f", "-qq", "-o", "/dev/null", "-e", "trace=" + name, "-e",
            f"inject={name}:{action}:when={number}", PROGRAM] + args


# LeakSanitizer cannot work under ptrace and would end every traced run of a sanitizer build
# with exit code 1: a traced run's exit code is checked only without it.
TRACED_ENV = dict(ENV, ASAN_OPTIONS=":".join(
    filter(None, [ENV.get("ASAN_OPTIONS", ""), "detect_leaks=0"])))


def run_with_fault(folder, args, call, action, timeout=120):
    return subprocess.run(traced(args, call, action), cwd=folder, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=timeout, env=TRACED_ENV)


def names(file):
    """A quoted path argument that names `file` (relative to the working folder, or through any
    folder): a pattern for the arguments as strace shows them."""
    return re.compile(r'"(?:[^"]*/)?' + re.escape(file) + '"')


def rename_over(file):
    """Chooses the rename whose new name (its last path argument) is `file`."""
    def chosen(name, arguments, result):
        paths = re.findall(r'"(?:[^"\\]|\\.)*"', arguments)
        return name.startswith("rename") and bool(paths) and names(file).fullmatch(paths[-1])
    return chosen


def write_into(path):
    """Chooses a write into the file at `path`: absolute, or ending a path of the rehearsal's."""
    pattern = re.compile(r"\d+<" + ("" if path.startswith("/") else r"[^>]*/") +
                         re.escape(path) + ">")

    def chosen(name, arguments, result):
        return name.startswith(("write", "pwrite")) and pattern.match(arguments) is not None
    return chosen


def removal_of(file):
    def chosen(name, arguments, result):
        return name.startswith("unlink") and names(file).search(arguments) is not None
    return chosen


def creation_of(file):
    def chosen(name, arguments, result):
        return (names(file).search(arguments) is not None and
                ("O_CREAT" in arguments or name == "creat"))
    return chosen


def rehearse_on_copy(folder, args, syscalls, chosen):
    """rehearse() on a copy of the folder, which is removed again: the folder stays as it was."""
    copy = folder + ".rehearsal"
    shutil.copytree(folder, copy, symlinks=True)
    try:
        return rehearse(copy, args, syscalls, chosen)
    finally:
        shutil.rmtree(copy)


def kill_at(folder, args, syscalls, chosen, label):
    """Rehearses the command on a copy of the folder, then kills it for real at the chosen call;
    False (and the case not caused) when the rehearsal made no such call."""
    call = rehearse_on_copy(folder, args, syscalls, chosen)
    if not caused(call is not None, f"{label}: the rehearsal makes the chosen call"):
        return False
    killed = run_with_fault(folder, args, call, "signal=SIGKILL")
    return caused(killed.returncode != 0 and b"Patching done" not in killed.stdout,
                  f"{label}: the run is killed at the chosen call ({killed.returncode})")


def kill_restore_at_target_write(folder, which, label):
    """A restore of backup 0 into ./game.bin killed at its `which`th write into the target."""
    args = ["patch.txt", "0", local("game.bin"), "0"]
    writes = []

    def nth_write(name, arguments, result):
        if write_into("game.bin")(name, arguments, result):
            writes.append(arguments)
        return len(writes) == which

    if not kill_at(folder, args, ["write", "pwrite64", "writev", "pwritev"], nth_write, label):
        return False
    return caused(os.path.exists(os.path.join(folder, "a.bin.0.before.interrupted")),
                  f"{label}: the stopped restore left its record")


# Under Wine, without strace, a restore is stopped by SIGKILL while its record stands: sources
# of several MiB make that last long enough to be met.
RESTORE_SOURCE = 8 * 1024 * 1024 + 1 if WINE else 2


def patched_folder(root, seed):
    """A target of five sources' sizes, patched by a commit with backup 0 from two sources at 1
    and 3 sizes: the folder, the target's original bytes, and the patched ones."""
    size = RESTORE_SOURCE
    rng = random.Random(seed)
    original = rng.randbytes(5 * size)
    folder = tempfile.mkdtemp(dir=root)
    write(os.path.join(folder, "game.bin"), original)
    make_patch(folder, [("a.bin", size, rng.randbytes(size)),
                        ("b.bin", 3 * size, rng.randbytes(size))])
    run(folder, ["patch.txt", "0", local("game.bin"), "*"])
    return folder, original, read(os.path.join(folder, "game.bin"))


def backups_hold(folder, original):
    size = RESTORE_SOURCE
    return (read(os.path.join(folder, "a.bin.0")) == original[size:2 * size] and
            read(os.path.join(folder, "b.bin.0")) == original[3 * size:4 * size])


def stop_restore(folder, which, label, tries=20):
    """Stops a restore of backup 0 after its record: natively by a kill at its `which`th write
    into the target; under Wine by SIGKILL once its record stands (a restore that completed
    first is committed over again and tried once more)."""
    if not WINE:
        return kill_restore_at_target_write(folder, which, label)
    record = os.path.join(folder, "a.bin.0.before.interrupted")
    for _ in range(tries):
        restoring = subprocess.Popen(LAUNCH + [PROGRAM, "patch.txt", "0", local("game.bin"), "0"],
                                     cwd=folder, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                     env=ENV, start_new_session=True)
        while restoring.poll() is None and (not os.path.exists(record) or
                                            any(n.endswith(".tmp") for n in os.listdir(folder))):
            time.sleep(0.0005)
        try:
            os.kill(restoring.pid, 9)
        except ProcessLookupError:
            pass
        restoring.wait(timeout=60)
        if os.path.exists(record):
            return True
        run(folder, ["patch.txt", "0", local("game.bin"), "*"])
    return caused(False, f"{label}: no kill landed while the restore's record stood")


# --- The cases ---------------------------------------------------------------------------------

CASES = []


def case(open_fault=False, uses_strace=True):
    """Registers a case; open_fault marks a known fault of today's program."""
    def register(function):
        function.open_fault = open_fault
        function.uses_strace = uses_strace
        CASES.append(function)
        return function
    return register


@case(uses_strace=False)
def roll_back_into_replaced_file(root):
    """A restore stopped between its two writes into the target (natively a kill at the second
    write; under Wine SIGKILL while its record stands); then a newer game file is copied over
    the target as cp does it (the same file, new bytes everywhere). The next run, a mere test
    (+0), must not write the old patched bytes into that file: at no place does the target hold
    the kept bytes or backup 0's. It says so on standard error, naming the record."""
    folder, original, _ = patched_folder(root, 1)
    if not stop_restore(folder, 2, "replaced file"):
        return
    newer = random.Random(2).randbytes(len(original))
    with open(os.path.join(folder, "game.bin"), "r+b") as handle:  # as cp does: same file
        handle.write(newer)
    tested = run(folder, ["patch.txt", "0", local("game.bin"), "+0"])
    check(read(os.path.join(folder, "game.bin")) == newer,
          "replaced file: nothing is written into the new file (" + text(tested) + ")")
    check(b"a.bin.0.before.interrupted" in tested.stderr and b"nothing was written" in
          tested.stderr and b"Restoring backup 0" in tested.stderr,
          "replaced file: standard error names the record and the way out (" + text(tested) + ")")
    check(backups_hold(folder, original), "replaced file: backup 0 untouched")
    check(os.path.exists(os.path.join(folder, "a.bin.0.before.interrupted")),
          "replaced file: the record stays")
    # The way out it names: the restore of backup 0 writes backup 0 into the new file.
    restored = run(folder, ["patch.txt", "0", local("game.bin"), "0"])
    size = RESTORE_SOURCE
    expected = bytearray(newer)
    expected[size:2 * size] = original[size:2 * size]
    expected[3 * size:4 * size] = original[3 * size:4 * size]
    check(read(os.path.join(folder, "game.bin")) == bytes(expected) and not leftovers(folder),
          "replaced file: restoring backup 0 then completes (" + text(restored) + ")")


@case(uses_strace=False)
def only_copy_question_window(root):
    """Commit v1, change a source, commit v2: backup 0 holds the only copy of the original, so
    an interactive run asks once more. While that question waits, another program writes the
    target at a source's place. ENTER must not commit: the other program's bytes would be in
    neither the target nor a backup. Expected as for the same write during the main prompt:
    "patching FAILED!", the target as the other program left it, backup 0 the original."""
    folder = tempfile.mkdtemp(dir=root)
    write(os.path.join(folder, "game.bin"), b"0123456789")
    make_patch(folder, [("a.bin", 2, b"AB")])
    run(folder, ["patch.txt", "0", local("game.bin"), "*"])
    write(os.path.join(folder, "a.bin"), b"XY")
    patcher = start(folder, ["patch.txt", "0", local("game.bin")])
    read_until(patcher, b">> ")
    patcher.stdin.write(b"\n")
    patcher.stdin.flush()
    asked = read_until(patcher, b"only copy")
    if not caused(b"only copy" in asked, "only copy window: the question is asked"):
        patcher.kill()
        patcher.communicate()
        return
    with open(os.path.join(folder, "game.bin"), "r+b") as handle:
        handle.seek(2)
        handle.write(b"!!")  # the other program, while the question waits
    out, err = patcher.communicate(b"\n", timeout=120)
    check(b"patching FAILED!" in out and b"Patching done" not in out,
          "only copy window: the commit is refused (" + (out + err).decode("latin-1")[-600:] + ")")
    check(read(os.path.join(folder, "game.bin")) == b"01!!456789",
          "only copy window: the target holds the other program's bytes")
    check(read(os.path.join(folder, "a.bin.0")) == b"23", "only copy window: backup 0 kept")
    check(b"changed since" in err, "only copy window: standard error says why")
    check(leftovers(folder) == [], "only copy window: no pending backup or record is left (" +
          ", ".join(leftovers(folder)) + ")")


# (label, what the user does to the files after the stopped restore, whether the patch still
# fits the target)
LIFE_SENTENCES = [
    ("kept files removed", lambda folder, original: [
        os.remove(os.path.join(folder, n)) for n in ("a.bin.0.before", "b.bin.0.before")], True),
    ("shorter target", lambda folder, original: write_in_place(
        os.path.join(folder, "game.bin"), original[:3 * RESTORE_SOURCE + 1]), False),
]

# (request, its last line on standard output when the patch fits the target; None: refused)
LIFE_SENTENCE_REQUESTS = [
    ("+0", b"backup 0, exiting."),
    ("--", b"[backup files deleted, exiting]"),
    ("*", None),
    ("0", b"Backup restoring done"),
]


def write_in_place(path, data):
    """What cp does to an existing file: the same file, truncated and written."""
    with open(path, "r+b") as handle:
        handle.truncate(0)
        handle.write(data)


def check_life_sentence(label, folder, original, fits, request, done, result, before):
    """What one request must do after a stopped restore that cannot be rolled back."""
    record = os.path.join(folder, "a.bin.0.before.interrupted")
    now = read(os.path.join(folder, "game.bin"))
    check(b"a.bin.0.before.interrupted" in result.stderr,
          f"{label}: standard error names the record (" + text(result) + ")")
    check(b"backup restoring FAILED!" not in result.stdout,
          f"{label}: not ended by the record (" + text(result) + ")")
    if not fits:
        check(b"game.bin" in result.stderr and b"fewer than" in result.stderr,
              f"{label}: the reason names the target (" +
              result.stderr.decode("latin-1")[-400:] + ")")
        check(now == before and os.path.exists(record), f"{label}: nothing written, record kept")
    elif request == "0":  # completes the stopped restore: the way out
        check(done in result.stdout and now == original and not leftovers(folder),
              f"{label}: the restore completes, nothing left over ({leftovers(folder)})")
        committed = run(folder, ["patch.txt", "0", local("game.bin"), "*"])
        check(b"Patching done" in committed.stdout,
              f"{label}: then a commit completes (" + text(committed) + ")")
    elif done is None:  # a commit with backup 0 would replace backup 0 by a half-restored target
        check(b"Patching done" not in result.stdout and b"Restoring backup 0" in result.stderr,
              f"{label}: the commit is refused with the way out (" + text(result) + ")")
        check(now == before and backups_hold(folder, original) and os.path.exists(record),
              f"{label}: the target, backup 0 and the record as they were")
    else:
        check(done in result.stdout, f"{label}: the command completes (" + text(result) + ")")
        check(now == before and os.path.exists(record),
              f"{label}: nothing written into the target, the record kept")


@case(uses_strace=False)
def restore_record_life_sentence(root):
    """A restore stopped after its record (natively a kill at its first write into the target;
    under Wine SIGKILL while the record stands); then the user removes the kept ".before" files,
    or copies a shorter file over the target (cutting the second source's place). No run can put
    the kept bytes back, and none writes the target for it. Every command names the way out (the
    record's file) and none ends in "backup restoring FAILED!": with the kept files gone the
    test and the deletion complete, a commit with backup 0 is refused (it would replace backup 0
    by a half-restored target), and the restore of backup 0 completes the stopped one; with a
    short target the reason names the target. Each request on a restore stopped afresh."""
    for label, disturb, fits in LIFE_SENTENCES:
        for request, done in LIFE_SENTENCE_REQUESTS:
            named = f"life sentence, {label}, {request}"
            folder, original, _ = patched_folder(root, 3)
            if not stop_restore(folder, 1, named):
                continue
            disturb(folder, original)
            before = read(os.path.join(folder, "game.bin"))
            result = run(folder, ["patch.txt", "0", local("game.bin"), request])
            check_life_sentence(named, folder, original, fits, request, done, result, before)


# (label, the stopped command, the file it was about to replace, that file's other half and what
# the command had given it, the folder)
CHANGED_SINCE = [
    ("copy +01", "+01", "b.bin.1", ("a.bin.1", b"a0"), lambda root: copy_folder(root)),
    ("rebuild -0", "-0", "b.bin", ("a.bin", b"23"), two_source_folder),
]


@case()
def roll_forward_over_changed_file(root):
    """A copy or a rebuild killed between its two renames; then another program writes the
    file whose rename was still to come. The next run must not rename the stopped command's
    file over it: it keeps the other program's bytes, standard error names it, its pending
    file and the record (the way out), and both stay. Without that write the next run finishes
    the command (the table of stopped copies and rebuilds in commit_faults_test.py)."""
    for label, request, file, (other, given), make in CHANGED_SINCE:
        label = "changed since, " + label
        folder = make(root)
        args = ["patch.txt", "0", local("game.bin"), request]
        if not kill_at(folder, args, ["rename", "renameat", "renameat2"], rename_over(file),
                       label):
            continue
        caused(read(os.path.join(folder, other)) == given, f"{label}: the first file replaced")
        write_in_place(os.path.join(folder, file), b"!!")  # another program, in place
        result = run(folder, ["patch.txt", "0", local("game.bin"), "+0"])
        check(read(os.path.join(folder, file)) == b"!!",
              f"{label}: the other program's bytes stay (" + text(result) + ")")
        check(read(os.path.join(folder, other)) == given, f"{label}: the first file as replaced")
        record = next((n for n in leftovers(folder) if n.endswith(".interrupted")), "")
        check(record and os.path.exists(os.path.join(folder, file + ".tmp")),
              f"{label}: the pending file and the record stay ({leftovers(folder)})")
        check(f'{file}"'.encode() in result.stderr and f"{file}.tmp".encode() in result.stderr
              and record.encode() in result.stderr,
              f"{label}: standard error names the file, its pending file and the record")
        for name in (file + ".tmp", record):  # the way out it names: keep the file
            if name and os.path.exists(os.path.join(folder, name)):
                os.remove(os.path.join(folder, name))
        again = run(folder, ["patch.txt", "0", local("game.bin"), "+0"])
        check(not leftovers(folder) and b"interrupted" not in again.stderr,
              f"{label}: then nothing is left over (" + text(again) + ")")


class Emulator:
    """memholder under a name of its own (so that the test finds only its own processes): its
    process id, the address of its block, and the block's bytes on request."""

    def __init__(self, executable):
        self.process = subprocess.Popen([executable], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, start_new_session=True)
        fields = dict(item.split("=") for item in self.process.stdout.readline().decode().split())
        self.pid, self.data = fields["pid"], fields["data"]

    def block(self, offset, count):
        self.process.stdin.write(f"dump {offset} {count}\n".encode())
        self.process.stdin.flush()
        return bytes.fromhex(self.process.stdout.readline().decode().strip())

    def end(self):
        try:
            os.killpg(self.process.pid, 9)
        except ProcessLookupError:
            pass
        self.process.wait()


def emulator_folder(root):
    """A folder with a copy of memholder under a unique short name and a patch of two sources
    for its block."""
    folder = tempfile.mkdtemp(dir=root)
    name = "emu" + os.path.basename(folder)[-8:].replace("_", "x")
    os.mkdir(os.path.join(folder, "bin"))
    executable = os.path.join(folder, "bin", name)
    shutil.copy(MEMHOLDER, executable)
    make_patch(folder, [("a.bin", 0, b"A" * 16), ("b.bin", 100, b"B" * 16)])
    return folder, name, executable


PROCESS_WRITES = ["write", "pwrite64", "pwritev", "process_vm_writev"]


def rehearse_commit_into(folder, name, executable, which):
    """The call of the `which`th write of a commit into a rehearsal emulator's memory; the
    rehearsal's backups are removed again and its emulator ended."""
    emulator = Emulator(executable)
    writes = []

    def nth_write(syscall, arguments, result):
        if (write_into(f"/proc/{emulator.pid}/mem")(syscall, arguments, result) or
                (syscall == "process_vm_writev" and arguments.startswith(emulator.pid + ","))):
            writes.append(arguments)
        return len(writes) == which

    try:
        call = rehearse(folder, ["patch.txt", emulator.data, name, "*"], PROCESS_WRITES,
                        nth_write)
    finally:
        emulator.end()
    for file in os.listdir(folder):
        if file.endswith(".0"):
            os.remove(os.path.join(folder, file))
    return call


def commit_into_new_process(folder, name, executable, label):
    """A commit into a new process of the emulator must complete and patch it; its result."""
    new = Emulator(executable)
    try:
        committed = run(folder, ["patch.txt", new.data, name, "*"])
        check(b"Patching done" in committed.stdout and committed.returncode == 1,
              f"{label}: a commit into the new process completes (" + text(committed) + ")")
        check(new.block(0, 16) == b"A" * 16 and new.block(100, 16) == b"B" * 16,
              f"{label}: the new process is patched")
    finally:
        new.end()
    return committed


@case()
def commit_record_of_ended_process(root):
    """A commit into an emulator (named by its executable's name) killed between its two
    writes into the process's memory; the emulator ends and is started again (a new process of
    the same name). The record belongs to a process that has ended: a commit into the new
    process must complete ("Patching done", its memory patched), and the run says that the
    record is of the ended process (its id)."""
    folder, name, executable = emulator_folder(root)
    call = rehearse_commit_into(folder, name, executable, 2)
    if not caused(call is not None, "ended process: the rehearsal writes twice"):
        return
    old = Emulator(executable)
    try:
        killed = run_with_fault(folder, ["patch.txt", old.data, name, "*"], call,
                                "signal=SIGKILL")
        if not caused(killed.returncode != 0 and
                      os.path.exists(os.path.join(folder, "a.bin.0.interrupted")),
                      "ended process: the commit is killed after its record"):
            return
    finally:
        old.end()
    committed = commit_into_new_process(folder, name, executable, "ended process")
    check(old.pid.encode() in committed.stderr and b"has ended" in committed.stderr,
          "ended process: the record is named as the ended process's")
    check(b"may be half patched" not in committed.stderr,
          "ended process: no warning that the new process may be half patched")
    check(not leftovers(folder), f"ended process: nothing left over ({leftovers(folder)})")


@case()
def record_of_another_live_process(root):
    """The same stopped commit, but its emulator still runs while a second one of the same name
    is started: the record is that running process's, not the second one's. A run on the second
    leaves it alone (named as another target's, no warning of a half patched target); a run on
    the first still finds its commit unfinished."""
    folder, name, executable = emulator_folder(root)
    call = rehearse_commit_into(folder, name, executable, 2)
    if not caused(call is not None, "live process: the rehearsal writes twice"):
        return
    first, second = Emulator(executable), None
    try:
        killed = run_with_fault(folder, ["patch.txt", first.data, name, "*"], call,
                                "signal=SIGKILL")
        record = os.path.join(folder, "a.bin.0.interrupted")
        if not caused(killed.returncode != 0 and os.path.exists(record),
                      "live process: the commit is killed after its record"):
            return
        second = Emulator(executable)
        # The name finds the newest process of that name; the first is named by its id.
        on_second = run(folder, ["patch.txt", second.data, name, "+0"])
        check(os.path.exists(record), "live process: the first process's record stays")
        check(b"another target" in on_second.stderr and
              b"may be half patched" not in on_second.stderr,
              "live process: a run on the second names the record as another target's (" +
              text(on_second) + ")")
        on_first = run(folder, ["patch.txt", first.data, first.pid, "+0"])
        check(b"may be half patched" in on_first.stderr,
              "live process: a run on the first still finds its commit unfinished (" +
              text(on_first) + ")")
    finally:
        first.end()
        if second:
            second.end()


@case()
def commit_into_process_that_ends(root):
    """The emulator ends while the commit writes into it: the first write into its memory is
    held back (strace delay), the emulator is killed meanwhile. The commit fails; it must not
    leave a record that blocks the next emulator: a commit into a new process of the same name
    then completes, and the failed run names the ended process."""
    folder, name, executable = emulator_folder(root)
    call = rehearse_commit_into(folder, name, executable, 1)
    if not caused(call is not None, "process ends: the rehearsal writes into the process"):
        return
    old = Emulator(executable)
    try:
        held = subprocess.Popen(traced(["patch.txt", old.data, name, "*"], call,
                                       "delay_enter=2000000"),
                                cwd=folder, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        record = os.path.join(folder, "a.bin.0.interrupted")
        deadline = time.monotonic() + 30
        while not os.path.exists(record) and held.poll() is None and time.monotonic() < deadline:
            time.sleep(0.01)
        time.sleep(0.3)  # the write into the process is held back now
    finally:
        old.end()
    out, err = held.communicate(timeout=60)
    if not caused(b"patching FAILED!" in out, "process ends: the commit fails (" +
                  (out + err).decode("latin-1")[-400:] + ")"):
        return
    check(old.pid.encode() in err and b"has ended" in err,
          "process ends: the failure names the ended process (" +
          err.decode("latin-1")[-400:] + ")")
    check(b'(type "0")' not in err, "process ends: no restore into the ended process advised")
    check(not os.path.exists(os.path.join(folder, "a.bin.0.interrupted")),
          "process ends: the record of the ended process is gone")
    commit_into_new_process(folder, name, executable, "process ends")


def copy_folder(root):
    """Two sources with backups 0 and 1 of their own bytes each; the target differs from both."""
    folder = two_source_folder(root)
    for name, data in [("a.bin.0", b"a0"), ("b.bin.0", b"b0"), ("a.bin.1", b"a1"),
                       ("b.bin.1", b"b1")]:
        write(os.path.join(folder, name), data)
    return folder


def new_file_same_bytes(folder):
    """The target replaced by another file with the same bytes (as an unpacker writes it)."""
    path = os.path.join(folder, "game.bin")
    write(path + ".new", read(path))
    os.replace(path + ".new", path)
    return local("game.bin")


def second_game_file(folder):
    write(os.path.join(folder, "other.bin"), read(os.path.join(folder, "game.bin")))
    return local("other.bin")


# (label, the target of the next run)
COPY_NEXT_RUNS = [("the same patch on a second game file", second_game_file),
                  ("the target replaced by a file of the same bytes", new_file_same_bytes)]


@case()
def copy_record_tied_to_target(root):
    """+01 killed between its renames: backup 1 of a.bin is replaced, b.bin's is still pending.
    A copy between backups does not depend on the target: the next run of the patch on any
    target finishes it (backup 1 wholly the copy, nothing left over)."""
    for label, next_target in COPY_NEXT_RUNS:
        label = "copy record, " + label
        folder = copy_folder(root)
        args = ["patch.txt", "0", local("game.bin"), "+01"]
        if not kill_at(folder, args, ["rename", "renameat", "renameat2"],
                       rename_over("b.bin.1"), label):
            continue
        caused(read(os.path.join(folder, "a.bin.1")) == b"a0" and
               read(os.path.join(folder, "b.bin.1")) == b"b1", f"{label}: backup 1 half copied")
        result = run(folder, ["patch.txt", "0", next_target(folder), "+1"])
        check(read(os.path.join(folder, "b.bin.1")) == b"b0",
              f"{label}: the copy is finished (" + text(result) + ")")
        check(not leftovers(folder), f"{label}: nothing left over ({leftovers(folder)})")


LONG = "n" * 246 + ".bin"  # its backup's pending name is longer than a folder entry may be


@case()
def long_name_stopped_copy(root):
    """+01 killed before the rename of backup 1 of a source with a 250-byte name (its pending
    file has a hashed name): the next run must finish the copy (that backup 1 wholly the copy)
    and leave nothing over, not call the complete pending file unfinished."""
    folder = tempfile.mkdtemp(dir=root)
    write(os.path.join(folder, "game.bin"), b"0123456789")
    make_patch(folder, [("a.bin", 2, b"AB"), (LONG, 6, b"CD")])
    for name, data in [("a.bin.0", b"a0"), (LONG + ".0", b"n0"), ("a.bin.1", b"a1"),
                       (LONG + ".1", b"n1")]:
        write(os.path.join(folder, name), data)
    args = ["patch.txt", "0", local("game.bin"), "+01"]
    if not kill_at(folder, args, ["rename", "renameat", "renameat2"], rename_over(LONG + ".1"),
                   "long name"):
        return
    caused(read(os.path.join(folder, LONG + ".1")) == b"n1", "long name: backup 1 half copied")
    result = run(folder, ["patch.txt", "0", local("game.bin"), "+1"])
    check(read(os.path.join(folder, LONG + ".1")) == b"n0",
          "long name: the copy is finished (" + text(result) + ")")
    check(read(os.path.join(folder, "a.bin.1")) == b"a0", "long name: a.bin.1 the copy")
    check(not leftovers(folder), f"long name: nothing left over ({leftovers(folder)})")


@case()
def symlinked_backup_stopped_commit(root):
    """Backup 0 of the source is a symbolic link to a file elsewhere; a commit is killed at the
    rename over that backup, before it writes the target. The target never changed, so the
    advised restore of backup 0 must leave it with its bytes from before the commit (not put
    the link's old bytes into it), and nothing is left over."""
    folder = tempfile.mkdtemp(dir=root)
    elsewhere = tempfile.mkdtemp(dir=root)
    write(os.path.join(folder, "game.bin"), b"0123456789")
    make_patch(folder, [("a.bin", 2, b"AB")])
    write(os.path.join(elsewhere, "kept"), b"ol")
    os.symlink(os.path.join(elsewhere, "kept"), os.path.join(folder, "a.bin.0"))
    args = ["patch.txt", "0", local("game.bin"), "*"]
    if not kill_at(folder, args, ["rename", "renameat", "renameat2"], rename_over("a.bin.0"),
                   "symbolic link"):
        return
    caused(read(os.path.join(folder, "game.bin")) == b"0123456789",
           "symbolic link: the target was not written")
    advised = run(folder, ["patch.txt", "0", local("game.bin"), "0"])
    check(read(os.path.join(folder, "game.bin")) == b"0123456789",
          "symbolic link: the target keeps its bytes from before the commit (" +
          text(advised) + ")")
    check(not leftovers(folder), f"symbolic link: nothing left over ({leftovers(folder)})")
    check(read(os.path.join(elsewhere, "kept")) == b"ol",
          "symbolic link: the file the link pointed to keeps its bytes")


@case()
def copy_into_sources_locks_late(root):
    """+0- is held right after its rename over the last source (strace delay after the call); a
    second run of the patch on another target starts meanwhile. The new sources are locked from
    their renames on, so the second run is refused at once and changes nothing; the copy, which
    replaced both sources, ends as a copy that succeeded ("Succefully copied"), not with "can`t
    open source file" and "nothing was changed"."""
    folder = copy_folder(root)
    write(os.path.join(folder, "other.bin"), b"0123456789")
    args = ["patch.txt", "0", local("game.bin"), "+0-"]
    call = rehearse_on_copy(folder, args, ["rename", "renameat", "renameat2"],
                            rename_over("b.bin"))
    if not caused(call is not None, "late lock: the rehearsal renames over b.bin"):
        return
    copying = subprocess.Popen(traced(args, call, "delay_exit=5000000"), cwd=folder,
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, env=TRACED_ENV)
    deadline = time.monotonic() + 30
    while read(os.path.join(folder, "b.bin")) != b"b0" and time.monotonic() < deadline:
        time.sleep(0.005)
    second = start(folder, ["patch.txt", "0", local("other.bin")])
    # At its prompt, or refused at once (an interactive refusal waits for ENTER).
    seen = read_until(second, (b">> ", b"(press ENTER to exit)"), timeout=20)
    caused(copying.poll() is None, "late lock: the second run started while the copy was held")
    out, err = copying.communicate(timeout=60)
    rest, _ = second.communicate(b"n\n", timeout=60)
    caused(read(os.path.join(folder, "a.bin")) == b"a0" and
           read(os.path.join(folder, "b.bin")) == b"b0", "late lock: both sources replaced")
    check(b"Succefully copied, exiting." in out and b"can`t open source file" not in out,
          "late lock: the copy ends as done (" + (out + err).decode("latin-1")[-500:] + ")")
    check(b"nothing was changed" not in err, "late lock: no claim that nothing changed")
    check(b"can`t open source file" in seen and b">> " not in seen,
          "late lock: the second run is refused at once (" +
          (seen + rest).decode("latin-1")[-500:] + ")")
    check(read(os.path.join(folder, "other.bin")) == b"0123456789" and not leftovers(folder),
          f"late lock: the second run changed nothing ({leftovers(folder)})")


@case()
def writability_probe_creates_file(root):
    """A commit with backup 0 where no backup 0 exists. Its check that backup 0 may be written
    must create no file under that name: traced, no call creates "a.bin.0" itself (only its
    pending file). A kill at the removal of the probe's pending file leaves no a.bin.0 that
    later runs offer as backup 0 ("Target is equal to backup 0"), and the next run removes the
    pending file as unfinished. One source, so that its backup alone makes a backup 0."""
    folder = tempfile.mkdtemp(dir=root)
    write(os.path.join(folder, "game.bin"), b"0123456789")
    make_patch(folder, [("a.bin", 2, b"AB")])
    args = ["patch.txt", "0", local("game.bin"), "*"]
    created = rehearse_on_copy(folder, args, ["open", "openat", "openat2", "creat"],
                               creation_of("a.bin.0"))
    check(created is None, "probe: nothing creates a.bin.0 before its rename")
    removal = rehearse_on_copy(folder, args, ["unlink", "unlinkat"], removal_of("a.bin.0.tmp"))
    if not caused(removal is not None, "probe: the rehearsal removes the probe's pending file"):
        return
    killed = run_with_fault(folder, args, removal, "signal=SIGKILL")
    caused(killed.returncode != 0 and b"Patching done" not in killed.stdout,
           "probe: the commit is killed at the probe's removal")
    check(not os.path.exists(os.path.join(folder, "a.bin.0")),
          "probe: a kill leaves no backup 0 (" + ", ".join(sorted(os.listdir(folder))) + ")")
    check(read(os.path.join(folder, "game.bin")) == b"0123456789", "probe: target untouched")
    tested = run(folder, ["patch.txt", "0", local("game.bin"), "+0"])
    check(b"Target is equal to backup 0" not in tested.stdout and
          b"No previous backups found" in tested.stdout,
          "probe: no backup 0 is offered (" + text(tested) + ")")
    check(not leftovers(folder), f"probe: the next run removed the pending file "
          f"({leftovers(folder)})")


@case()
def record_cannot_be_removed(root):
    """The commit cannot remove its record at its end (every removal of it fails with EACCES,
    as in a folder that turned read-only meanwhile; as root a chmod would not stop it). The
    target and backup 0 are complete, but while the record stays every later run takes the
    commit for an interrupted one; so the run ends as a failed commit ("patching FAILED!", exit
    code 0), never "Patching done", and standard error names the record, the reason and the way
    out. Removing the record, as it says, leaves a patched target that later runs accept."""
    folder = two_source_folder(root)
    args = ["patch.txt", "0", local("game.bin"), "*"]
    call = rehearse_on_copy(folder, args, ["unlink", "unlinkat"],
                            removal_of("a.bin.0.interrupted"))
    if not caused(call is not None, "record kept: the rehearsal removes the record"):
        return
    name, number = call
    result = run_with_fault(folder, args, (name, f"{number}+"), "error=EACCES")
    record = os.path.join(folder, "a.bin.0.interrupted")
    if not caused(os.path.exists(record), "record kept: the removal failed"):
        return
    check(b"Patching done" not in result.stdout and b"patching FAILED!" in result.stdout and
          result.returncode == 0,
          f"record kept: a failed commit, not \"Patching done\" ({result.returncode}, " +
          text(result) + ")")
    check(b"a.bin.0.interrupted" in result.stderr and b"Permission denied" in result.stderr and
          b"Until that file is removed" in result.stderr,
          "record kept: standard error names the record, the reason and the way out")
    check(read(os.path.join(folder, "game.bin")) == b"01AB45CD89" and
          read(os.path.join(folder, "a.bin.0")) == b"23" and
          read(os.path.join(folder, "b.bin.0")) == b"67",
          "record kept: the target is patched and backup 0 holds its bytes from before")
    os.remove(record)
    after = run(folder, args)
    check(b"[nothing to do, exiting]" in after.stdout and b"did not complete" not in after.stderr,
          "record kept: once the record is removed the patch stands (" + text(after) + ")")


def main():
    unknown = sorted(set(ONLY) - {c.__name__ for c in CASES})
    if unknown:
        print("no such case: " + ", ".join(unknown))
        return 2
    cases = [c for c in CASES if not ONLY or c.__name__ in ONLY]
    if WINE:
        reason = wine_unavailable(WINE, PROGRAM)
        if reason:
            print(f"SKIP: {reason}")
            return SKIPPED
    root = tempfile.mkdtemp()
    failed = ran = 0
    anchor = None
    try:
        if WINE:
            # The first start creates the prefix, which must not meet a case's time limits; an
            # anchor process keeps its wineserver and Wine's own processes up, so that no kill of
            # a case meets them while they start.
            subprocess.run(LAUNCH + [PROGRAM, "--version"], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, env=ENV, check=False, timeout=600)
            anchor = subprocess.Popen(LAUNCH + [MEMHOLDER], stdin=subprocess.PIPE,
                                      stdout=subprocess.PIPE, env=ENV, start_new_session=True)
            anchor.stdout.readline()
        for test in cases:
            if test.uses_strace and (WINE or not STRACE):
                # Under Wine strace would trace Wine's own processes too.
                print(f"SKIP {test.__name__}: " + ("its fault is caused with strace, natively"
                                                  if WINE else "strace is not installed"))
                continue
            ran += 1
            before, not_caused = len(FAILURES), len(NOT_CAUSED)
            test(root)
            holds = len(FAILURES) == before
            if len(NOT_CAUSED) != not_caused:
                verdict = "FAILED (its fault was not caused) "
            elif test.open_fault:
                verdict = ("FAILED (the known fault holds now: remove its open_fault marker) "
                           if holds else "KNOWN FAULT, still failing: ")
            else:
                verdict = "PASS " if holds else "FAILED "
            failed += verdict.startswith("FAILED")
            print(verdict + test.__name__)
    finally:
        shutil.rmtree(root, ignore_errors=True)
        if anchor:
            anchor.stdin.close()
            anchor.wait(timeout=60)
        if WINE:
            end_wineserver(WINE, ENV)
    if failed:
        return 1
    return 0 if ran else SKIPPED


if __name__ == "__main__":
    sys.exit(main())
