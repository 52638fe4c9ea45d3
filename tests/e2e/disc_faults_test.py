#!/usr/bin/env python3
"""A disc commit and a disc restore killed at random moments, end to end on the real program.

Usage: disc_faults_test.py TAVROLINDE [--rounds N] [--seed N]

The disc is a raw image of 2352-byte Mode 2 Form 1 sectors with their codes (made here, the codes
computed by cd_sectors.py, not by the program), named by its .cue; the patch puts three sources
into two files of its ISO 9660 file system by their paths (`DATA/TEXT.BIN:1000h a.bin`), starting
and ending inside sectors. Each round kills the command (SIGKILL by strace's fault injection,
`-e inject=SYSCALL:signal=SIGKILL:when=N`) at one of its system calls that write, rename, remove
or flush, chosen at random from a rehearsal of the same command on a copy of the same files;
every write into the image and every rename are among them. After the kill and after the
next run (a test of backup 0, which finishes or removes what the command left), every sector of
the image is wholly as before the command or wholly as the command makes it, with valid EDC and
ECC. Then a restore of backup 0 gives the original image byte for byte, nothing is left over, and
the command again completes.

Exit codes: 0 passed, 1 failed, 77 skipped (no strace).
Standard library only.
"""

import argparse
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

from cd_sectors import RAW, SECTOR, cue_sheet, invalid_sectors, raw_from_iso
from e2e import SKIPPED
from fault_checks import FAILURES, check, read, write
from psx_images import distinct_text, iso_image

STRACE = shutil.which("strace")
# The calls at which a round may stop the command.
SYSCALLS = ["write", "pwrite64", "writev", "pwritev", "pwritev2", "rename", "renameat",
            "renameat2", "unlink", "unlinkat", "fsync", "fdatasync", "ftruncate", "close"]
WRITES = ("write", "pwrite", "writev")
CALL = re.compile(r"^(\d+) +(\w+)\((.*)\) += (-?\w+)")
IMAGE = "disc.bin"

# (path on the disc, its size, its sources as (name, offset in the file, size)).
FILES = [("DATA\\TEXT.BIN", 300 * 1024, [("a.bin", 0x1000 + 5, 40000), ("b.bin", 0x30000 + 77, 70000)]),
         ("SLUS_000.01", 120 * 1024, [("c.bin", 0x2100, 9000)])]


