#!/usr/bin/env python3
"""Patch files out and in, end to end, with the patcher itself.

Usage: formats_roundtrip_test.py FORMATS_DRIVER TAVROLINDE [--wine WINE PREFIX]

A tested change of an image is written as a PPF 3.0 and as an IPS by the formats' test driver;
appliers written here from the formats' public descriptions apply them to the original and must
give the changed image, and PPF's undo data the original again. Each file is then imported into
a patch folder, and the patcher, run from that folder, commits it to a copy of the original
(giving the changed image) and restores the imported backup 0 of a changed copy (giving the
original). A cheat code list is imported and committed to a 2 MiB file standing for the RAM; a
damaged file and a refused code list write no folder; an existing empty folder takes an import,
one that holds a file refuses it. With --wine the Windows programs run under
Wine. Standard library only.
"""

import os
import random
import shutil
import subprocess
import sys
import tempfile

from e2e import SKIPPED, wine_unavailable
from wine_server import end_wineserver

DRIVER = os.path.abspath(sys.argv[1])
PATCHER = os.path.abspath(sys.argv[2])
WINE = sys.argv[4] if len(sys.argv) > 4 and sys.argv[3] == "--wine" else None
ENV = dict(os.environ)
if WINE:
    ENV.update(WINEPREFIX=os.path.abspath(sys.argv[5]), WINEDEBUG="-all")
    ENV.pop("DISPLAY", None)
LAUNCH = [WINE] if WINE else []
SEP = "\\" if WINE else "/"
FAILURES = []


def check(condition, what):
    if not condition:
        FAILURES.append(what)
        print("FAILED:", what)


def run(program, args, cwd):
    return subprocess.run(LAUNCH + [program] + args, cwd=cwd, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=300, env=ENV)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def apply_ppf(image, ppf, undo=False):
    """A PPF applied as its public description says (3.0's undo data taken back with undo)."""
    image = bytearray(image)
    magic = ppf[:5]
    at, offset_size, has_undo = 56, 4, False
    if magic == b"PPF20":
        at = 56 + 4 + 1024
    if magic == b"PPF30":
        offset_size, has_undo = 8, ppf[58] == 1
        at = 60 + 1024 if ppf[57] == 1 else 60
    end = len(ppf)
    if ppf[-18:-2] == b"@END_FILE_ID.DIZ":
        end -= 18 + int.from_bytes(ppf[-2:], "little") + 18
    while at < end:
        offset = int.from_bytes(ppf[at:at + offset_size], "little")
        length = ppf[at + offset_size]
        at += offset_size + 1
        data = ppf[at + length:at + 2 * length] if undo else ppf[at:at + length]
        image[offset:offset + length] = data
        at += length * (2 if has_undo else 1)
    return bytes(image)


def apply_ips(image, ips):
    image = bytearray(image)
    assert ips[:5] == b"PATCH"
    at = 5
    while ips[at:at + 3] != b"EOF":
        offset = int.from_bytes(ips[at:at + 3], "big")
        size = int.from_bytes(ips[at + 3:at + 5], "big")
        at += 5
        if size == 0:
            count = int.from_bytes(ips[at:at + 2], "big")
            data = bytes([ips[at + 2]]) * count
            at += 3
        else:
            data = ips[at:at + size]
            at += size
        image[offset:offset + len(data)] = data
    check(at + 3 == len(ips), "the IPS ends with EOF")
    return bytes(image)


def images():
    rng = random.Random(33)
    original = bytes(rng.getrandbits(8) for _ in range(0x30000))
    changed = bytearray(original)
    changed[0x100:0x100 + 700] = bytes((b ^ 0xA5) for b in original[0x100:0x100 + 700])
    changed[0x9330:0x9334] = b"\xde\xc0\x17\x5a"
    changed[0x20000:0x20000 + 5000] = b"\x00" * 5000
    changed[0x2FFFF] = original[0x2FFFF] ^ 1
    return original, bytes(changed)


def commit_and_restore(root, kind, out_file, original, changed, with_backups):
    folder = os.path.join(root, kind + "-folder")
    result = run(DRIVER, ["import", out_file, kind + "-folder"], root)
    check(result.returncode == 0, f"{kind}: imported ({result.stdout!r})")
    if result.returncode != 0:
        return
    names = sorted(os.listdir(folder))
    check("patch.txt" in names, f"{kind}: patch.txt written")
    check(any(name.endswith(".bin.0") for name in names) == with_backups,
          f"{kind}: backups 0 {'written' if with_backups else 'not written'}: {names}")
    check(not [n for n in os.listdir(root) if n.endswith(".importing")],
          f"{kind}: no temporary folder left")
    target = os.path.join(root, kind + "-game.bin")
    write(target, original)
    committed = run(PATCHER, ["patch.txt", "0", ".." + SEP + kind + "-game.bin", "*"], folder)
    check(committed.returncode == 1, f"{kind}: the patcher commits ({committed.stdout[-300:]!r})")
    check(read(target) == changed, f"{kind}: the committed image is the changed one")
    restored = run(PATCHER, ["patch.txt", "0", ".." + SEP + kind + "-game.bin", "0"], folder)
    check(restored.returncode == 0 and read(target) == original,
          f"{kind}: backup 0 restores the original ({restored.stdout[-300:]!r})")
    if with_backups:
        # A fresh folder: its backups are the PPF's undo data, restored onto a changed copy.
        shutil.rmtree(folder)
        check(run(DRIVER, ["import", out_file, kind + "-folder"], root).returncode == 0,
              f"{kind}: imported again")
        write(target, changed)
        undone = run(PATCHER, ["patch.txt", "0", ".." + SEP + kind + "-game.bin", "0"], folder)
        check(undone.returncode == 0 and read(target) == original,
              f"{kind}: the imported undo data restores the original")


