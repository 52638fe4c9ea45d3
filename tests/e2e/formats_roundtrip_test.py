#!/usr/bin/env python3
"""Patch files out and in, end to end, through the patcher's own command line.

Usage: formats_roundtrip_test.py TAVROLINDE [--wine WINE PREFIX]

A patch is committed to a file with the patcher, then released with --export as a PPF 3.0 and as
an IPS; appliers written from the formats' public descriptions (format_appliers.py) apply them
to the original, which must give the committed target byte for byte, and PPF's undo data the
original again; --from N releases from another backup. What was exported is imported with
--import: the folder's sources are the differing stretches, the PPF's backups 0 the original's
bytes there, and the patcher run from that folder commits and restores them. Every refused export
(table) writes no file and leaves the target and an older export file as they were; a failed
rename and a kill at it leave the older file whole, and an interrupted commit is refused. A patch
committed to disc images (--disc) is released for the raw image, block check included, and the
appliers give the committed image from the original byte for byte. Cheat
codes are imported and committed to a 2 MiB file standing for the RAM; a damaged file and a
refused code list write no folder; an existing empty folder takes an import, one that holds a
file refuses it; no import writes outside its folder. With --wine the Windows program runs
under Wine, where every run takes seconds: --from, the IPS reach, the IPS import, the refusals
that turn on no file name and the strace cases are left to the native run there. Standard library only.
"""

import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

import cd_sectors
from e2e import SKIPPED, wine_unavailable
from format_appliers import apply_ips, apply_ppf, differing_runs, ppf_header
from wine_server import end_wineserver

PATCHER = os.path.abspath(sys.argv[1])
WINE = sys.argv[3] if len(sys.argv) > 3 and sys.argv[2] == "--wine" else None
ENV = dict(os.environ)
if WINE:
    ENV.update(WINEPREFIX=os.path.abspath(sys.argv[4]), WINEDEBUG="-all")
    ENV.pop("DISPLAY", None)
LAUNCH = [WINE] if WINE else []
SEP = "\\" if WINE else "/"
STRACE = None if WINE else shutil.which("strace")
FAILURES = []
REFUSED = 2


def check(condition, what):
    if not condition:
        FAILURES.append(what)
        print("FAILED:", what)
    return condition


def run(args, cwd, launch=None):
    env = ENV
    if launch is not None:  # under strace: LeakSanitizer (in a sanitized build) cannot run
        env = dict(ENV, ASAN_OPTIONS=ENV.get("ASAN_OPTIONS", "") + ":detect_leaks=0")
    return subprocess.run((LAUNCH if launch is None else launch) + [PATCHER] + args, cwd=cwd,
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=300, env=env)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def local(name):
    return "." + SEP + name


def listing(root):
    return sorted(os.path.relpath(os.path.join(d, f), root)
                  for d, _, files in os.walk(root) for f in files)


# --- a committed patch, released -------------------------------------------------------------

def original_image():
    rng = random.Random(33)
    return bytes(rng.getrandbits(8) for _ in range(0x30000))


def make_patch(root, image, sources):
    """patch.txt and its sources [(name, offset, bytes)]; returns the image with them written."""
    lines, changed = [], bytearray(image)
    for name, offset, data in sources:
        write(os.path.join(root, name), data)
        lines.append(f"{offset:X}h {name}\n")
        changed[offset:offset + len(data)] = data
    write(os.path.join(root, "patch.txt"), "".join(lines).encode())
    return bytes(changed)


def first_sources(original):
    """Four sources: all bytes changed, four bytes, a stretch whose first half stays as it was
    (only the rest is released), the image's last byte."""
    half = original[0x20000:0x20000 + 2000] + b"\x00" * 3000
    return [("a.bin", 0x100, bytes(b ^ 0xA5 for b in original[0x100:0x100 + 700])),
            ("b.bin", 0x9330, b"\xde\xc0\x17\x5a"),
            ("c.bin", 0x20000, half),
            ("d.bin", 0x2FFFF, bytes([original[0x2FFFF] ^ 1]))]


def commit(root, answer="*", target="game.bin"):
    result = run(["patch.txt", "0", local(target), answer], root)
    check(result.returncode == 1, f"commit {answer}: done ({result.stdout[-200:]!r})")


def export(root, args, label):
    result = run(args, root)
    check(result.returncode == 0 and b"Exported" in result.stdout,
          f"{label}: exported ({result.returncode}, {result.stdout[-300:]!r} {result.stderr!r})")
    return result


