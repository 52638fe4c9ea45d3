#!/usr/bin/env python3
"""Faults caused in the middle of a commit, end to end on the real program.

Usage: commit_faults_test.py TAVROLINDE MEMHOLDER [--wine WINE PREFIX]

Under Wine the helper terminator.exe is taken from MEMHOLDER's folder.

Each fault is caused, not assumed: a file-size limit that stops the target write, a small tmpfs
that fills while the backups are saved, the target process ended while the prompt waits, and
abrupt ends at random moments of a commit over large sources (SIGKILL; under Wine also Windows'
own TerminateProcess). After each, what the user can do next (the same command again, a restore)
must give back the target's original bytes, and backups of other numbers stay untouched. With
--wine the Windows programs run under Wine (the limit, the mount and the signals still come from
this Linux machine); the prefix's wineserver is ended when the test ends, also when it fails.
Standard library only.
"""

import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

from e2e import SKIPPED, wine_unavailable

PROGRAM = os.path.abspath(sys.argv[1])
MEMHOLDER = os.path.abspath(sys.argv[2])
WINE = sys.argv[4] if len(sys.argv) > 4 and sys.argv[3] == "--wine" else None
ENV = dict(os.environ)
if WINE:
    ENV.update(WINEPREFIX=os.path.abspath(sys.argv[5]), WINEDEBUG="-all")
    ENV.pop("DISPLAY", None)
LAUNCH = [WINE] if WINE else []
TERMINATOR = os.path.join(os.path.dirname(MEMHOLDER), "terminator.exe") if WINE else None
FAILURES = []


def local(name):
    """A file of the working folder as a target argument (it must hold a separator)."""
    return ".\\" + name if WINE else "./" + name


def absolute(path):
    return "Z:" + path.replace("/", "\\") if WINE else path


def stop(process):
    """kill -9 of a helper and of every process in its group."""
    try:
        os.killpg(process.pid, 9)
    except ProcessLookupError:
        pass
    process.wait()


def check(condition, message):
    if not condition:
        FAILURES.append(message)
        print("FAIL " + message)


def write(path, data):
    with open(path, "wb") as handle:
        handle.write(data)


def read(path):
    with open(path, "rb") as handle:
        return handle.read()


def run(cwd, args, limit_kib=None, timeout=300):
    command = LAUNCH + [PROGRAM] + args
    if limit_kib is not None:
        command = ["sh", "-c", f'ulimit -f {limit_kib}; exec "$@"', "sh"] + command
    return subprocess.run(command, cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True,
                          timeout=timeout, env=ENV)


def make_patch(folder, sources):
    """sources: list of (name, offset, bytes); writes them and patch.txt."""
    lines = []
    for name, offset, data in sources:
        write(os.path.join(folder, name), data)
        lines.append(f"{offset} {name}")
    write(os.path.join(folder, "patch.txt"), ("\n".join(lines) + "\n").encode())


