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

from fault_checks import FAILURES, check, make_patch, read, write
from wine_server import end_wineserver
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


def run(cwd, args, limit_kib=None, timeout=300):
    command = LAUNCH + [PROGRAM] + args
    if limit_kib is not None:
        command = ["sh", "-c", f'ulimit -f {limit_kib}; exec "$@"', "sh"] + command
    return subprocess.run(command, cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True,
                          timeout=timeout, env=ENV)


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
        check(b"(4096 bytes) into" in first.stderr and b"File too large" in first.stderr,
              "file-size limit: the failed target write says why (" +
              first.stderr.decode("latin-1") + ")")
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


def test_restore_size_limit(root):
    """A restore whose target write meets the file-size limit puts back what it wrote: the target
    is as before the restore, and nothing of the restore is left over after the next run."""
    folder = tempfile.mkdtemp(dir=root)
    original = pattern(64 * 1024, 4)
    write(os.path.join(folder, "game.bin"), original)
    make_patch(folder, [("a.bin", 0, b"A" * 4096), ("b.bin", 40960, b"B" * 4096)])
    args = ["patch.txt", "0", local("game.bin")]
    check(run(folder, args + ["*"]).returncode == 1, "restore limit: the commit completes")
    patched = read(os.path.join(folder, "game.bin"))
    restore = run(folder, args + ["0"], limit_kib=16)
    if not WINE:  # Wine ends at the limit's signal instead
        check(b"backup restoring FAILED!" in restore.stdout, "restore limit: the restore fails")
        check(b"File too large" in restore.stderr and b"from before the restore again"
              in restore.stderr, "restore limit: says why and puts back (" +
              restore.stderr.decode("latin-1") + ")")
        check(read(os.path.join(folder, "game.bin")) == patched,
              "restore limit: the target is as before the restore")
    run(folder, args + ["+5"])
    check(read(os.path.join(folder, "game.bin")) == patched,
          "restore limit: after the next run the target is as before the restore")
    left = leftovers(folder)
    check(not left, f"restore limit: nothing left over ({left})")
    run(folder, args + ["0"])
    check(read(os.path.join(folder, "game.bin")) == original,
          "restore limit: the restore without the limit gives the original")


def leftovers(folder):
    """What a command keeps beside the files while it runs: pending files, records, and the
    target's bytes that a restore keeps."""
    return sorted(n for n in os.listdir(folder) if n.endswith((".tmp", ".interrupted", ".before")))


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
        check(b"space" in result.stderr and b".tmp" in result.stderr,
              "full disk: says why and where (" + result.stderr.decode("latin-1") + ")")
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


def kill_at_random_moments(what, rounds, rng, prepare, args, began, whole_started, after_kill,
                           whole_done=None):
    """Two whole runs show how long the command lasts here from the moment `began(folder)`
    exists (the shorter counts: the first meets cold caches); then each round ends a run at a
    random moment of one stretch of it, a few after its end, and hands the folder and the round's
    label to `after_kill`. Under Wine every other round ends through TerminateProcess. Returns
    the span."""
    spans = []
    for _ in range(2):
        folder = prepare()
        whole = Sigkill(folder, args)
        check(wait_for_commit(whole, began(folder), time.monotonic() + 120), whole_started)
        start = time.monotonic()
        whole.process.wait(timeout=300)
        spans.append(time.monotonic() - start)
        if whole_done:
            whole_done(folder)
        shutil.rmtree(folder)
    span = min(spans)
    give_up = time.monotonic() + 400
    for round_number in range(rounds):
        way = Terminate if WINE and round_number % 2 else Sigkill
        label = f"{what}killed at random ({way.__name__}), round {round_number}"
        if time.monotonic() > give_up:
            check(False, label + ": not reached, the rounds take too long")
            break
        folder = prepare()
        running = way(folder, args)
        if wait_for_commit(running, began(folder), time.monotonic() + 120):
            # One stretch of the command per round, a random moment within it.
            time.sleep(1.1 * span * (round_number + rng.random()) / rounds)
        check(running.end(), label + ": the program is ended")
        after_kill(folder, label)
        shutil.rmtree(folder)
    return span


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

    def after_kill(folder, label):
        next_runs(folder, label)
        for name, _, _ in sources:
            check(read(os.path.join(folder, name + ".3")) == b"backup 3 of " + name.encode(),
                  label + f": {name}.3 untouched")

    span = kill_at_random_moments(
        # The commit is timed from its first pending backup.
        "", rounds, rng, prepare, commit, lambda folder: os.path.join(folder, "s0.bin.0.tmp"),
        "the whole run commits", after_kill)
    print(f"  commit {span:.2f} s; killed {seen}")


