"""PlayStation executables and CD images for tests: a PS-X EXE around a text, an ISO 9660 image of
2048-byte sectors (files in the root or one directory deep) and its raw form of 2352-byte sectors
(Mode 2 Form 1). Standard library only."""

import struct

SECTOR = 2048
RAW_SECTOR = 2352


def psx_exe(load_address: int, text: bytes, announced_size: int = None) -> bytes:
    header = bytearray(SECTOR)
    header[0:8] = b"PS-X EXE"
    size = len(text) if announced_size is None else announced_size
    struct.pack_into("<IIII", header, 0x10, load_address, 0, load_address, size)
    return bytes(header) + text


def distinct_text(size: int, seed: int = 0x2545F491) -> bytes:
    """Pseudo-random bytes that no other part of a test holds."""
    out = bytearray(size)
    state = seed
    for i in range(size):
        state = (state * 1664525 + 1013904223) & 0xFFFFFFFF
        out[i] = state >> 24
    return bytes(out)


def _both32(value: int) -> bytes:
    return struct.pack("<I", value) + struct.pack(">I", value)


def _record(name: bytes, sector: int, size: int, directory: bool) -> bytes:
    length = 33 + len(name) + (1 if len(name) % 2 == 0 else 0)
    record = bytearray(length)
    record[0] = length
    record[2:10] = _both32(sector)
    record[10:18] = _both32(size)
    record[25] = 2 if directory else 0
    record[32] = len(name)
    record[33:33 + len(name)] = name
    return bytes(record)


def iso_image(files: dict) -> bytes:
    """files: {"NAME.EXT" or "DIR\\\\NAME.EXT": bytes}."""
    directories = []
    for path in files:
        if "\\" in path and path.split("\\")[0] not in directories:
            directories.append(path.split("\\")[0])
    next_sector = 19 + len(directories)
    placed = {}
    for path, data in files.items():
        placed[path] = next_sector
        next_sector += max(1, -(-len(data) // SECTOR))
    image = bytearray(next_sector * SECTOR)

    def write_records(sector, records):
        data = b"".join(records)
        image[sector * SECTOR:sector * SECTOR + len(data)] = data

    volume = 16 * SECTOR
    image[volume:volume + 7] = b"\x01CD001\x01"
    root = _record(b"\x00", 18, SECTOR, True)
    image[volume + 156:volume + 156 + len(root)] = root
    image[17 * SECTOR:17 * SECTOR + 7] = b"\xffCD001\x01"
    root_records = [_record(b"\x00", 18, SECTOR, True), _record(b"\x01", 18, SECTOR, True)]
    for index, directory in enumerate(directories):
        sector = 19 + index
        root_records.append(_record(directory.encode(), sector, SECTOR, True))
        records = [_record(b"\x00", sector, SECTOR, True), _record(b"\x01", 18, SECTOR, True)]
        for path, data in files.items():
            if path.startswith(directory + "\\"):
                name = path.split("\\", 1)[1].encode() + b";1"
                records.append(_record(name, placed[path], len(data), False))
        write_records(sector, records)
    for path, data in files.items():
        if "\\" not in path:
            root_records.append(_record(path.encode() + b";1", placed[path], len(data), False))
        image[placed[path] * SECTOR:placed[path] * SECTOR + len(data)] = data
    write_records(18, root_records)
    return bytes(image)


def _bcd(value: int) -> int:
    return (value // 10) << 4 | value % 10


def raw_image(iso: bytes) -> bytes:
    """The 2352-byte-sector form of an ISO image: Mode 2 Form 1, error correction left as zeros."""
    out = bytearray()
    for index in range(len(iso) // SECTOR):
        frame = index + 150
        head = b"\x00" + b"\xff" * 10 + b"\x00" + bytes(
            [_bcd(frame // 75 // 60), _bcd(frame // 75 % 60), _bcd(frame % 75), 2])
        subheader = b"\x00\x00\x08\x00" * 2
        data = iso[index * SECTOR:(index + 1) * SECTOR]
        out += head + subheader + data + bytes(RAW_SECTOR - 24 - SECTOR)
    return bytes(out)


def boot_disc(exe: bytes, name: str = "SLUS_000.01") -> dict:
    """The files of a disc that boots `exe` through SYSTEM.CNF."""
    cnf = f"BOOT = cdrom:\\{name};1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFF00\r\n".encode()
    return {"SYSTEM.CNF": cnf, name: exe}