def pattern(size, seed):
    rng = random.Random(seed)
    return bytes(rng.getrandbits(8) for _ in range(min(size, 65536))) * (size // 65536 or 1)


def test_file_size_limit(root):
    """The target write meets the file-size limit: the written sources are put back at once, the
    same command again commits, and a restore gives the original target."""
    folder = tempfile.mkdtemp(dir=root)
    original = pattern(64 * 1024, 1)
    write(os.path.join(folder, "game.bin"), original)
    make_patch(folder, [("a.bin", 0, b"A" * 4096), ("b.bin", 8192, b"B" * 4096),
                        ("c.bin", 40960, b"C" * 4096)])  # c lies beyond a 16 KiB limit
    write(os.path.join(folder, "a.bin.3"), b"earlier backup 3")
    args = ["patch.txt", "0", local("game.bin"), "*"]

    first = run(folder, args, limit_kib=16)
    # The program puts back what it wrote and says so; a program that the limit's signal ends
    # instead (Wine does not ignore it) leaves the record, and the retry is refused.
    rolled_back = b"patching FAILED!" in first.stdout
    if rolled_back:
        check(read(os.path.join(folder, "game.bin")) == original,
              "file-size limit: the sources already written are put back")
    else:
        check(os.path.exists(os.path.join(folder, "a.bin.0.interrupted")),
              "file-size limit: a killed commit leaves its record")
    check(read(os.path.join(folder, "a.bin.0")) == original[:4096],
          "file-size limit: backup 0 holds the original bytes")

    again = run(folder, args)
    if rolled_back:
        check(again.returncode == 1, "file-size limit: the same command again commits")
    else:
        check(again.returncode == 0 and b"can`t open backup file for writing" in again.stdout,
              "file-size limit: the same command again is refused until backup 0 is restored")
    check(read(os.path.join(folder, "a.bin.0")) == original[:4096],
          "file-size limit: the retry keeps the original bytes in backup 0")
    run(folder, ["patch.txt", "0", local("game.bin"), "0"])
    check(read(os.path.join(folder, "game.bin")) == original,
          "file-size limit: restoring backup 0 gives the original target")
    check(read(os.path.join(folder, "a.bin.3")) == b"earlier backup 3",
          "file-size limit: backup 3 untouched")


def test_full_disk(root):
    """The folder of the backups fills up while they are saved: every old backup and the target
    stay byte for byte as they were."""
    mount = tempfile.mkdtemp(dir=root)
    if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", mount],
                      capture_output=True).returncode != 0:
        print("SKIP full disk: a 1 MiB tmpfs cannot be mounted here (needs root)")
        return
    try:
        target = os.path.join(root, "full-disk-game.bin")
        original = pattern(1024 * 1024, 2)
        write(target, original)
        make_patch(mount, [("a.bin", 0, b"A" * 300000), ("b.bin", 400000, b"B" * 300000)])
        write(os.path.join(mount, "a.bin.0"), b"former a")
        write(os.path.join(mount, "b.bin.0"), b"former b")
        result = run(mount, ["patch.txt", "0", absolute(target), "*"])
        check(b"patching FAILED!" in result.stdout, "full disk: the commit fails")
        check(read(target) == original, "full disk: the target is as it was")
        check(read(os.path.join(mount, "a.bin.0")) == b"former a", "full disk: a.bin.0 kept")
        check(read(os.path.join(mount, "b.bin.0")) == b"former b", "full disk: b.bin.0 kept")
        leftovers = [name for name in os.listdir(mount) if name.endswith((".tmp", ".interrupted"))]
        check(not leftovers, f"full disk: no pending files left ({leftovers})")
    finally:
        subprocess.run(["umount", mount], capture_output=True)


def start_memholder():
    """memholder and the fields of its first line (it is listed once it has spoken)."""
    holder = subprocess.Popen(LAUNCH + [MEMHOLDER], stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, env=ENV, start_new_session=True)
    return holder, dict(item.split("=") for item in holder.stdout.readline().decode().split())


def test_process_ended(root):
    """The target process ends while the prompt waits: the commit fails, backups as they were."""
    folder = tempfile.mkdtemp(dir=root)
    # Wine never lists the oldest process of its server: an anchor takes that place.
    anchor = start_memholder()[0] if WINE else None
    holder, fields = start_memholder()
    make_patch(folder, [("m.bin", 0, b"patched!")])
    write(os.path.join(folder, "m.bin.0"), b"former m")
    patcher = subprocess.Popen(LAUNCH + [PROGRAM, "patch.txt", fields["data"], fields["pid"]],
                               cwd=folder, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, env=ENV)
    seen = b""
    while b">> " not in seen and b"press ENTER" not in seen:
        chunk = patcher.stdout.read1(4096)
        if not chunk:
            break
        seen += chunk
    stop(holder)
    if anchor:
        stop(anchor)
    check(b">> " in seen, "process ended: the prompt was reached (" + seen.decode("latin-1") + ")")
    out, _ = patcher.communicate(b"\n", timeout=120)
    check(b"patching FAILED!" in out, "process ended: the commit fails")
    check(read(os.path.join(folder, "m.bin.0")) == b"former m", "process ended: backup 0 kept")
    check(not os.path.exists(os.path.join(folder, "m.bin.0.tmp")),
          "process ended: no pending backup left")


class Sigkill:
    """An abrupt end of the program alone: SIGKILL to its own process. Under Wine that is the Unix
    process in which the Windows program runs; the wineserver and Wine's own processes live on,
    as they do when a program crashes."""

    def __init__(self, folder, args):
        self.process = subprocess.Popen(LAUNCH + [PROGRAM] + args, cwd=folder,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL, env=ENV, start_new_session=True)

    def ended(self):
        return self.process.poll() is not None

    def end(self):
        try:
            os.kill(self.process.pid, 9)
        except ProcessLookupError:
            pass
        self.process.wait(timeout=60)
        return True


