#!/usr/bin/env python3
"""Checks the built KESTUL.EXE and KESTUL.ISO without an emulator.

Neither file may hold a marker text whole: the locator would find it a second time in the emulator's copy
of the file and give up. The PS-X EXE header must describe the program as a BIOS loads it.
Usage: check_kestul_image.py KESTUL.EXE KESTUL.ISO
"""

import struct
import sys

MARKERS = (b"!StartOfMainRAM!", b"!!EndOfMainRAM!!")
SECTOR = 2048
LOAD_ADDRESS = 0x80010000
END_MARKER_ADDRESS = 0x801FFFF0
REGION_TEXT = b"Sony Computer Entertainment Inc. for North America area"


def marker_problems(name, data):
    return [f"{name} contains the marker {marker.decode()!r} at offset {data.find(marker)}"
            for marker in MARKERS if marker in data]


def header_problems(exe):
    if len(exe) < SECTOR:
        return [f"KESTUL.EXE is {len(exe)} bytes, shorter than its header"]
    pc, gp, load_address, size = struct.unpack_from("<4I", exe, 0x10)
    stack_base, stack_offset = struct.unpack_from("<2I", exe, 0x30)
    program_end = load_address + size
    stack_top = stack_base + stack_offset
    checks = [
        (exe[:8] == b"PS-X EXE", "magic is not 'PS-X EXE'"),
        (exe[0x4C:0x4C + len(REGION_TEXT)] == REGION_TEXT, "region text missing at 0x4C"),
        (load_address == LOAD_ADDRESS, f"load address 0x{load_address:08X}"),
        (size > 0 and size % SECTOR == 0, f"text size {size} is not a positive multiple of {SECTOR}"),
        (len(exe) == SECTOR + size, f"file size {len(exe)} differs from header + text size"),
        (load_address <= pc < program_end, f"initial PC 0x{pc:08X} lies outside the program"),
        (gp == 0, f"GP 0x{gp:08X}: the program is built without a small-data area"),
        (program_end < stack_top <= END_MARKER_ADDRESS,
         f"stack 0x{stack_top:08X} is not between the program and the end marker"),
    ]
    return [f"KESTUL.EXE header: {message}" for passed, message in checks if not passed]


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    with open(sys.argv[1], "rb") as exe_file:
        exe = exe_file.read()
    with open(sys.argv[2], "rb") as iso_file:
        iso = iso_file.read()
    problems = header_problems(exe) + marker_problems("KESTUL.EXE", exe) + marker_problems(
        "KESTUL.ISO", iso)
    if exe not in iso:
        problems.append("KESTUL.ISO does not carry KESTUL.EXE")
    if b"BOOT = cdrom:\\PSX.EXE;1\r\n" not in iso:
        problems.append("KESTUL.ISO has no SYSTEM.CNF line 'BOOT = cdrom:\\PSX.EXE;1'")
    for problem in problems:
        print(problem)
    print("FAIL" if problems else "OK: headers sound, no marker text in KESTUL.EXE or KESTUL.ISO")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