def test_restore_killed_at_random(root, rounds=4 if WINE else 12):
    """Abrupt ends at random moments of a restore over large sources, then any run of the patch
    on that target: the target is wholly as before the restore or wholly restored, the backups
    untouched, nothing left over, and the restore again completes. Fewer rounds under Wine, whose
    starts are slow."""
    rng = random.Random(17)
    size = 8 * 1024 * 1024 + 1
    original = pattern(4 * size, 5)
    sources = [(f"s{i}.bin", i * size, pattern(size, 30 + i)) for i in range(3)]
    patched = bytearray(original)
    for _, offset, data in sources:
        patched[offset:offset + len(data)] = data
    patched = bytes(patched)
    restore = ["patch.txt", "0", local("game.bin"), "0"]
    seen = dict.fromkeys(["before keeping", "while keeping", "while restoring", "after it"], 0)

    def prepare():
        # As a commit with backup 0 leaves them: the target patched, backup 0 the original.
        folder = tempfile.mkdtemp(dir=root)
        write(os.path.join(folder, "game.bin"), patched)
        make_patch(folder, sources)
        for name, offset, _ in sources:
            write(os.path.join(folder, name + ".0"), original[offset:offset + size])
        return folder

    def began(folder):
        return os.path.join(folder, "s0.bin.0.before.tmp")

    def whole_run(folder):
        check(read(os.path.join(folder, "game.bin")) == original, "restore: the whole run restores")

    def after_kill(folder, label):
        left = leftovers(folder)
        if any(name.endswith(".interrupted") for name in left):
            seen["while restoring"] += 1
        elif left:
            seen["while keeping"] += 1
        elif read(os.path.join(folder, "game.bin")) == original:
            seen["after it"] += 1
        else:
            seen["before keeping"] += 1
        interrupted = any(name.endswith(".interrupted") for name in left)
        tested = run(folder, ["patch.txt", "0", local("game.bin"), "+0"], timeout=120)
        now = read(os.path.join(folder, "game.bin"))
        check(now in (patched, original),
              label + ": the target is wholly before or wholly restored")
        if interrupted:
            check(now == patched and b"did not complete" in tested.stderr,
                  label + ": the next run takes the restore back and says so (" +
                  tested.stderr.decode("latin-1")[-600:] + ")")
        check(not leftovers(folder), label + f": nothing left over ({leftovers(folder)})")
        for name, offset, _ in sources:
            check(read(os.path.join(folder, name + ".0")) == original[offset:offset + size],
                  label + f": {name}.0 untouched")
        again = run(folder, restore, timeout=120)
        check(read(os.path.join(folder, "game.bin")) == original and not leftovers(folder),
              label + ": the restore again completes ("
              + again.stderr.decode("latin-1")[-300:] + ")")

    span = kill_at_random_moments(
        "restore ", rounds, rng, prepare, restore, began,
        "restore: the whole run keeps the target's bytes first", after_kill, whole_run)
    print(f"  restore {span:.2f} s; killed {seen}")


def dump(holder):
    holder.stdin.write(b"dump\n")
    holder.stdin.flush()
    return bytes.fromhex(holder.stdout.readline().decode().strip())


