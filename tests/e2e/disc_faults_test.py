#!/usr/bin/env python3
"""A disc commit and a disc restore killed at random moments, end to end on the real program.

Usage: disc_faults_test.py TAVROLINDE [--rounds N] [--seed N] [--wine WINE PREFIX HELPERS]

The disc is a raw image of 2352-byte Mode 2 Form 1 sectors with their codes (made here, the codes
computed by cd_sectors.py, not by the program), named by its .cue; the patch puts three sources
into two files of its ISO 9660 file system by their paths (`DATA/TEXT.BIN:1000h a.bin`), starting
and ending inside sectors. Each round kills the command (SIGKILL by strace's fault injection,
`-e inject=SYSCALL:signal=SIGKILL:when=N`) at one of its system calls that write, rename, remove
or flush, chosen at random from a rehearsal of the same command on a copy of the same files;
every write into the image and every rename are among them. After the kill and after the
next run (a test of backup 0, which finishes or removes what the command left), every sector of
the image is wholly as before the command or wholly as the command makes it, with valid EDC and
ECC (a kill at a call's entry cuts no write off). Then a restore of backup 0 gives the original image byte for byte, nothing is left over, and
the command again completes.

With --wine the Windows program runs under Wine, where strace would trace Wine's own processes
too: there the disc is larger (three sources of 8 MiB) and each round ends the command at a random
moment of its run, measured by two whole runs from its first pending backup on; every other
round by Windows' own TerminateProcess (the terminator helper in HELPERS), the others by SIGKILL
to the Unix process in which the program runs. Such an end may cut a write into the image off
inside a sector (reported as torn); after the next run every sector must be whole, as above, and
one cut inside its data (its EDC and ECC still old) wholly as before the command. The prefix's
wineserver is ended at the end.

Natively the case torn_sector tears a sector by hand after a kill, as Wine's cut-off writes tear
one (new up to a cut inside its data, old after it): the next run gives it back its bytes from
before the commit, with their codes, and says so.

Exit codes: 0 passed, 1 failed, 77 skipped (no strace natively, no Wine).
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
import time

from cd_sectors import RAW, SECTOR, cue_sheet, invalid_sectors, raw_from_iso
from e2e import SKIPPED, wine_unavailable
from fault_checks import FAILURES, check, read, write
from psx_images import distinct_text, iso_image
from wine_server import end_wineserver

STRACE = shutil.which("strace")
# The calls at which a round may stop the command.
SYSCALLS = ["write", "pwrite64", "writev", "pwritev", "pwritev2", "rename", "renameat",
            "renameat2", "unlink", "unlinkat", "fsync", "fdatasync", "ftruncate", "close"]
WRITES = ("write", "pwrite", "writev")
CALL = re.compile(r"^(\d+) +(\w+)\((.*)\) += (-?\w+)")
IMAGE = "disc.bin"
MIB = 1024 * 1024
DATA_END = 24 + SECTOR  # in a Mode 2 Form 1 sector: the EDC and ECC follow

# (path on the disc, its size, its sources as (name, offset in the file, size)).
# b.bin is written in two pieces (of at most 256 KiB each): a kill between them must find no
# sector written by both.
FILES = [("DATA\\TEXT.BIN", 600 * 1024, [("a.bin", 0x1000 + 5, 40000),
                                          ("b.bin", 0x30000 + 77, 300000)]),
         ("SLUS_000.01", 120 * 1024, [("c.bin", 0x2100, 9000)])]
# Under Wine, where a round ends the command at a random moment: a run long enough to be met.
LARGE_FILES = [("DATA\\TEXT.BIN", 20 * MIB, [("a.bin", 0x1000 + 5, 8 * MIB + 1),
                                              ("b.bin", 10 * MIB + 77, 8 * MIB)]),
               ("SLUS_000.01", 9 * MIB, [("c.bin", 0x2100, 8 * MIB)])]
# Where the Windows program runs: the Wine loader and its environment (set by main).
LAUNCH = []
ENV = dict(os.environ)
TERMINATOR = None


def random_bytes(size, seed):
    """Bytes that no other part of the disc holds: small ones as psx_images makes them, large ones
    from Python's generator, which is quicker."""
    return distinct_text(size, seed) if size < MIB else random.Random(seed).randbytes(size)


