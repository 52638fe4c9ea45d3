#!/usr/bin/env python3
"""Two runs on the same files, and names that reach one file by other ways, end to end.

Usage: run_exclusion_test.py TAVROLINDE [--wine WINE PREFIX]

A run keeps every other run off its sources (and so their backups) and its file target until it
ends: two batch commits started together commit once; a run started while another saves its
backups, or while another waits at its prompt, is refused and removes nothing; a file that a run
has replaced is let go; a run killed with SIGKILL leaves no lock behind. Hard links and bind mounts (root only; skipped otherwise) of a
source, of the target or of a backup are caught for every command. With --wine the Windows
program runs under Wine; the prefix's wineserver is ended when the test ends. Standard library
only.
"""

import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from e2e import SKIPPED, wine_unavailable
from fault_checks import FAILURES, check, read, write
from wine_server import end_wineserver

PROGRAM = os.path.abspath(sys.argv[1])
WINE = sys.argv[3] if len(sys.argv) > 3 and sys.argv[2] == "--wine" else None
ENV = dict(os.environ)
if WINE:
    ENV.update(WINEPREFIX=os.path.abspath(sys.argv[4]), WINEDEBUG="-all")
    ENV.pop("DISPLAY", None)
LAUNCH = [WINE] if WINE else []
SEP = "\\" if WINE else "/"
START_WAIT = 60 if WINE else 10  # seconds until a run shows its prompt
REFUSED = b"can`t open source file: "


def snapshot(folder):
    """Every file under the folder with its bytes."""
    files = {}
    for base, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(base, name)
            files[os.path.relpath(path, folder)] = read(path)
    return files


def start(folder, args, stdin=subprocess.DEVNULL, out=None):
    return subprocess.Popen(LAUNCH + [PROGRAM] + args, cwd=folder, stdin=stdin,
                            stdout=out or subprocess.PIPE, stderr=subprocess.PIPE, env=ENV)


def run(folder, args):
    return subprocess.run(LAUNCH + [PROGRAM] + args, cwd=folder, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=300, env=ENV)