def released(root, original, committed):
    """The PPF and the IPS of the commit, anywhere on the line, applied by the test's appliers."""
    export(root, ["patch.txt", "0", local("game.bin"), "--export", "out.ppf"], "ppf")
    export(root, ["--export=out.ips", "patch.txt", "0", local("game.bin")], "ips")
    export(root, ["patch.txt", "--description", "Test hack", "0", local("game.bin"),
                  "--export", "named.ppf", "--from", "0"], "described ppf")
    ppf, ips = read(os.path.join(root, "out.ppf")), read(os.path.join(root, "out.ips"))
    check(apply_ppf(original, ppf) == committed, "ppf: applied to the original gives the target")
    check(apply_ppf(committed, ppf, undo=True) == original, "ppf: its undo gives the original")
    check(apply_ips(original, ips) == committed, "ips: applied to the original gives the target")
    version, description, image_type, block, undo, _ = ppf_header(ppf)
    check((version, image_type, block, undo) == (3, 0, b"", True),
          f"ppf: 3.0, BIN, no block check for a file, undo data ({ppf[:60]!r})")
    check(description.rstrip(b" \0") == b"patch.txt", f"ppf: described by default {description!r}")
    named = ppf_header(read(os.path.join(root, "named.ppf")))[1]
    check(named.rstrip(b" \0") == "Test hack".encode(), f"ppf: --description {named!r}")
    released_bytes = sum(len(data) for _, data in differing_runs(original, committed))
    check(len(ppf) == 60 + sum(9 + 2 * len(data) for _, data in
                               split_runs(differing_runs(original, committed), 255)),
          f"ppf: only the {released_bytes} differing bytes, in records of up to 255")


def split_runs(runs, longest):
    return [(o + at, d[at:at + longest]) for o, d in runs for at in range(0, len(d), longest)]


def imported_sources(folder):
    """The folder's patch as [(offset, bytes, backup 0 or None)]."""
    sources = []
    for line in read(os.path.join(folder, "patch.txt")).decode().splitlines():
        offset, name = line.split(" ", 1)
        backup = os.path.join(folder, name + ".0")
        sources.append((int(offset.rstrip("h"), 16), read(os.path.join(folder, name)),
                        read(backup) if os.path.exists(backup) else None))
    return sorted(sources)


def imported_back(root, original, committed):
    """Each release imported: the differing stretches as sources (the PPF's with backup 0), and
    the folder committed to and restored on a copy of the original."""
    runs = differing_runs(original, committed)
    for kind in ("ppf",) if WINE else ("ppf", "ips"):
        folder = os.path.join(root, kind + "-folder")
        result = run(["--import", "out." + kind, kind + "-folder"], root)
        if not check(result.returncode == 0, f"{kind}: imported ({result.stdout!r})"):
            continue
        sources = imported_sources(folder)
        check([(o, d) for o, d, _ in sources] == runs, f"{kind}: the sources are the stretches")
        expected_backups = [original[o:o + len(d)] for o, d in runs] if kind == "ppf" else \
            [None] * len(runs)
        check([b for _, _, b in sources] == expected_backups,
              f"{kind}: backups 0 {'are the undo data' if kind == 'ppf' else 'not written'}")
        copy = kind + "-game.bin"
        write(os.path.join(root, copy), original)
        target = ".." + SEP + copy
        result = run(["patch.txt", "0", target, "*"], folder)
        check(result.returncode == 1 and read(os.path.join(root, copy)) == committed,
              f"{kind}: the imported patch commits the target ({result.stdout[-200:]!r})")
        if kind == "ppf":
            shutil.rmtree(folder)
            run(["--import", "out.ppf", "ppf-folder"], root)
        result = run(["patch.txt", "0", target, "0"], folder)
        check(result.returncode == 0 and read(os.path.join(root, copy)) == original,
              f"{kind}: backup 0 restores the original ({result.stdout[-200:]!r})")


