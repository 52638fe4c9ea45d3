#!/usr/bin/env python3
"""Checks the built KESTUL.EXE, KESTUL.ISO and STARTUP.ROM without an emulator.

No file may hold a marker text whole: the locator would find it a second time in the emulator's copy
of the file and give up. The PS-X EXE header must describe the program as a BIOS loads it. STARTUP.ROM
must have the layout that emulators and the side-loading tests rely on.
Usage: check_kestul_image.py KESTUL.EXE KESTUL.ISO STARTUP.ROM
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


ROM_SIZE = 512 * 1024
ROM_BASE = 0xBFC00000
BOOT_DELAY_OFFSET = 0x100
BOOT_CALL_OFFSET = 0x6990  # emulators patch this word with a call to their loader
MIPS_J = 2
MIPS_NOP = 0


def jump_target(address, word):
    return (address + 4) & 0xF0000000 | (word & 0x03FFFFFF) << 2


def rom_problems(rom):
    if len(rom) != ROM_SIZE:
        return [f"STARTUP.ROM is {len(rom)} bytes, not {ROM_SIZE}"]
    reset, delay_slot = struct.unpack_from("<2I", rom, 0)
    (boot_delay,) = struct.unpack_from("<I", rom, BOOT_DELAY_OFFSET)
    boot_call, boot_delay_slot = struct.unpack_from("<2I", rom, BOOT_CALL_OFFSET)
    start_up = jump_target(ROM_BASE, reset)
    calls_boot = struct.pack("<I", MIPS_J << 26 | ((ROM_BASE + BOOT_CALL_OFFSET) >> 2 & 0x03FFFFFF))
    checks = [
        (reset >> 26 == MIPS_J and delay_slot == MIPS_NOP
         and ROM_BASE < start_up < ROM_BASE + BOOT_CALL_OFFSET,
         f"the reset vector holds 0x{reset:08X}, not a jump to the start-up code"),
        (boot_delay == 0, f"boot delay {boot_delay}, built as 0"),
        (boot_call == MIPS_NOP and boot_delay_slot == MIPS_NOP,
         f"offset 0x{BOOT_CALL_OFFSET:X} holds 0x{boot_call:08X}, not the nop that emulators patch"),
        (calls_boot in rom[:BOOT_CALL_OFFSET], "the start-up code never jumps to the boot call"),
    ]
    return [f"STARTUP.ROM: {message}" for passed, message in checks if not passed]


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    with open(sys.argv[1], "rb") as exe_file:
        exe = exe_file.read()
    with open(sys.argv[2], "rb") as iso_file:
        iso = iso_file.read()
    with open(sys.argv[3], "rb") as rom_file:
        rom = rom_file.read()
    problems = header_problems(exe) + marker_problems("KESTUL.EXE", exe) + marker_problems(
        "KESTUL.ISO", iso) + rom_problems(rom) + marker_problems("STARTUP.ROM", rom)
    if exe not in iso:
        problems.append("KESTUL.ISO does not carry KESTUL.EXE")
    if b"BOOT = cdrom:\\PSX.EXE;1\r\n" not in iso:
        problems.append("KESTUL.ISO has no SYSTEM.CNF line 'BOOT = cdrom:\\PSX.EXE;1'")
    for problem in problems:
        print(problem)
    print("FAIL" if problems
          else "OK: headers and ROM layout sound, no marker text in KESTUL.EXE, KESTUL.ISO or STARTUP.ROM")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