def make_commit_folder(root, size):
    """A target and three sources of `size` bytes each; returns (folder, original target)."""
    folder = tempfile.mkdtemp(dir=root)
    rng = random.Random(size)
    block = bytes(rng.getrandbits(8) for _ in range(65536))
    original = (block * (4 * size // 65536 + 1))[:4 * size]
    write(os.path.join(folder, "game.bin"), original)
    lines = []
    for index, name in enumerate(("a.bin", "b.bin", "c.bin")):
        write(os.path.join(folder, name), bytes([0x41 + index]) * size)
        lines.append(f"{index * size} {name}")
    write(os.path.join(folder, "patch.txt"), ("\n".join(lines) + "\n").encode())
    return folder, original


COMMIT = ["patch.txt", "0", "." + SEP + "game.bin", "*"]


def committed_once(folder, original, size, label):
    """The target holds the sources, every backup 0 the original bytes, nothing is left over."""
    target = read(os.path.join(folder, "game.bin"))
    for index, name in enumerate(("a.bin", "b.bin", "c.bin")):
        place = slice(index * size, (index + 1) * size)
        check(target[place] == read(os.path.join(folder, name)), f"{label}: {name} written")
        backup = os.path.join(folder, name + ".0")
        check(os.path.exists(backup) and read(backup) == original[place],
              f"{label}: backup 0 of {name} holds the original bytes")
    left = [name for name in os.listdir(folder) if name.endswith((".tmp", ".interrupted"))]
    check(not left, f"{label}: nothing left over ({left})")


def test_started_together(root, rounds=4):
    """The same batch commit started twice at nearly the same moment: exactly one commits."""
    spread = 0.5 if WINE else 0.02
    for round_number in range(rounds):
        label = f"started together, round {round_number}"
        size = 1 << 20
        folder, original = make_commit_folder(root, size)
        first = start(folder, COMMIT)
        time.sleep(random.uniform(0, spread))
        second = start(folder, COMMIT)
        results = [(p.wait(timeout=300), p.communicate()) for p in (first, second)]
        codes = sorted(code for code, _ in results)
        check(codes == [0, 1], f"{label}: one commit and one other end ({codes})")
        for code, (out, _) in results:
            if code == 0:
                check(REFUSED in out or b"[nothing to do, exiting]" in out,
                      f"{label}: the other run is refused or finds nothing to do")
        committed_once(folder, original, size, label)


def wait_for(condition, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.001)
    return False


def test_started_while_saving(root):
    """A run that starts while another saves its backups (that run held still meanwhile) ends at
    once and removes none of the pending files; the commit then completes."""
    for attempt in range(5):
        size = (8 << 20) << attempt
        folder, original = make_commit_folder(root, size)
        saver = start(folder, COMMIT)

        def pending():
            return [name for name in os.listdir(folder) if name.endswith(".tmp")]

        caught = wait_for(lambda: pending() or saver.poll() is not None, 120)
        if not caught or saver.poll() is not None:
            saver.communicate()
            continue  # the commit was over before the pending files were seen: larger sources
        os.kill(saver.pid, signal.SIGSTOP)
        files = sorted(pending())
        try:
            second = run(folder, COMMIT)
            check(second.returncode == 0 and REFUSED in second.stdout,
                  "started while saving: the second run is refused")
            check(b"is in use by another run" in second.stderr,
                  "started while saving: standard error says why")
            check(all(os.path.exists(os.path.join(folder, name)) for name in files),
                  f"started while saving: the pending files {files} are still there")
            idle = run(folder, COMMIT[:3])  # interactive, with no input at all
            check(idle.returncode == 0 and REFUSED in idle.stdout,
                  "started while saving: a run without input is refused as well")
        finally:
            os.kill(saver.pid, signal.SIGCONT)
        check(saver.wait(timeout=300) == 1, "started while saving: the commit completes")
        committed_once(folder, original, size, "started while saving")
        return
    check(False, "started while saving: no commit was ever seen saving")


def start_at_prompt(folder, args):
    """A run without a batch request, waiting at its prompt; its output goes to a file."""
    out_path = os.path.join(folder, "..", os.path.basename(folder) + ".out")
    out = open(out_path, "wb")
    process = start(folder, args, stdin=subprocess.PIPE, out=out)
    shown = wait_for(lambda: b">> " in read(out_path), START_WAIT)
    check(shown, "the run shows its prompt")
    return process, out, out_path


def test_stale_prompt(root):
    """Run A waits at its prompt; run B is refused and changes nothing; then A commits."""
    size = 4096
    folder, original = make_commit_folder(root, size)
    waiting, out, out_path = start_at_prompt(folder, COMMIT[:3])
    before = snapshot(folder)
    second = run(folder, COMMIT)
    check(second.returncode == 0 and REFUSED in second.stdout,
          "stale prompt: the second run is refused")
    check(snapshot(folder) == before, "stale prompt: the second run changes nothing")
    waiting.communicate(b"\n\n", timeout=300)
    out.close()
    check(waiting.returncode == 1 and b"Patching done" in read(out_path),
          "stale prompt: the waiting run commits")
    committed_once(folder, original, size, "stale prompt")


def test_replaced_source_let_go(root):
    """A run that has copied a backup over its source and waits at its prompt again holds the new
    source and no longer the file it replaced: a run on that file (kept here by a hard link; under
    Windows its identity may pass to any new file) goes on, a run on the new source is refused."""
    folder = tempfile.mkdtemp(dir=root)
    for name, data in (("patch.txt", b"0 a.bin\n"), ("game.bin", b"AAAA"), ("a.bin", b"AAAA"),
                       ("a.bin.1", b"1111"), ("other.txt", b"0 old.bin\n"),
                       ("other.bin", b"AAAA")):
        write(os.path.join(folder, name), data)
    waiting, out, out_path = start_at_prompt(folder, ["patch.txt", "0", "." + SEP + "game.bin"])
    os.link(os.path.join(folder, "a.bin"), os.path.join(folder, "old.bin"))
    waiting.stdin.write(b"+1-\n\n")  # the copy, and the line that its warning asks for
    waiting.stdin.flush()
    copied = wait_for(lambda: read(out_path).count(b">> ") >= 2, START_WAIT)
    check(copied and read(os.path.join(folder, "a.bin")) == b"1111",
          "replaced source: the run copies the backup and waits at its prompt again")
    other = run(folder, ["other.txt", "0", "." + SEP + "other.bin"])  # ends at its prompt
    check(other.returncode == 0 and REFUSED not in other.stdout
          and b"in use by another run" not in other.stderr,
          "replaced source: a run on the replaced file goes on")
    same = run(folder, ["patch.txt", "0", "." + SEP + "game.bin"])
    check(same.returncode == 0 and REFUSED in same.stdout,
          "replaced source: a run on the new source is refused")
    waiting.communicate(b"", timeout=300)
    out.close()
    check(waiting.returncode == 0, "replaced source: the waiting run ends with its input")


def test_killed_holder(root):
    """A run killed with SIGKILL at its prompt leaves no lock: the next run commits."""
    size = 4096
    folder, original = make_commit_folder(root, size)
    waiting, out, _ = start_at_prompt(folder, COMMIT[:3])
    waiting.kill()
    waiting.wait()
    out.close()
    if WINE:
        time.sleep(1)  # the wineserver closes the killed process's handles
    after = run(folder, COMMIT)
    check(after.returncode == 1, "killed holder: the next run commits")
    committed_once(folder, original, size, "killed holder")


# ---------------------------------------------------------------------------------------------
# Names of one file

GAME = b"0123456789"


def link_case(name, files, args, message, links=(), binds=()):
    """files: relative name -> bytes; links: (existing, new name) hard links; binds: (folder,
    mount point) bind mounts; message: the error that ends the run before a file is touched."""
    return dict(name=name, files=files, args=args, message=message, links=links, binds=binds)


def target(name):
    return "." + SEP + name.replace("/", SEP)


ONE = {"defs.txt": b"0 a.bin\n", "a.bin": b"AB", "t/game.bin": GAME}
TARGET_AS_BACKUP_3 = 'the backup file is also the target file "a.bin.3"'
BIND_TARGET = 'the backup file is also the target file "t' + SEP + 'a.bin.3"'
LINK_CASES = [
    link_case("hard link of a source as another source",
              dict(ONE, **{"defs.txt": b"0 a.bin\n4 b.bin\n"}),
              ["defs.txt", "0", target("t/game.bin"), "*"], 'duplicated filename "b.bin"',
              links=[("a.bin", "b.bin")]),
    link_case("hard link of the target as a source", ONE,
              ["defs.txt", "0", target("t/link.bin"), "*"],
              'the target file is also a source file "a.bin"', links=[("a.bin", "t/link.bin")]),
    link_case("two patches: the first patch's source linked to the target",
              dict(ONE, **{"p2.txt": b"0 b.bin\n", "b.bin": b"CD"}),
              ["defs.txt*p2.txt", "0", target("t/game.bin"), "x"],
              'the target file is also a source file "a.bin"', links=[("a.bin", "t/game.bin")]),
    link_case("two patches: the second patch's source linked to the target",
              dict(ONE, **{"p2.txt": b"0 b.bin\n", "b.bin": b"CD"}),
              ["defs.txt*p2.txt", "0", target("t/game.bin"), "x"],
              'the target file is also a source file "b.bin"', links=[("b.bin", "t/game.bin")]),
] + [
    link_case(f"hard link to the target as backup 3: {request}", dict(ONE, **{"a.bin.0": b"XY"}),
              ["defs.txt", "0", target("t/game.bin"), request], TARGET_AS_BACKUP_3,
              links=[("t/game.bin", "a.bin.3")])
    for request in ("-3", "3", "+03", "+-3", "--")
] + [
    # The bind mount m shows the folder t: the target m/a.bin.3 is the source's backup 3.
    link_case(f"target through a bind mount as backup 3: {request}",
              {"defs.txt": b"0 t/a.bin\n".replace(b"/", SEP.encode()), "t/a.bin": b"AB",
               "t/a.bin.0": b"XY", "t/a.bin.3": GAME},
              ["defs.txt", "0", target("m/a.bin.3"), request],
              BIND_TARGET,
              binds=[("t", "m")])
    for request in ("-3", "3", "+03", "--")
] + [
    link_case("a source through a bind mount as the target",
              {"defs.txt": b"0 a.bin\n", "a.bin": b"AB", "t/x": b""},
              ["defs.txt", "0", target("m/a.bin"), "*"],
              'the target file is also a source file "a.bin"', binds=[(".", "m")]),
]


def can_bind_mount(root):
    here, there = tempfile.mkdtemp(dir=root), tempfile.mkdtemp(dir=root)
    done = subprocess.run(["mount", "--bind", here, there], capture_output=True).returncode == 0
    if done:
        subprocess.run(["umount", there], capture_output=True)
    return done


def test_names_of_one_file(root):
    binds_possible = can_bind_mount(root)
    if not binds_possible:
        print("SKIP bind mounts: this user cannot bind-mount (needs root)")
    for case in LINK_CASES:
        if case["binds"] and not binds_possible:
            continue
        folder = tempfile.mkdtemp(dir=root)
        mounted = []
        try:
            for name, data in case["files"].items():
                os.makedirs(os.path.dirname(os.path.join(folder, name)), exist_ok=True)
                write(os.path.join(folder, name), data)
            for existing, new in case["links"]:
                if os.path.exists(os.path.join(folder, new)):
                    os.remove(os.path.join(folder, new))
                os.link(os.path.join(folder, existing), os.path.join(folder, new))
            for shown, point in case["binds"]:
                os.makedirs(os.path.join(folder, point), exist_ok=True)
                subprocess.run(["mount", "--bind", os.path.join(folder, shown),
                                os.path.join(folder, point)], check=True)
                mounted.append(os.path.join(folder, point))
            before = snapshot(folder)
            result = run(folder, case["args"])
            check(result.returncode == 0 and case["message"].encode() in result.stdout,
                  f"{case['name']}: refused with {case['message']!r}: {result.stdout[-300:]!r}")
            after = snapshot(folder)
            check(after == before, f"{case['name']}: every file keeps its bytes")
        finally:
            for point in reversed(mounted):
                subprocess.run(["umount", point], capture_output=True)


def main():
    if WINE:
        reason = wine_unavailable(WINE, PROGRAM)
        if reason:
            print(f"SKIP: {reason}")
            return SKIPPED
    root = tempfile.mkdtemp()
    try:
        if WINE:
            subprocess.run(LAUNCH + [PROGRAM, "--version"], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, env=ENV, check=False, timeout=600)
        for test in (test_names_of_one_file, test_started_together, test_started_while_saving,
                     test_stale_prompt, test_replaced_source_let_go, test_killed_holder):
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