def from_other_backup(root, original, committed):
    """A second version committed over the first with backup 1: --from 1 releases the step from
    the first to the second, --from 0 the whole way from the original."""
    write(os.path.join(root, "b.bin"), b"\x11\x22\x33\x44")
    commit(root, "-1")
    second = read(os.path.join(root, "game.bin"))
    export(root, ["patch.txt", "0", local("game.bin"), "--from", "1", "--export", "step.ips"],
           "--from 1")
    export(root, ["patch.txt", "0", local("game.bin"), "--export", "whole.ppf"], "--from 0")
    step = read(os.path.join(root, "step.ips"))
    check(apply_ips(committed, step) == second, "--from 1: turns the first version into the second")
    check(len(step) == 5 + 5 + 4 + 3, f"--from 1: only b.bin's four bytes ({step!r})")
    check(apply_ppf(original, read(os.path.join(root, "whole.ppf"))) == second,
          "--from 0: turns the original into the second version")


# --- disc images ------------------------------------------------------------------------------

def disc_images():
    """(label, image file, target, the image's bytes) for a raw .bin/.cue, a raw .bin whose .cue
    puts 150 sectors of pregap before the data track, and an ISO image of 2048-byte sectors."""
    rng = random.Random(7)
    iso = bytearray(rng.randbytes(48 * cd_sectors.SECTOR))
    # The volume descriptors' marks (primary, then the set's end) that tell an ISO 9660 image.
    iso[16 * 2048:16 * 2048 + 7] = b"\x01CD001\x01"
    iso[17 * 2048:17 * 2048 + 7] = b"\xffCD001\x01"
    iso = bytes(iso)
    pregap = bytes(cd_sectors.wrap_sectors(bytes(150 * cd_sectors.SECTOR), -150))
    with_pregap = ('FILE "gap.bin" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 00 00:00:00\n'
                   '    INDEX 01 00:02:00\n')
    return [("raw .cue", "game.bin", "game.cue", cd_sectors.raw_from_iso(iso),
             cd_sectors.cue_sheet("game.bin")),
            ("raw .cue with a pregap", "gap.bin", "gap.cue",
             pregap + cd_sectors.raw_from_iso(iso), with_pregap),
            ("ISO", "game.iso", "game.iso", iso, None)]


def disc_releases(root):
    """A patch committed to a disc (its sources at data offsets, one in the sectors that the
    block check reads, one across a sector's end), released for the raw image: applied to the
    original image, the PPF (after its block check) and the IPS give the committed image byte for
    byte, sector codes included; imported, the release commits the image as a plain file."""
    images = disc_images()
    for label, image_file, target, image, cue in images[1:2] if WINE else images:
        folder = os.path.join(root, "disc-" + image_file)
        os.mkdir(folder)
        write(os.path.join(folder, image_file), image)
        if cue:
            write(os.path.join(folder, target), cue.encode())
        rng = random.Random(label)
        make_patch(folder, b"", [("text.bin", 16 * 2048 + 100, rng.randbytes(3000)),
                                 ("cross.bin", 30 * 2048 + 2040, b"12345678")])
        result = run(["--disc", "patch.txt", "0", target, "*"], folder)
        committed = read(os.path.join(folder, image_file))
        check(result.returncode == 1 and committed != image, f"{label}: committed")
        for kind in ("ppf", "ips"):
            export(folder, ["patch.txt", "0", target, "--export", "out." + kind, "--disc"],
                   f"{label} {kind}")
        ppf, ips = read(os.path.join(folder, "out.ppf")), read(os.path.join(folder, "out.ips"))
        _, _, image_type, block, undo, _ = ppf_header(ppf)
        check(image_type == 0 and block == image[0x9320:0x9320 + 1024] and undo,
              f"{label}: a BIN image's PPF, the original's 1024 bytes at 9320h, undo data")
        check(apply_ppf(image, ppf) == committed, f"{label}: the PPF gives the committed image")
        check(apply_ppf(committed, ppf, undo=True) == image, f"{label}: its undo the original")
        check(apply_ips(image, ips) == committed, f"{label}: the IPS gives the committed image")
        if image_file.endswith(".bin"):
            check(cd_sectors.invalid_sectors(committed) == [], f"{label}: every sector's codes")
        result = run(["--import", "out.ppf", "imported"], folder)
        write(os.path.join(folder, "copy.bin"), image)
        result = run(["patch.txt", "0", ".." + SEP + "copy.bin", "*"],
                     os.path.join(folder, "imported"))
        check(result.returncode == 1 and read(os.path.join(folder, "copy.bin")) == committed,
              f"{label}: the imported release commits the image file ({result.stdout[-200:]!r})")
        shutil.rmtree(folder)


# --- refused exports -------------------------------------------------------------------------