def test_restore_killed_process(root, tries=60):
    """A restore into a process target killed after its record: the next run puts the process's
    bytes from before the restore back, says so, and leaves nothing over."""
    anchor = start_memholder()[0] if WINE else None
    try:
        for attempt in range(tries):
            folder = tempfile.mkdtemp(dir=root)
            before = pattern(4096, 40 + attempt)
            write(os.path.join(folder, "block.bin"), before)
            block = absolute(os.path.join(folder, "block.bin"))
            holder = subprocess.Popen(LAUNCH + [MEMHOLDER, block], stdin=subprocess.PIPE,
                                      stdout=subprocess.PIPE, env=ENV, start_new_session=True)
            fields = dict(item.split("=") for item in holder.stdout.readline().decode().split())
            make_patch(folder, [("m.bin", 0, pattern(4096, 90))])
            backup = pattern(4096, 91)
            write(os.path.join(folder, "m.bin.0"), backup)
            args = ["patch.txt", fields["data"], fields["pid"]]
            running = Sigkill(folder, args + ["0"])
            while not running.ended() and not any(n.endswith(".interrupted")
                                                  for n in os.listdir(folder)):
                time.sleep(0.0002)
            running.end()
            if not any(n.endswith(".interrupted") for n in os.listdir(folder)):
                stop(holder)
                shutil.rmtree(folder)
                continue
            killed_with = {backup: "restored", before: "before"}.get(dump(holder), "a mix")
            tested = run(folder, args + ["+0"])
            check(dump(holder) == before, "process restore killed: the process has its bytes "
                  f"from before the restore (the kill left {killed_with})")
            check(b"did not complete" in tested.stderr,
                  "process restore killed: the next run says so (" +
                  tested.stderr.decode("latin-1")[-400:] + ")")
            check(not leftovers(folder), f"process restore killed: nothing left over "
                  f"({leftovers(folder)})")
            run(folder, args + ["0"])
            check(dump(holder) == backup and not leftovers(folder),
                  "process restore killed: the restore again completes")
            stop(holder)
            print(f"  process restore killed after its record at try {attempt + 1}")
            return
        check(False, "process restore killed: no kill landed after the record")
    finally:
        if anchor:
            stop(anchor)


# --- Every command that replaces files: rebuild and backup copies ------------------------------

# (name, batch request, files that it replaces: name -> the content it gives them). The patch
# has two sources of 256 KiB; backups 1 and 0 exist, the target differs from all of them.
SIZE = 256 * 1024
REPLACING = [
    ("rebuild", "-0", lambda f: {"a.bin": f["game"][:SIZE], "b.bin": f["game"][SIZE:2 * SIZE]}),
    ("copy into a new backup", "+-3", lambda f: {"a.bin.3": f["a.bin"], "b.bin.3": f["b.bin"]}),
    ("copy over backup 0", "+10", lambda f: {"a.bin.0": f["a.bin.1"], "b.bin.0": f["b.bin.1"]}),
    ("copy into the sources", "+1-", lambda f: {"a.bin": f["a.bin.1"], "b.bin": f["b.bin.1"]}),
]


def replacing_files(seed):
    return {"game": pattern(2 * SIZE, seed), "a.bin": pattern(SIZE, seed + 1),
            "b.bin": pattern(SIZE, seed + 2), "a.bin.0": pattern(SIZE, seed + 3),
            "b.bin.0": pattern(SIZE, seed + 4), "a.bin.1": pattern(SIZE, seed + 5),
            "b.bin.1": pattern(SIZE, seed + 6)}


def prepare_replacing(folder, contents, target):
    make_patch(folder, [("a.bin", 0, contents["a.bin"]), ("b.bin", SIZE, contents["b.bin"])])
    for name, data in contents.items():
        if name != "game":
            write(os.path.join(folder, name), data)
    write(target, contents["game"])


def check_whole(folder, contents, new, label):
    """Every file is wholly old or wholly new; a file that did not exist before is absent or new;
    nothing of the command is left over after the next run."""
    for name in sorted(set(contents) | set(new)):
        if name == "game":
            continue
        path = os.path.join(folder, name)
        now = read(path) if os.path.exists(path) else None
        allowed = {contents.get(name), new.get(name)}
        check(now in allowed, f"{label}: {name} is wholly old or wholly new")
    left = [n for n in os.listdir(folder) if n.endswith((".tmp", ".interrupted"))]
    check(not left, f"{label}: nothing left over after the next run ({left})")


