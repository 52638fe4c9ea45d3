#!/usr/bin/env python3
"""Faults caused in the middle of a commit, end to end on the real program.

Usage: commit_faults_test.py TAVROLINDE MEMHOLDER [--wine WINE PREFIX]

Each fault is caused, not assumed: a file-size limit that stops the target write, a small tmpfs
that fills while the backups are saved, the target process ended while the prompt waits, and
kill -9 at random moments of a commit over large sources. After each, what the user can do next
(the same command again, a restore) must give back the target's original bytes, and backups of
other numbers stay untouched. With --wine the Windows programs run under Wine (the limit, the
mount and the signals still come from this Linux machine), and the random kills are left out.
Standard library only.
"""

import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

PROGRAM = os.path.abspath(sys.argv[1])
MEMHOLDER = os.path.abspath(sys.argv[2])
WINE = sys.argv[4] if len(sys.argv) > 4 and sys.argv[3] == "--wine" else None
ENV = dict(os.environ)
if WINE:
    ENV.update(WINEPREFIX=os.path.abspath(sys.argv[5]), WINEDEBUG="-all")
    ENV.pop("DISPLAY", None)
LAUNCH = [WINE] if WINE else []
FAILURES = []


def local(name):
    """A file of the working folder as a target argument (it must hold a separator)."""
    return ".\\" + name if WINE else "./" + name


def absolute(path):
    return "Z:" + path.replace("/", "\\") if WINE else path


def stop(process):
    """kill -9 of the program (and of Wine's processes for it)."""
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


def run(cwd, args, limit_kib=None):
    command = LAUNCH + [PROGRAM] + args
    if limit_kib is not None:
        command = ["sh", "-c", f'ulimit -f {limit_kib}; exec "$@"', "sh"] + command
    return subprocess.run(command, cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True,
                          timeout=300, env=ENV)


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


def test_killed_at_random(root, rounds=12):
    """kill -9 at random moments of a commit over large sources: the target can always be brought
    back to its pre-commit bytes from backup 0, backup 0 is never a mix, backup 3 untouched."""
    rng = random.Random(11)
    size = 8 * 1024 * 1024 + 1
    original = pattern(4 * size, 3)
    sources = [(f"s{i}.bin", i * size, pattern(size, 10 + i)) for i in range(3)]
    old_backups = {name: b"old " + name.encode() for name, _, _ in sources}
    seen = {"untouched": 0, "interrupted": 0, "completed": 0}

    def prepare():
        folder = tempfile.mkdtemp(dir=root)
        write(os.path.join(folder, "game.bin"), original)
        make_patch(folder, sources)
        for name, _, _ in sources:
            write(os.path.join(folder, name + ".0"), old_backups[name])
            write(os.path.join(folder, name + ".3"), b"backup 3 of " + name.encode())
        return folder

    def start(folder):
        return subprocess.Popen(LAUNCH + [PROGRAM, "patch.txt", "0", local("game.bin"), "*"],
                                cwd=folder, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, env=ENV, start_new_session=True)

    # One whole run shows how long a commit lasts here, so that the kills spread over all of it.
    folder = prepare()
    began = time.monotonic()
    start(folder).wait()
    span = time.monotonic() - began
    shutil.rmtree(folder)
    for round_number in range(rounds):
        folder = prepare()
        process = start(folder)
        time.sleep(rng.uniform(0.4 * span, 1.05 * span))  # the commit follows the check
        stop(process)
        label = f"killed at random, round {round_number}"
        backups = [read(os.path.join(folder, name + ".0")) for name, _, _ in sources]
        pre_commit = [original[offset:offset + len(data)] for _, offset, data in sources]
        interrupted = os.path.exists(os.path.join(folder, "s0.bin.0.interrupted"))
        untouched = read(os.path.join(folder, "game.bin")) == original and not interrupted
        seen["interrupted" if interrupted else "untouched" if untouched else "completed"] += 1
        if read(os.path.join(folder, "game.bin")) != original or interrupted:
            run(folder, ["patch.txt", "0", local("game.bin"), "0"])
            backups = [read(os.path.join(folder, name + ".0")) for name, _, _ in sources]
            check(backups == pre_commit, label + ": backup 0 holds the pre-commit bytes")
        else:
            check(backups in (pre_commit, list(old_backups.values())),
                  label + ": backup 0 is either the old one or the new one, never a mix")
        check(read(os.path.join(folder, "game.bin")) == original,
              label + ": the target has its pre-commit bytes again")
        for name, _, _ in sources:
            check(read(os.path.join(folder, name + ".3")) == b"backup 3 of " + name.encode(),
                  label + f": {name}.3 untouched")
        check(not os.path.exists(os.path.join(folder, "s0.bin.0.interrupted")),
              label + ": the restore removes the record")
        shutil.rmtree(folder)
    print(f"  killed: {seen}")


def main():
    root = tempfile.mkdtemp()
    if WINE:
        # The first start creates the prefix, which must not meet the file-size limit of a test.
        subprocess.run(LAUNCH + [PROGRAM, "--version"], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, env=ENV, check=False)
    try:
        tests = [test_file_size_limit, test_full_disk, test_process_ended]
        if WINE:
            # kill -9 of a program under Wine can leave the prefix's wineserver stuck, and every
            # later Wine start of that prefix with it; the random kills run natively only.
            print("SKIP test_killed_at_random under Wine")
        else:
            tests.append(test_killed_at_random)
        for test in tests:
            before = len(FAILURES)
            test(root)
            print(("PASS " if len(FAILURES) == before else "FAILED ") + test.__name__)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