def refusals(root):
    """Each refused export: exit code 2, the reason, no file written, an older file kept, the
    target unchanged."""
    write(os.path.join(root, "game-original.bin"), original_image())
    shutil.copy(os.path.join(root, "patch.txt"), os.path.join(root, "list.ppf"))
    shutil.copy(os.path.join(root, "game.bin"), os.path.join(root, "disc.ppf"))
    target = local("game.bin")
    cases = [
        ("missing backup", ["patch.txt", "0", target, "--export", "r.ppf", "--from", "7"],
         b'backup 7 "a.bin.7" is missing'),
        ("wrong backup number", ["patch.txt", "0", target, "--export", "r.ppf", "--from", "12"],
         b'--from takes a backup number from 0 to 9, not "12"'),
        ("process target", ["patch.txt", "0", "game.bin", "--export", "r.ppf"],
         b"the target is a process"),
        ("unknown format", ["patch.txt", "0", target, "--export", "r.txt"],
         b'"r.txt" ends neither in .ppf nor in .ips'),
        ("an answer", ["patch.txt", "0", target, "*", "--export", "r.ppf"], b"takes no answer"),
        ("two patches", ["patch.txt*list.ppf", "0", target, "--export", "r.ppf"],
         b"a patch file releases one patch"),
        ("a file of the patch", ["list.ppf", "0", target, "--export", "list.ppf"],
         b'"list.ppf" would replace "list.ppf", a file of this run'),
        ("the target", ["patch.txt", "0", local("disc.ppf"), "--export", "disc.ppf"],
         b'"disc.ppf" would replace "' + local("disc.ppf").encode() + b'", a file of this run'),
        ("nothing to release", ["patch.txt", "0", local("game-original.bin"), "--export",
                                "r.ppf"], b"nothing to release"),
    ]
    for label, args, words in cases:
        # Under Wine, where every run takes seconds, the cases whose names reach the system.
        if not WINE or label in UNDER_WINE:
            refused_export(root, label, args, words)
    if WINE:
        return
    # A place that holds neither the source nor backup 0.
    game = os.path.join(root, "game.bin")
    kept = read(game)
    changed = bytearray(kept)
    changed[0x9331] ^= 0xFF
    write(game, bytes(changed))
    refused_export(root, "a place changed since",
                   ["patch.txt", "0", target, "--export", "r.ips"],
                   b'the target at 9330h holds neither "b.bin" nor backup 0')
    write(game, kept)
    result = run(["patch.txt", "0", target, "--from", "1"], root)
    check(result.returncode == REFUSED and result.stdout == b"" and
          b"--from and --description go with --export FILE" in result.stderr,
          f"--from without --export: refused on standard error ({result.stderr!r})")
    # --dry-run goes with neither: nothing written, the reason on standard error.
    for label, args, words in (
            ("--dry-run --export", ["--dry-run", "patch.txt", "0", target, "--export", "r.ppf"],
             b"--dry-run and --export do not go together"),
            ("--dry-run --import", ["--import", "list.ppf", "imported", "--dry-run"],
             b"--import FILE DIR stands alone")):
        before = {name: read(os.path.join(root, name)) for name in listing(root)}
        result = run(args, root)
        check(result.returncode == REFUSED and result.stdout == b"" and words in result.stderr,
              f"{label}: refused on standard error ({result.returncode}, {result.stderr!r})")
        after = {name: read(os.path.join(root, name)) for name in listing(root)}
        check(after == before and not os.path.exists(os.path.join(root, "imported")),
              f"{label}: no file written or changed ({sorted(set(after) ^ set(before))})")


UNDER_WINE = ("process target", "a file of the patch", "the target")


def refused_export(root, label, args, words):
    older = os.path.join(root, "r.ppf")
    write(older, b"an older release")
    before = {name: read(os.path.join(root, name)) for name in listing(root)}
    result = run(args, root)
    check(result.returncode == REFUSED and words in result.stdout,
          f"{label}: refused ({result.returncode}, {result.stdout[-300:]!r})")
    after = {name: read(os.path.join(root, name)) for name in listing(root)}
    check(after == before, f"{label}: no file written or changed "
                           f"({sorted(set(after) ^ set(before))})")
    os.remove(older)