def test_replacing_faults(root):
    """Rebuild and copies meet a full file system, a file-size limit and kill -9 at random
    moments: every file they replace is wholly old or wholly new afterwards."""
    mount = tempfile.mkdtemp(dir=root)
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1600k", "tmpfs", mount],
                             capture_output=True).returncode == 0
    if not mounted:
        print("SKIP full disk of replacing commands: no tmpfs here (needs root)")
    rng = random.Random(5)
    try:
        for index, (name, request, replaced) in enumerate(REPLACING):
            contents = replacing_files(20 + index)
            new = replaced(contents)
            target = os.path.join(root, f"replacing-{index}.bin")
            args = ["patch.txt", "0", absolute(target), request]
            # A file-size limit below the size of one file.
            folder = tempfile.mkdtemp(dir=root)
            prepare_replacing(folder, contents, target)
            limited = run(folder, args, limit_kib=SIZE // 1024 // 2)
            label = f"{name} under a file-size limit"
            # Wine does not ignore the limit's signal: there the program ends at once.
            if not WINE:
                check(b"FAILED" in limited.stdout, f"{label}: fails")
                check(b"File too large" in limited.stderr, f"{label}: says why ("
                      + limited.stderr.decode("latin-1")[-300:] + ")")
            run(folder, ["patch.txt", "0", absolute(target), "+5"])
            check_whole(folder, contents, {}, label)
            # A full file system: 1600 KiB hold the six files and one new one, not two.
            if mounted:
                prepare_replacing(mount, contents, target)
                full = run(mount, args)
                label = f"{name} on a full file system"
                check(b"FAILED" in full.stdout, f"{label}: fails")
                check(b"space" in full.stderr,
                      f"{label}: says why (" + full.stderr.decode("latin-1")[-300:] + ")")
                run(mount, ["patch.txt", "0", absolute(target), "+5"])
                check_whole(mount, contents, {}, label)
                for entry in os.listdir(mount):
                    os.remove(os.path.join(mount, entry))
            # kill -9 at random moments of the command (fewer rounds under Wine, whose starts
            # are slow).
            for round_number in range(1 if WINE else 3):
                folder = tempfile.mkdtemp(dir=root)
                prepare_replacing(folder, contents, target)
                running = Sigkill(folder, args)
                time.sleep(rng.random() * (1.5 if WINE else 0.15))
                running.end()
                label = f"{name} killed at random, round {round_number}"
                run(folder, ["patch.txt", "0", absolute(target), "+5"])
                check_whole(folder, contents, new, label)
                shutil.rmtree(folder)
    finally:
        if mounted:
            subprocess.run(["umount", mount], capture_output=True)


def record_of(folder):
    names = [n for n in os.listdir(folder) if n.endswith(".interrupted")]
    return os.path.join(folder, names[0]) if names else None


def leave_record(root, tries=40):
    """A commit killed while it writes the target (its record exists): the folder, or None."""
    size = 4 * 1024 * 1024
    for _ in range(tries):
        folder = tempfile.mkdtemp(dir=root)
        write(os.path.join(folder, "game.bin"), pattern(3 * size, 7))
        make_patch(folder, [("s0.bin", 0, pattern(size, 8)), ("s1.bin", size, pattern(size, 9)),
                            ("s2.bin", 2 * size, pattern(size, 10))])
        running = Sigkill(folder, ["patch.txt", "0", local("game.bin"), "*"])
        record = os.path.join(folder, "s0.bin.0.interrupted")

        def renaming():
            return any(n.endswith(".tmp") for n in os.listdir(folder))

        # The record is written before the renames; the target is written after them.
        while not running.ended() and (not os.path.exists(record) or renaming()):
            time.sleep(0.0005)
        running.end()
        if os.path.exists(record) and not any(n.endswith(".tmp") for n in os.listdir(folder)):
            return folder
        shutil.rmtree(folder)
    return None


def test_records(root):
    """The record of a killed commit is found whatever the order of the patch's lines, names
    its target (another target neither warns nor blocks), and its advice works after "--"."""
    folder = leave_record(root)
    if folder is None:
        check(False, "records: no kill landed while the target was written")
        return
    patch = os.path.join(folder, "patch.txt")
    lines = read(patch).splitlines()
    write(patch, b"\n".join(reversed(lines)) + b"\n")
    refused = run(folder, ["patch.txt", "0", local("game.bin"), "*"])
    check(b"did not complete" in refused.stderr, "records: found with the lines reordered")
    # Killed after its last write, the target is whole and there is nothing to do.
    whole = b"[nothing to do, exiting]" in refused.stdout
    check(whole or b"can`t open backup file for writing" in refused.stdout,
          "records: a commit is refused with the lines reordered")
    write(os.path.join(folder, "other.bin"), pattern(3 * 4 * 1024 * 1024, 7))
    other = run(folder, ["patch.txt", "0", local("other.bin"), "*"])
    check(other.returncode == 1 and b"did not complete" not in other.stderr,
          "records: another target commits without a warning")
    check(b"another target" in other.stderr, "records: another target's record is mentioned")
    check(os.path.exists(os.path.join(folder, "s0.bin.0.interrupted")),
          "records: another target's run leaves the record")
    # Delete-all removes backup 0 (and other.bin's backup); the advice then names the record.
    run(folder, ["patch.txt", "0", local("game.bin"), "--"])
    after = run(folder, ["patch.txt", "0", local("game.bin"), "*"])
    check(b"no longer there" in after.stderr and b"s0.bin.0.interrupted" in after.stderr,
          "records: after --, the advice is to remove the record (" +
          after.stderr.decode("latin-1")[-400:] + ")")
    os.remove(os.path.join(folder, "s0.bin.0.interrupted"))
    done = run(folder, ["patch.txt", "0", local("game.bin"), "*"])
    check(done.returncode == 1 or (whole and b"[nothing to do" in done.stdout),
          "records: the advice as printed lets the commit go on")


def test_long_source_name(root):
    """A source whose name is 250 bytes long commits: its pending file and record fit."""
    folder = tempfile.mkdtemp(dir=root)
    name = "n" * 246 + ".bin"
    write(os.path.join(folder, "game.bin"), b"0123456789")
    make_patch(folder, [(name, 2, b"AB")])
    result = run(folder, ["patch.txt", "0", local("game.bin"), "*"])
    check(result.returncode == 1, "long name: the commit completes (" +
          result.stderr.decode("latin-1")[-300:] + ")")
    check(read(os.path.join(folder, name + ".0")) == b"23", "long name: backup 0 saved")


def prompt_run(folder, args):
    patcher = subprocess.Popen(LAUNCH + [PROGRAM] + args, cwd=folder, stdin=subprocess.PIPE,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=ENV)
    seen = b""
    while b">> " not in seen:
        chunk = patcher.stdout.read1(4096)
        if not chunk:
            break
        seen += chunk
    return patcher, seen


# (label, patch argument, target size, sources as (name, offset, bytes), where another program
# writes what while the prompt waits). The check compares up to the first difference, yet every
# byte that the commit overwrites counts: also those beyond the first piece that the check reads
# (PIECE holds more than one), also in forced mode, which saves no backup.
PIECE = 4 * 1024 * 1024
STALE_CASES = [
    ("small sources", "patch.txt", 10, [("a.bin", 2, b"AB"), ("b.bin", 6, b"CD")], 6, b"CD"),
    ("beyond the first piece", "patch.txt", 2 * PIECE, [("a.bin", 0, b"A" * (PIECE + 10))],
     PIECE + 5, b"!"),
    ("forced, beyond the first piece", "*patch.txt*", 2 * PIECE,
     [("a.bin", 0, b"A" * (PIECE + 10))], PIECE + 5, b"!"),
    ("forced, an equal source", "*patch.txt*", 10, [("a.bin", 2, b"23"), ("b.bin", 6, b"CD")],
     3, b"!"),
    # The target's change token guards the whole file, not only the sources' places.
    ("outside every source", "patch.txt", 10, [("a.bin", 2, b"AB")], 8, b"!"),
]


def test_stale_target(root):
    """Another program writes the target while the prompt waits: nothing is committed."""
    for label, patch, size, sources, at, data in STALE_CASES:
        label = "stale target, " + label
        folder = tempfile.mkdtemp(dir=root)
        original = (b"0123456789" * (size // 10 + 1))[:size]
        write(os.path.join(folder, "game.bin"), original)
        make_patch(folder, sources)
        patcher, seen = prompt_run(folder, [patch, "0", local("game.bin")])
        check(b">> " in seen, label + ": the prompt was reached")
        with open(os.path.join(folder, "game.bin"), "r+b") as handle:
            handle.seek(at)
            handle.write(data)  # the other program writes the target meanwhile
        changed = original[:at] + data + original[at + len(data):]
        out, err = patcher.communicate(b"\n", timeout=120)
        check(b"patching FAILED!" in out, label + ": the commit is refused")
        check(b"changed since" in err, label + ": says why (" + err.decode("latin-1") + ")")
        check(read(os.path.join(folder, "game.bin")) == changed, label + ": target untouched")
        check(not any(name.endswith((".0", ".tmp", ".interrupted"))
                      for name in os.listdir(folder)), label + ": no backup made")
        shutil.rmtree(folder)


def test_only_copy(root):
    """Replacing a backup 0 that holds the only copy of the original: asked once more when
    typed, said on standard error in a batch run."""
    folder = tempfile.mkdtemp(dir=root)
    write(os.path.join(folder, "game.bin"), b"0123456789")
    make_patch(folder, [("a.bin", 2, b"AB")])
    run(folder, ["patch.txt", "0", local("game.bin"), "*"])
    write(os.path.join(folder, "a.bin"), b"XY")
    patcher, _ = prompt_run(folder, ["patch.txt", "0", local("game.bin")])
    out, _ = patcher.communicate(b"\nn\n", timeout=120)
    check(b"only copy" in out and b"Cancelled, nothing changed." in out,
          "only copy: n cancels the question")
    check(read(os.path.join(folder, "a.bin.0")) == b"23", "only copy: backup 0 kept")
    batch = run(folder, ["patch.txt", "0", local("game.bin"), "*"])
    check(batch.returncode == 1 and b"only copy" in batch.stderr,
          "only copy: a batch run says so and goes on")


def test_failure_reasons(root):
    """A FIFO under a backup's name and a too-short origin are explained with the name."""
    folder = tempfile.mkdtemp(dir=root)
    write(os.path.join(folder, "game.bin"), b"0123456789")
    make_patch(folder, [("a.bin", 2, b"AB"), ("b.bin", 6, b"CDEF")])
    write(os.path.join(folder, "a.bin.1"), b"ab")
    write(os.path.join(folder, "b.bin.1"), b"cd")
    short = run(folder, ["patch.txt", "0", local("game.bin"), "+10"])
    check(b"origin too short" in short.stderr and b"b.bin.1" in short.stderr
          and b"holds 2 bytes" in short.stderr, "reasons: origin too short names file and sizes")
    if not WINE:
        os.mkfifo(os.path.join(folder, "a.bin.0"))
        fifo = run(folder, ["patch.txt", "0", local("game.bin"), "+-0"])
        check(b"FIFO" in fifo.stderr and b"a.bin.0" in fifo.stderr,
              "reasons: a FIFO under a backup's name (" + fifo.stderr.decode("latin-1") + ")")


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
        tests = [test_file_size_limit, test_restore_size_limit, test_full_disk, test_process_ended,
                 with_anchor(test_killed_at_random), with_anchor(test_restore_killed_at_random),
                 test_restore_killed_process, with_anchor(test_replacing_faults),
                 with_anchor(test_records), test_long_source_name, test_stale_target,
                 test_only_copy, test_failure_reasons]
        for test in tests:
            before = len(FAILURES)
            test(root)
            print(("PASS " if len(FAILURES) == before else "FAILED ") + test.__name__)
    finally:
        shutil.rmtree(root, ignore_errors=True)
        if WINE:
            end_wineserver(WINE, ENV)
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
