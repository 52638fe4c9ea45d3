#!/usr/bin/env python3
"""Checks a Windows executable's PE header: pe_header_check.py EXE...

Each must be a 32-bit x86 image marked large-address-aware, so that on 64-bit Windows it sees
addresses above 2 GiB."""

import struct
import sys

IMAGE_FILE_MACHINE_I386 = 0x014C
IMAGE_FILE_LARGE_ADDRESS_AWARE = 0x0020

failed = False
for path in sys.argv[1:]:
    with open(path, "rb") as image:
        data = image.read(4096)
    header = struct.unpack_from("<I", data, 0x3C)[0]
    machine, _, _, _, _, _, characteristics = struct.unpack_from("<HHIIIHH", data, header + 4)
    aware = bool(characteristics & IMAGE_FILE_LARGE_ADDRESS_AWARE)
    ok = machine == IMAGE_FILE_MACHINE_I386 and aware
    print(f"{path}: machine 0x{machine:04X}, large-address-aware {aware}: {'ok' if ok else 'WRONG'}")
    failed |= not ok
sys.exit(1 if failed else 0)