def ips_reach(root):
    """IPS reaches 16 MiB - 1: a byte there is released, one at 16 MiB is refused by name."""
    folder = os.path.join(root, "reach")
    os.mkdir(folder)
    with open(os.path.join(folder, "big.bin"), "wb") as f:
        f.truncate(0x1000010)
    make_patch(folder, b"", [("last.bin", 0xFFFFFF, b"\x7f")])
    commit(folder, target="big.bin")
    export(folder, ["patch.txt", "0", local("big.bin"), "--export", "in.ips"], "16 MiB - 1")
    check(read(os.path.join(folder, "in.ips")) == b"PATCH\xff\xff\xff\x00\x01\x7fEOF",
          "16 MiB - 1: one record at FFFFFFh")
    make_patch(folder, b"", [("last.bin", 0xFFFFFF, b"\x7f"), ("over.bin", 0x1000004, b"\x01")])
    commit(folder, "-1", target="big.bin")
    result = run(["patch.txt", "0", local("big.bin"), "--export", "out.ips", "--from", "1"],
                 folder)
    check(result.returncode == REFUSED and
          b"IPS reaches only the first 16 MiB, and a byte at 1000004h changes" in result.stdout and
          not os.path.exists(os.path.join(folder, "out.ips")),
          f"16 MiB: refused, naming the first place beyond ({result.stdout[-200:]!r})")
    shutil.rmtree(folder)


# --- faults, caused with strace (natively) ---------------------------------------------------

def traced(args, cwd, inject):
    return run(args, cwd, launch=[STRACE, "-f", "-qq", "-o", os.devnull, "-e",
                                  "trace=rename,renameat,renameat2", "-e", inject])


def faults(root):
    """A rename that fails, and a kill at it: the older export file stays whole. A commit killed
    at its first write into the target leaves its record: an export is refused."""
    if not STRACE:
        print("SKIP faults: " + ("strace traces natively only" if WINE else "no strace"))
        return
    args = ["patch.txt", "0", local("game.bin"), "--export", "r.ppf"]
    for action, label in (("error=EIO", "failed rename"), ("signal=SIGKILL", "killed rename")):
        write(os.path.join(root, "r.ppf"), b"an older release")
        before = sorted(os.listdir(root))
        result = traced(args, root, f"inject=rename,renameat,renameat2:{action}")
        check(read(os.path.join(root, "r.ppf")) == b"an older release",
              f"{label}: the older file is whole ({result.returncode})")
        if action.startswith("error"):
            check(result.returncode == REFUSED and b"Export failed, nothing written" in
                  result.stdout, f"{label}: reported ({result.stdout[-200:]!r})")
            check(sorted(os.listdir(root)) == before, f"{label}: no pending file left")
        os.remove(os.path.join(root, "r.ppf"))
    folder = os.path.join(root, "interrupted")
    shutil.copytree(os.path.join(root, "clean"), folder)
    killed = run(["patch.txt", "0", local("game.bin"), "*"], folder,
                 launch=[STRACE, "-f", "-qq", "-o", os.devnull, "-e", "trace=pwrite64,write",
                         "-e", "inject=pwrite64,write:signal=SIGKILL:when=1+", "-P",
                         os.path.join(folder, "game.bin")])
    check(killed.returncode != 0 and b"Patching done" not in killed.stdout,
          f"interrupted: the commit is killed at its write into the target ({killed.returncode})")
    result = run(args, folder)
    check(result.returncode == REFUSED and
          b"a command with backup 0 did not complete" in result.stdout and
          not os.path.exists(os.path.join(folder, "r.ppf")),
          f"interrupted: the export is refused ({result.stdout[-300:]!r})")
    shutil.rmtree(folder)


# --- imports ---------------------------------------------------------------------------------

def cheat_codes(root):
    write(os.path.join(root, "codes.txt"),
          b"Infinite HP\r\n800A1234 03E7\r\n\r\nMax gold\r\n3001f000 0063\r\n"
          b"50000302 0001\r\n80010000 0100\r\n")
    result = run(["--import", "codes.txt", "codes"], root)
    check(result.returncode == 0 and b"(cheat code list)" in result.stdout,
          f"codes: imported ({result.stdout!r})")
    lines = read(os.path.join(root, "codes", "patch.txt")).decode().splitlines()
    check(lines == ["010000h 010000h_Max_gold.bin", "01F000h 01F000h_Max_gold.bin",
                    "0A1234h 0A1234h_Infinite_HP.bin"], f"codes: patch.txt {lines}")
    ram = os.path.join(root, "ram.bin")
    write(ram, bytes(0x200000))
    committed = run(["patch.txt", "0", ".." + SEP + "ram.bin", "*"], os.path.join(root, "codes"))
    expected = bytearray(0x200000)
    expected[0xA1234:0xA1236] = b"\xe7\x03"
    expected[0x1F000] = 0x63
    expected[0x10000:0x10006] = b"\x00\x01\x01\x01\x02\x01"
    check(committed.returncode == 1 and read(ram) == bytes(expected),
          "codes: the committed RAM holds the codes' bytes")