def cheat_codes(root):
    write(os.path.join(root, "codes.txt"),
          b"Infinite HP\r\n800A1234 03E7\r\n\r\nMax gold\r\n3001f000 0063\r\n"
          b"50000302 0001\r\n80010000 0100\r\n")
    result = run(DRIVER, ["import", "codes.txt", "codes"], root)
    check(result.returncode == 0, f"codes: imported ({result.stdout!r})")
    lines = read(os.path.join(root, "codes", "patch.txt")).decode().splitlines()
    check(lines == ["010000h 010000h_Max_gold.bin", "01F000h 01F000h_Max_gold.bin",
                    "0A1234h 0A1234h_Infinite_HP.bin"], f"codes: patch.txt {lines}")
    ram = os.path.join(root, "ram.bin")
    write(ram, bytes(0x200000))
    committed = run(PATCHER, ["patch.txt", "0", ".." + SEP + "ram.bin", "*"],
                    os.path.join(root, "codes"))
    expected = bytearray(0x200000)
    expected[0xA1234:0xA1236] = b"\xe7\x03"
    expected[0x1F000] = 0x63
    expected[0x10000:0x10006] = b"\x00\x01\x01\x01\x02\x01"
    check(committed.returncode == 1 and read(ram) == bytes(expected),
          "codes: the committed RAM holds the codes' bytes")


def refusals(root):
    write(os.path.join(root, "cut.ppf"), b"PPF30\x02" + b" " * 50 + b"\x00\x00\x00\x00" +
          (0x10).to_bytes(8, "little") + b"\x05ab")
    write(os.path.join(root, "cond.txt"), b"D0100000 0001\n80100000 0001\n")
    for name, words in (("cut.ppf", b"refused: cut short"),
                        ("cond.txt", b"line 1 \"D0100000 0001\": a conditional code")):
        result = run(DRIVER, ["import", name, "refused"], root)
        check(result.returncode == 2 and words in result.stdout, f"{name}: {result.stdout!r}")
        check(not os.path.exists(os.path.join(root, "refused")), f"{name}: no folder written")


def folders(root):
    """An existing empty folder takes the import; one that holds a file refuses it untouched."""
    write(os.path.join(root, "codes-one.txt"), b"80100000 C0DE\n")
    os.mkdir(os.path.join(root, "empty"))
    result = run(DRIVER, ["import", "codes-one.txt", "empty"], root)
    check(result.returncode == 0 and
          read(os.path.join(root, "empty", "100000h.bin")) == b"\xde\xc0",
          f"an empty folder takes the import ({result.stdout!r})")
    os.mkdir(os.path.join(root, "full"))
    write(os.path.join(root, "full", "keep.bin"), b"k")
    result = run(DRIVER, ["import", "codes-one.txt", "full"], root)
    check(result.returncode == 3 and os.listdir(os.path.join(root, "full")) == ["keep.bin"],
          f"a folder that holds a file refuses the import ({result.stdout!r})")
    check(not [n for n in os.listdir(root) if ".importing" in n], "no temporary folder left")


def main():
    if WINE:
        reason = wine_unavailable(WINE, PATCHER)
        if reason:
            print("skipped:", reason)
            return SKIPPED
    root = tempfile.mkdtemp(prefix="formats-")
    try:
        original, changed = images()
        write(os.path.join(root, "original.bin"), original)
        write(os.path.join(root, "changed.bin"), changed)
        for kind in ("ppf", "ips"):
            result = run(DRIVER, ["export", "original.bin", "changed.bin", "out." + kind], root)
            check(result.returncode == 0, f"{kind}: exported ({result.stdout!r})")
            patch = read(os.path.join(root, "out." + kind))
            applied = apply_ppf(original, patch) if kind == "ppf" else apply_ips(original, patch)
            check(applied == changed, f"{kind}: applied to the original gives the changed image")
            if kind == "ppf":
                check(apply_ppf(changed, patch, undo=True) == original,
                      "ppf: its undo data gives the original")
                check(patch[60:60 + 1024] == original[0x9320:0x9320 + 1024],
                      "ppf: the block check holds the original's bytes at 9320h")
            commit_and_restore(root, kind, "out." + kind, original, changed, kind == "ppf")
        cheat_codes(root)
        refusals(root)
        folders(root)
    finally:
        shutil.rmtree(root, ignore_errors=True)
        if WINE:
            end_wineserver(WINE, ENV)
    print("FAILED" if FAILURES else "passed", len(FAILURES) or "")
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