class Disc:
    """The original image, the image that the commit makes (computed here), and the patch."""

    def __init__(self):
        contents = {path: distinct_text(size, seed=0x1000 + index)
                    for index, (path, size, _) in enumerate(FILES)}
        iso = iso_image(contents)
        self.original = raw_from_iso(iso)
        patched_iso = bytearray(iso)
        self.sources = []
        for index, (path, _, sources) in enumerate(FILES):
            start = iso.find(contents[path])
            for number, (name, offset, size) in enumerate(sources):
                data = distinct_text(size, seed=0x2000 + 16 * index + number)
                patched_iso[start + offset:start + offset + size] = data
                self.sources.append((path.replace("\\", "/"), offset, name, data))
        self.patched = raw_from_iso(bytes(patched_iso))
        changed = [n for n in range(len(iso) // SECTOR)
                   if iso[n * SECTOR:(n + 1) * SECTOR] != patched_iso[n * SECTOR:(n + 1) * SECTOR]]
        print(f"disc of {len(iso) // SECTOR} sectors; the patch changes {len(changed)}")

    def lay_out(self, folder, image):
        write(os.path.join(folder, IMAGE), image)
        write(os.path.join(folder, "disc.cue"), cue_sheet(IMAGE).encode())
        lines = []
        for path, offset, name, data in self.sources:
            write(os.path.join(folder, name), data)
            lines.append(f"{path}:{offset:X}h {name}")
        write(os.path.join(folder, "patch.txt"), ("\n".join(lines) + "\n").encode())


def command(request):
    return ["--disc", "patch.txt", "0", "./disc.cue", request]


def run(program, folder, args, prefix=()):
    return subprocess.run(list(prefix) + [program] + args, cwd=folder, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=120)


def output(result):
    return (result.stdout + result.stderr).decode("latin-1")[-800:]


def leftovers(folder):
    return sorted(n for n in os.listdir(folder)
                  if n.endswith((".tmp", ".interrupted", ".before")) or n.startswith("~"))


def sectors_whole(image, before, after, label):
    """Every sector wholly as before or wholly as after, and every sector's codes valid."""
    check(len(image) == len(before), f"{label}: the image keeps its size ({len(image)} bytes)")
    mixed = [n for n in range(len(before) // RAW)
             if image[n * RAW:(n + 1) * RAW] not in (before[n * RAW:(n + 1) * RAW],
                                                     after[n * RAW:(n + 1) * RAW])]
    check(not mixed, f"{label}: sectors neither wholly old nor wholly new: {mixed[:10]}")
    invalid = invalid_sectors(image)
    check(not invalid, f"{label}: sectors with wrong codes: {invalid[:10]}")


def rehearse(program, folder, args):
    """The command traced on a copy of the folder: [(syscall, N, arguments)] of every call of
    SYSCALLS, N counting that syscall's calls in its process, as strace's `when` does."""
    copy = folder + ".rehearsal"
    shutil.copytree(folder, copy)
    trace = copy + ".trace"
    try:
        run(program, copy, args, [STRACE, "-f", "-qq", "-y", "-s", "200", "-o", trace, "-e",
                                  "trace=" + ",".join(SYSCALLS)])
        counts = {}
        calls = []
        for line in read(trace).decode("latin-1").splitlines():
            match = CALL.match(line)
            if not match:
                continue
            pid, name, arguments, _ = match.groups()
            counts[(pid, name)] = counts.get((pid, name), 0) + 1
            calls.append((name, counts[(pid, name)], arguments))
        return calls
    finally:
        shutil.rmtree(copy)
        if os.path.exists(trace):
            os.remove(trace)


def kill_points(calls, rounds, rng):
    """The calls to stop at: every write into the image, every rename, and `rounds` others
    chosen at random."""
    into_image = [call for call in calls
                  if call[0].startswith(WRITES) and f"/{IMAGE}>" in call[2].split(",")[0]]
    chosen = set(into_image) | {call for call in calls if call[0].startswith("rename")}
    # Writes to standard output and error are left out: the files are what counts.
    others = [call for call in calls if call not in chosen and "<pipe:" not in call[2][:40]
              and "<socket:" not in call[2][:40] and "</dev/" not in call[2][:40]]
    chosen.update(rng.sample(others, min(len(others), rounds)))
    return sorted(chosen, key=calls.index), len(into_image)


def what(call):
    """A call in words for the report: its name and the file it works on (its descriptor's, or
    the last path it names)."""
    name, number, arguments = call
    descriptor = re.match(r"\d+<([^>]*)>", arguments)
    paths = re.findall(r'"([^"]*)"', arguments)
    path = descriptor.group(1) if descriptor else paths[-1] if paths else ""
    if path.endswith(".rehearsal"):
        path = "its folder"
    return f"{name} #{number}" + (f" ({os.path.basename(path)})" if path else "")


def kill_at(program, folder, args, call, label):
    name, number, _ = call
    killed = run(program, folder, args,
                 [STRACE, "-f", "-qq", "-o", "/dev/null", "-e", "trace=" + name,
                  "-e", f"inject={name}:signal=SIGKILL:when={number}"])
    check(killed.returncode not in (0, 1),
          f"{label}: the run is killed at the chosen call ({killed.returncode}: "
          f"{output(killed)})")


def state(image, before, after):
    """How far the image got: "before", "after", or how many sectors are new."""
    if image == before:
        return "before"
    if image == after:
        return "after"
    new = sum(image[n * RAW:(n + 1) * RAW] != before[n * RAW:(n + 1) * RAW]
              for n in range(len(before) // RAW))
    return f"{new} sectors new"


def after_kill(program, disc, folder, label, before, after):
    """What the next runs must make of the stopped command's leftovers."""
    image = read(os.path.join(folder, IMAGE))
    print(f"  {label}: image {state(image, before, after)}, left {leftovers(folder)}")
    sectors_whole(image, before, after, label + ", killed")
    tested = run(program, folder, command("+0"))
    sectors_whole(read(os.path.join(folder, IMAGE)), before, after, label + ", after the next run")
    restored = run(program, folder, command("0"))
    check(read(os.path.join(folder, IMAGE)) == disc.original,
          f"{label}: a restore of backup 0 gives the original image ({output(tested)} "
          f"{output(restored)})")
    check(not leftovers(folder), f"{label}: nothing left over ({leftovers(folder)})")
    again = run(program, folder, command("*"))
    check(again.returncode == 1 and read(os.path.join(folder, IMAGE)) == disc.patched,
          f"{label}: the commit again completes ({output(again)})")


def killed_commands(program, disc, root, what_is_killed, request, prepare, rounds, rng):
    """Rehearses the command once, then kills it at each chosen call in a fresh folder."""
    folder = tempfile.mkdtemp(dir=root)
    before, after = prepare(folder)
    whole = run(program, folder, command(request))
    check(read(os.path.join(folder, IMAGE)) == after and not invalid_sectors(after),
          f"{what_is_killed}: the whole run gives the expected image ({output(whole)})")
    shutil.rmtree(folder)
    folder = tempfile.mkdtemp(dir=root)
    prepare(folder)
    calls = rehearse(program, folder, command(request))
    shutil.rmtree(folder)
    points, image_writes = kill_points(calls, rounds, rng)
    print(f"{what_is_killed}: {len(calls)} calls that write, rename, remove or flush, "
          f"{image_writes} of them writes into the image; killed at {len(points)}: every write "
          "into the image, every rename and others at random")
    for call in points:
        label = f"{what_is_killed} killed at {what(call)}"
        folder = tempfile.mkdtemp(dir=root)
        prepare(folder)
        kill_at(program, folder, command(request), call, label)
        after_kill(program, disc, folder, label, before, after)
        shutil.rmtree(folder)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("program")
    parser.add_argument("--rounds", type=int, default=12,
                        help="kills of each command at calls chosen at random")
    parser.add_argument("--seed", type=int, default=31)
    args = parser.parse_args()
    program = os.path.abspath(args.program)
    if not STRACE:
        print("SKIP: strace is not installed")
        return SKIPPED
    rng = random.Random(args.seed)
    disc = Disc()
    root = tempfile.mkdtemp(prefix="disc-faults-")

    def fresh(folder):
        disc.lay_out(folder, disc.original)
        return disc.original, disc.patched

    def committed(folder):
        fresh(folder)
        result = run(program, folder, command("*"))
        check(result.returncode == 1, f"restore: the commit before it completes ({output(result)})")
        return disc.patched, disc.original

    try:
        killed_commands(program, disc, root, "commit", "*", fresh, args.rounds, rng)
        killed_commands(program, disc, root, "restore", "0", committed, args.rounds, rng)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    print(f"{len(FAILURES)} checks failed")
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