class Disc:
    """The original image, the image that the commit makes (computed here), and the patch."""

    def __init__(self, files):
        contents = {path: random_bytes(size, seed=0x1000 + index)
                    for index, (path, size, _) in enumerate(files)}
        iso = iso_image(contents)
        self.original = raw_from_iso(iso)
        patched_iso = bytearray(iso)
        self.sources = []
        for index, (path, _, sources) in enumerate(files):
            start = iso.find(contents[path])
            for number, (name, offset, size) in enumerate(sources):
                data = random_bytes(size, seed=0x2000 + 16 * index + number)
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
    return ["--disc", "patch.txt", "0", "disc.cue", request]


def run(program, folder, args, prefix=()):
    return subprocess.run(list(prefix) + LAUNCH + [program] + args, cwd=folder,
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=300, env=ENV)


def output(result):
    return (result.stdout + result.stderr).decode("latin-1")[-800:]


def leftovers(folder):
    return sorted(n for n in os.listdir(folder)
                  if n.endswith((".tmp", ".interrupted", ".before")) or n.startswith("~"))


def sectors_whole(image, before, after, label):
    """Every sector wholly as before or wholly as after, and every sector's codes valid."""
    check(len(image) == len(before), f"{label}: the image keeps its size ({len(image)} bytes)")
    mixed = torn_sectors(image, before, after)
    check(not mixed, f"{label}: sectors neither wholly old nor wholly new: {mixed[:10]}")
    # The unchanged sectors' codes are the original image's, checked when it was made.
    changed = [n for n in range(len(before) // RAW)
               if image[n * RAW:(n + 1) * RAW] != before[n * RAW:(n + 1) * RAW]]
    invalid = [changed[i] for i in invalid_sectors(b"".join(image[n * RAW:(n + 1) * RAW]
                                                             for n in changed))]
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


def torn_sectors(image, before, after):
    return [n for n in range(len(before) // RAW)
            if image[n * RAW:(n + 1) * RAW] not in (before[n * RAW:(n + 1) * RAW],
                                                    after[n * RAW:(n + 1) * RAW])]


def state(image, before, after):
    """How far the image got: "before", "after", or how many sectors are new (and torn: a write
    into the image cut off by the end, as a kill between two parts of one write leaves it)."""
    if image == before:
        return "before"
    if image == after:
        return "after"
    new = sum(image[n * RAW:(n + 1) * RAW] != before[n * RAW:(n + 1) * RAW]
              for n in range(len(before) // RAW))
    torn = torn_sectors(image, before, after)
    return f"{new} sectors new" + (f", torn {torn}" if torn else "")


def torn_in_data(image, before, torn):
    """The torn sectors whose cut lay inside their data: their EDC and ECC are still the old."""
    def codes(of, n):
        return of[n * RAW + DATA_END:(n + 1) * RAW]
    return sorted(n for n in torn if codes(image, n) == codes(before, n))


def after_kill(program, disc, folder, label, before, after, at_call, torn_by_hand=False):
    """What the next runs must make of the stopped command's leftovers. Stopped `at_call` (at a
    call's entry), every write into the image has happened whole or not at all, so each sector is
    whole already; an end at any moment may cut a write off, which the next run must mend: a
    sector cut inside its data is given back its bytes from before the command (`torn_by_hand`:
    there is one, and the next run says so)."""
    image = read(os.path.join(folder, IMAGE))
    print(f"  {label}: image {state(image, before, after)}, left {leftovers(folder)}")
    if at_call:
        sectors_whole(image, before, after, label + ", killed")
    else:
        check(len(image) == len(before), f"{label}: the killed command keeps the image's size")
    torn_at_kill = set(torn_sectors(image, before, after))
    cut_in_data = torn_in_data(image, before, torn_at_kill)
    tested = run(program, folder, command("+0"))
    after_next = read(os.path.join(folder, IMAGE))
    sectors_whole(after_next, before, after, f"{label}, after the next run ({output(tested)})")
    old = [n for n in cut_in_data
           if after_next[n * RAW:(n + 1) * RAW] == before[n * RAW:(n + 1) * RAW]]
    check(old == cut_in_data, f"{label}: the sectors {cut_in_data} cut inside their data are "
          f"wholly old after the next run (old: {old})")
    if torn_by_hand:
        check(cut_in_data, f"{label}: a sector is torn inside its data before the next run")
        words = (f"{len(cut_in_data)} of its sectors, written in part, hold their bytes from "
                 "before it again")
        check(words in tested.stderr.decode("latin-1"),
              f"{label}: the next run says that it gave them back ({output(tested)})")
    restored = run(program, folder, command("0"))
    check(read(os.path.join(folder, IMAGE)) == disc.original,
          f"{label}: a restore of backup 0 gives the original image ({output(tested)} "
          f"{output(restored)})")
    check(not leftovers(folder), f"{label}: nothing left over ({leftovers(folder)})")
    again = run(program, folder, command("*"))
    check(again.returncode == 1 and read(os.path.join(folder, IMAGE)) == disc.patched,
          f"{label}: the commit again completes ({output(again)})")


def killed_at_calls(program, disc, root, what_is_killed, request, prepare, rounds, rng):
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
        after_kill(program, disc, folder, label, before, after, True)
        shutil.rmtree(folder)


def torn_sector(program, disc, root):
    """A commit killed at its second write into the image, and the next sector that it would
    have written torn as a write cut off inside it leaves it: new up to the cut, old after it
    (as Wine's writes, ended at a random moment, have left it). The same checks as after any kill,
    and the torn sector is wholly old after the next run."""
    folder = tempfile.mkdtemp(dir=root)
    disc.lay_out(folder, disc.original)
    calls = rehearse(program, folder, command("*"))
    writes = [call for call in calls
              if call[0].startswith(WRITES) and f"/{IMAGE}>" in call[2].split(",")[0]]
    label = "torn sector"
    kill_at(program, folder, command("*"), writes[1], label)
    image = bytearray(read(os.path.join(folder, IMAGE)))
    pending = [n for n in range(len(image) // RAW)
               if image[n * RAW:(n + 1) * RAW] == disc.original[n * RAW:(n + 1) * RAW]
               and disc.original[n * RAW:(n + 1) * RAW] != disc.patched[n * RAW:(n + 1) * RAW]]
    cut = pending[0] * RAW + 1200
    image[pending[0] * RAW:cut] = disc.patched[pending[0] * RAW:cut]
    write(os.path.join(folder, IMAGE), bytes(image))
    after_kill(program, disc, folder, label, disc.original, disc.patched, False, True)
    shutil.rmtree(folder)


class Sigkill:
    """SIGKILL to the program's own process (under Wine the Unix process it runs in)."""

    def __init__(self, program, folder, args):
        self.process = subprocess.Popen(LAUNCH + [program] + args, cwd=folder, env=ENV,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL, start_new_session=True)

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
    """Windows' own abrupt end: the terminator helper starts the program and ends it with
    TerminateProcess when told."""

    def __init__(self, program, folder, args):
        self.helper = subprocess.Popen(LAUNCH + [TERMINATOR, "Z:" + program.replace("/", "\\")]
                                       + args, cwd=folder, env=ENV, stdin=subprocess.PIPE,
                                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                       start_new_session=True)
        self.started = self.helper.stdout.readline().startswith(b"pid=")

    def ended(self):
        return not self.started

    def end(self):
        out, _ = self.helper.communicate(b"end\n", timeout=60)
        return self.started and out.startswith(b"exit=")


def began(folder, request):
    """The first pending backup file of the command: it has begun to change files."""
    return os.path.exists(os.path.join(folder, "a.bin.0.tmp" if request == "*"
                                       else "a.bin.0.before.tmp"))


def wait_until_begun(running, folder, request):
    deadline = time.monotonic() + 120
    while not began(folder, request):
        if running.ended() or time.monotonic() > deadline:
            return False
        time.sleep(0.002)
    return True


def killed_at_moments(program, disc, root, what_is_killed, request, prepare, rounds, rng):
    """Two whole runs show how long the command lasts from its first pending backup on (the
    shorter counts); then each round ends it at a random moment of one stretch of that span."""
    spans = []
    for _ in range(6):  # a busy machine may start the watch too late to see the pending file
        folder = tempfile.mkdtemp(dir=root)
        before, after = prepare(folder)
        whole = Sigkill(program, folder, command(request))
        seen = wait_until_begun(whole, folder, request)
        start = time.monotonic()
        whole.process.wait(timeout=300)
        if seen:
            spans.append(time.monotonic() - start)
        check(read(os.path.join(folder, IMAGE)) == after,
              f"{what_is_killed}: the whole run gives the expected image")
        shutil.rmtree(folder)
        if len(spans) == 2:
            break
    check(spans, f"{what_is_killed}: a whole run was seen to begin")
    span = min(spans or [1.0])
    print(f"{what_is_killed}: {span:.2f} s from its first pending backup on; {rounds} rounds")
    for round_number in range(rounds):
        way = Terminate if round_number % 2 else Sigkill
        label = f"{what_is_killed} ended by {way.__name__}, round {round_number}"
        folder = tempfile.mkdtemp(dir=root)
        prepare(folder)
        running = way(program, folder, command(request))
        if wait_until_begun(running, folder, request):
            time.sleep(1.1 * span * (round_number + rng.random()) / rounds)
        check(running.end(), f"{label}: the program is ended")
        after_kill(program, disc, folder, label, before, after, False)
        shutil.rmtree(folder)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("program")
    parser.add_argument("--rounds", type=int, default=12,
                        help="kills of each command at calls chosen at random")
    parser.add_argument("--seed", type=int, default=31)
    parser.add_argument("--wine", nargs=3, metavar=("WINE", "PREFIX", "HELPERS"))
    args = parser.parse_args()
    program = os.path.abspath(args.program)
    if args.wine:
        reason = wine_unavailable(args.wine[0], program)
        if reason:
            print(f"SKIP: {reason}")
            return SKIPPED
        global TERMINATOR
        LAUNCH.append(args.wine[0])
        ENV.update(WINEPREFIX=os.path.abspath(args.wine[1]), WINEDEBUG="-all")
        ENV.pop("DISPLAY", None)
        TERMINATOR = os.path.join(os.path.abspath(args.wine[2]), "terminator.exe")
        # The first start creates the prefix, which must not meet a round's timing; an anchor
        # keeps its wineserver up, so that no end of a round meets Wine's own processes starting.
        subprocess.run(LAUNCH + [program, "--version"], capture_output=True, env=ENV, timeout=600)
        anchor = subprocess.Popen(LAUNCH + [os.path.join(os.path.abspath(args.wine[2]),
                                                         "memholder.exe")],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=ENV,
                                  start_new_session=True)
        anchor.stdout.readline()
    elif not STRACE:
        print("SKIP: strace is not installed")
        return SKIPPED
    rng = random.Random(args.seed)
    disc = Disc(LARGE_FILES if args.wine else FILES)
    killed_commands = killed_at_moments if args.wine else killed_at_calls
    rounds = args.rounds // 2 if args.wine else args.rounds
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
        killed_commands(program, disc, root, "commit", "*", fresh, rounds, rng)
        killed_commands(program, disc, root, "restore", "0", committed, rounds, rng)
        if not args.wine:
            torn_sector(program, disc, root)
    finally:
        shutil.rmtree(root, ignore_errors=True)
        if args.wine:
            anchor.stdin.close()
            anchor.wait(timeout=60)
            end_wineserver(args.wine[0], ENV)
    print(f"{len(FAILURES)} checks failed")
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
