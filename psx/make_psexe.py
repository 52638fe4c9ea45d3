#!/usr/bin/env python3
"""Wraps a linked 32-bit little-endian MIPS ELF program into a PlayStation executable (PS-X EXE).

The executable is a 2048-byte header followed by the program's loadable bytes, from the lowest load
address on, padded with zeros to a multiple of 2048 bytes.
"""

import argparse
import struct
import sys

SECTOR = 2048
HEADER_SIZE = SECTOR
MAGIC = b"PS-X EXE"
REGION_TEXT = b"Sony Computer Entertainment Inc. for North America area"
PT_LOAD = 1
EM_MIPS = 8


class ElfError(Exception):
    pass


def load_segments(elf):
    """Returns the entry point and the (address, bytes) of every loadable segment with file contents."""
    if elf[:4] != b"\x7fELF":
        raise ElfError("not an ELF file")
    if elf[4] != 1 or elf[5] != 1:
        raise ElfError("not a 32-bit little-endian ELF file")
    (machine,) = struct.unpack_from("<H", elf, 18)
    if machine != EM_MIPS:
        raise ElfError("not a MIPS program")
    entry, phoff = struct.unpack_from("<II", elf, 24)
    phentsize, phnum = struct.unpack_from("<HH", elf, 42)
    segments = []
    for index in range(phnum):
        kind, offset, vaddr, _, filesz, _, _, _ = struct.unpack_from(
            "<8I", elf, phoff + index * phentsize)
        if kind == PT_LOAD and filesz > 0:
            segments.append((vaddr, elf[offset:offset + filesz]))
    if not segments:
        raise ElfError("no loadable contents")
    return entry, segments


def filler(size):
    """Bytes that look like nothing in particular (a fixed pseudo-random sequence)."""
    out = bytearray(size)
    state = 0x1234567
    for index in range(size):
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        out[index] = state >> 16 & 0xFF
    return bytes(out)


def build_body(segments, pad_to=0):
    """Lays the segments out from the lowest address and pads the result to whole sectors; with
    pad_to, first with filler bytes up to that size (the program never reads them)."""
    start = min(address for address, _ in segments)
    end = max(address + len(data) for address, data in segments)
    body = bytearray(end - start)
    for address, data in segments:
        body[address - start:address - start + len(data)] = data
    body += filler(max(0, pad_to - len(body)))
    body += bytes(-len(body) % SECTOR)
    return start, bytes(body)


def build_header(entry, load_address, body_size, stack_base):
    header = bytearray(HEADER_SIZE)
    header[0:8] = MAGIC
    struct.pack_into("<IIII", header, 0x10, entry, 0, load_address, body_size)
    struct.pack_into("<II", header, 0x30, stack_base, 0)
    header[0x4C:0x4C + len(REGION_TEXT)] = REGION_TEXT
    return bytes(header)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("elf", help="linked program")
    parser.add_argument("output", help="PS-X EXE to write")
    parser.add_argument("--stack", type=lambda text: int(text, 0), required=True,
                        help="initial stack pointer, e.g. 0x801FFF00")
    parser.add_argument("--pad-to", type=lambda text: int(text, 0), default=0,
                        help="text size to reach with filler bytes, e.g. 0x1800")
    args = parser.parse_args()

    with open(args.elf, "rb") as elf_file:
        elf = elf_file.read()
    try:
        entry, segments = load_segments(elf)
    except (ElfError, struct.error) as error:
        sys.exit(f"{args.elf}: {error}")
    load_address, body = build_body(segments, args.pad_to)
    if not load_address <= entry < load_address + len(body):
        sys.exit(f"{args.elf}: entry point 0x{entry:08X} lies outside the program")
    with open(args.output, "wb") as output:
        output.write(build_header(entry, load_address, len(body), args.stack))
        output.write(body)


if __name__ == "__main__":
    main()