class Terminate:
    """Windows' own abrupt end, under Wine: the terminator helper starts the program and ends it
    with TerminateProcess when told."""

    def __init__(self, folder, args):
        self.helper = subprocess.Popen(LAUNCH + [TERMINATOR, absolute(PROGRAM)] + args,
                                       cwd=folder, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                       stderr=subprocess.DEVNULL, env=ENV, start_new_session=True)
        self.started = self.helper.stdout.readline().startswith(b"pid=")

    def ended(self):
        return not self.started  # the helper outlives the program: only a failed start shows

    def end(self):
        try:
            out, _ = self.helper.communicate(b"end\n", timeout=60)
        except subprocess.TimeoutExpired:
            stop(self.helper)
            return False
        return self.started and out.startswith(b"exit=")


def wait_for_commit(run_to_end, pending, deadline):
    """Waits until the commit has begun (its first pending backup exists) or the program ended;
    True when the commit began."""
    while time.monotonic() < deadline:
        if os.path.exists(pending):
            return True
        if run_to_end.ended():
            return False
        time.sleep(0.002)
    raise TimeoutError("the program neither began its commit nor ended")


def test_killed_at_random(root, rounds=12):
    """Abrupt ends at random moments of a commit over large sources: backup 0 is never a mix, the
    next run finishes or removes what the commit left, the target can always be brought back to
    its pre-commit bytes from backup 0, backup 3 untouched. Under Wine every other round ends the
    program with TerminateProcess instead of SIGKILL, and an anchor process keeps the wineserver
    and Wine's own processes running all along, so that every start finds them ready and no kill
    meets them while they start."""
    rng = random.Random(11)
    size = 8 * 1024 * 1024 + 1
    original = pattern(4 * size, 3)
    sources = [(f"s{i}.bin", i * size, pattern(size, 10 + i)) for i in range(3)]
    old_backups = [b"old " + name.encode() for name, _, _ in sources]
    pre_commit = [original[offset:offset + len(data)] for _, offset, data in sources]
    patched = bytearray(original)
    for _, offset, data in sources:
        patched[offset:offset + len(data)] = data
    commit = ["patch.txt", "0", local("game.bin"), "*"]
    seen = dict.fromkeys(["before saving", "while saving", "while replacing backup 0",
                          "while writing the target", "after the commit"], 0)

    def prepare():
        folder = tempfile.mkdtemp(dir=root)
        write(os.path.join(folder, "game.bin"), original)
        make_patch(folder, sources)
        for (name, _, _), old in zip(sources, old_backups):
            write(os.path.join(folder, name + ".0"), old)
            write(os.path.join(folder, name + ".3"), b"backup 3 of " + name.encode())
        return folder

    def backups(folder):
        return [read(os.path.join(folder, name + ".0")) for name, _, _ in sources]

    def left_over(folder):
        return sorted(name for name in os.listdir(folder)
                      if name.endswith((".tmp", ".interrupted")))

    def next_runs(folder, label):
        """What the user does next, and what each run must make of the commit's leftovers."""
        record = os.path.join(folder, "s0.bin.0.interrupted")
        pending = any(name.endswith(".tmp") for name in left_over(folder))
        if os.path.exists(record):
            seen["while replacing backup 0" if pending else "while writing the target"] += 1
            again = run(folder, commit, timeout=120)
            if pending:
                check(b"Finished replacing backup 0" in again.stderr,
                      label + ": the next run finishes the renames")
            check(b"did not complete" in again.stderr, label + ": the next run warns")
            if read(os.path.join(folder, "game.bin")) == bytes(patched):
                # Killed after its last write: the same command finds nothing to do.
                check(b"[nothing to do, exiting]" in again.stdout,
                      label + ": the same command again finds the target patched")
            else:
                check(b"can`t open backup file for writing" in again.stdout,
                      label + ": a commit with backup 0 is refused while the record exists ("
                      + (again.stdout + again.stderr).decode("latin-1")[-1500:] + ")")
            check(backups(folder) == pre_commit, label + ": backup 0 holds the pre-commit bytes")
            run(folder, commit[:3] + ["0"], timeout=120)
        elif read(os.path.join(folder, "game.bin")) != original:
            seen["after the commit"] += 1
            check(backups(folder) == pre_commit and not pending,
                  label + ": a patched target without a record comes from a whole commit")
            run(folder, commit[:3] + ["0"], timeout=120)
        else:
            seen["while saving" if pending else "before saving"] += 1
            # Nothing replaced yet: a test of backup 0 is a run that must tidy up, and touches
            # neither the backups nor the target.
            tested = run(folder, commit[:3] + ["+0"], timeout=120)
            if pending:
                check(b"Removed the unfinished backup 0 files" in tested.stderr,
                      label + ": the next run removes the unfinished pending backups")
            # The record comes before the first rename: without it, no backup 0 was replaced.
            check(backups(folder) == old_backups, label + ": backup 0 is the old one, whole")
        check(read(os.path.join(folder, "game.bin")) == original,
              label + ": the target has its pre-commit bytes again")
        check(not left_over(folder), label + f": nothing left over ({left_over(folder)})")

    # Whole runs show how long the commit itself lasts here (from its first pending backup), so
    # that the kills spread over all of it, a few landing after its end; the first run meets cold
    # caches, so the shorter of two counts.
    spans = []
    for _ in range(2):
        folder = prepare()
        whole = Sigkill(folder, commit)
        pending = os.path.join(folder, "s0.bin.0.tmp")
        check(wait_for_commit(whole, pending, time.monotonic() + 120), "the whole run commits")
        began = time.monotonic()
        whole.process.wait(timeout=300)
        spans.append(time.monotonic() - began)
        shutil.rmtree(folder)
    span = min(spans)
    give_up = time.monotonic() + 400
    for round_number in range(rounds):
        way = Terminate if WINE and round_number % 2 else Sigkill
        label = f"killed at random ({way.__name__}), round {round_number}"
        if time.monotonic() > give_up:
            check(False, label + ": not reached, the rounds take too long")
            break
        folder = prepare()
        running = way(folder, commit)
        pending = os.path.join(folder, "s0.bin.0.tmp")
        if wait_for_commit(running, pending, time.monotonic() + 120):
            # One stretch of the commit per round, a random moment within it.
            time.sleep(1.1 * span * (round_number + rng.random()) / rounds)
        check(running.end(), label + ": the program is ended")
        next_runs(folder, label)
        for name, _, _ in sources:
            check(read(os.path.join(folder, name + ".3")) == b"backup 3 of " + name.encode(),
                  label + f": {name}.3 untouched")
        shutil.rmtree(folder)
    print(f"  commit {span:.2f} s; killed {seen}")