def import_refusals(root):
    write(os.path.join(root, "cut.ppf"), b"PPF30\x02" + b" " * 50 + b"\x00\x00\x00\x00" +
          (0x10).to_bytes(8, "little") + b"\x05ab")
    write(os.path.join(root, "cond.txt"), b"D0100000 0001\n80100000 0001\n")
    for name, words in (("cut.ppf", b"cut short"),
                        ("cond.txt", b"line 1 \"D0100000 0001\": a conditional code")):
        before = listing(root)
        result = run(["--import", name, "refused"], root)
        check(result.returncode == REFUSED and b"Import refused, nothing written" in
              result.stdout and words in result.stdout, f"{name}: {result.stdout!r}")
        check(listing(root) == before, f"{name}: nothing written")
    if WINE:
        return
    result = run(["--import", "cut.ppf", "x", local("game.bin")], root)
    check(result.returncode == REFUSED and b"--import FILE DIR stands alone" in result.stderr,
          f"--import with another argument: refused ({result.stderr!r})")


def folders(root):
    """An existing empty folder takes the import; one that holds a file refuses it untouched.
    Titles that name other folders stay inside DIR."""
    write(os.path.join(root, "codes-one.txt"), b"80100000 C0DE\n")
    os.mkdir(os.path.join(root, "empty"))
    result = run(["--import", "codes-one.txt", "empty"], root)
    check(result.returncode == 0 and
          read(os.path.join(root, "empty", "100000h.bin")) == b"\xde\xc0",
          f"an empty folder takes the import ({result.stdout!r})")
    os.mkdir(os.path.join(root, "full"))
    write(os.path.join(root, "full", "keep.bin"), b"k")
    result = run(["--import", "codes-one.txt", "full"], root)
    check(result.returncode == REFUSED and os.listdir(os.path.join(root, "full")) == ["keep.bin"]
          and b'the folder "full" exists and is not empty' in result.stdout,
          f"a folder that holds a file refuses the import ({result.stdout!r})")
    check(not [n for n in os.listdir(root) if ".importing" in n], "no temporary folder left")
    inside = os.path.join(root, "inside")
    os.mkdir(inside)
    write(os.path.join(inside, "titles.txt"),
          b"../../escape\n80100000 0001\n..\\..\\escape\n80100010 0002\n/etc/passwd\n"
          b"80100020 0003\nC:\\Windows\\x\n80100030 0004\n")
    before = listing(root)
    result = run(["--import", "titles.txt", "dir"], inside)
    written = sorted(set(listing(root)) - set(before))
    check(result.returncode == 0 and written and
          all(name.startswith(os.path.join("inside", "dir") + os.sep) and
              os.sep not in name[len(os.path.join("inside", "dir")) + 1:] for name in written),
          f"titles with folders: every file inside DIR ({written}, {result.stdout!r})")


def main():
    if WINE:
        reason = wine_unavailable(WINE, PATCHER)
        if reason:
            print("skipped:", reason)
            return SKIPPED
    root = tempfile.mkdtemp(prefix="formats-")
    try:
        original = original_image()
        write(os.path.join(root, "game.bin"), original)
        committed = make_patch(root, original, first_sources(original))
        shutil.copytree(root, os.path.join(root + "-clean"))
        commit(root)
        check(read(os.path.join(root, "game.bin")) == committed, "the commit wrote the sources")
        released(root, original, committed)
        imported_back(root, original, committed)
        if not WINE:
            from_other_backup(root, original, committed)
        disc_releases(root)
        refusals(root)
        if not WINE:
            ips_reach(root)
        shutil.move(root + "-clean", os.path.join(root, "clean"))
        faults(root)
        cheat_codes(root)
        import_refusals(root)
        folders(root)
    finally:
        shutil.rmtree(root, ignore_errors=True)
        shutil.rmtree(root + "-clean", ignore_errors=True)
        if WINE:
            end_wineserver(WINE, ENV)
    print("FAILED" if FAILURES else "passed", len(FAILURES) or "")
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