def with_anchor(test):
    """Under Wine, runs the test while an anchor process keeps the prefix's wineserver up."""
    def anchored(root):
        if not WINE:
            return test(root)
        anchor = start_memholder()[0]
        try:
            return test(root)
        finally:
            anchor.stdin.close()
            try:
                anchor.wait(timeout=30)
            except subprocess.TimeoutExpired:
                stop(anchor)
    anchored.__name__ = test.__name__
    return anchored


def end_wineserver():
    """Ends the prefix's wineserver and every process of it, whatever state a test left."""
    wineserver = shutil.which("wineserver", path=os.path.dirname(WINE) + os.pathsep +
                              os.environ.get("PATH", ""))
    if wineserver:
        subprocess.run([wineserver, "-k"], env=ENV, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=60, check=False)


def main():
    if WINE:
        reason = wine_unavailable(WINE, PROGRAM)
        if reason:
            print(f"SKIP: {reason}")
            return SKIPPED
    root = tempfile.mkdtemp()
    try:
        if WINE:
            # The first start creates the prefix, which must not meet the file-size limit of a
            # test.
            subprocess.run(LAUNCH + [PROGRAM, "--version"], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, env=ENV, check=False, timeout=600)
        tests = [test_file_size_limit, test_full_disk, test_process_ended,
                 with_anchor(test_killed_at_random)]
        for test in tests:
            before = len(FAILURES)
            test(root)
            print(("PASS " if len(FAILURES) == before else "FAILED ") + test.__name__)
    finally:
        shutil.rmtree(root, ignore_errors=True)
        if WINE:
            end_wineserver()
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
