"""Raw CD sectors of 2352 bytes, Mode 2 Form 1 as PlayStation discs hold their data, with their
EDC and ECC computed here, independently of the programs: images made from an ISO 9660 image,
the codes of a sector checked, and a .cue sheet. The tests and the disc benchmark share it.
Standard library only."""

import random

SECTOR = 2048
RAW = 2352
PREGAP = 150  # the first sector of a track sits 2 seconds into the disc


# EDC: a CRC-32 (reflected polynomial 0xD8018001, no inversion) over subheader and data; ECC: the
# P and Q parity of a Reed-Solomon product code over GF(2^8) (x^8+x^4+x^3+x^2+1), computed over
# header (zeroed in Mode 2), subheader, data and EDC.

def _tables():
    edc = []
    for value in range(256):
        for _ in range(8):
            value = (value >> 1) ^ (0xD8018001 if value & 1 else 0)
        edc.append(value)
    forward = [((i << 1) ^ (0x11D if i & 0x80 else 0)) & 0xFF for i in range(256)]
    backward = [0] * 256
    for i in range(256):
        backward[i ^ forward[i]] = i
    return edc, bytes(forward), bytes(backward)


EDC_TABLE, ECC_F, ECC_B = _tables()
EDC_BYTES = [bytes((entry >> shift) & 0xFF for entry in EDC_TABLE) for shift in (0, 8, 16, 24)]
EDC_START, EDC_AT, P_AT, Q_AT = 0x10, 0x818, 0x81C, 0x8C8
# (majors, minors, major step, minor step) of the P and Q vectors, from offset 12 of a sector.
P_SHAPE = (86, 24, 2, 86)
Q_SHAPE = (52, 43, 86, 88)


def _vector_places(shape):
    majors, minors, major_step, minor_step = shape
    size = majors * minors
    places = []
    for major in range(majors):
        index = (major >> 1) * major_step + (major & 1)
        column = []
        for _ in range(minors):
            column.append(12 + index)
            index = (index + minor_step) % size
        places.append(column)
    return places


P_PLACES = _vector_places(P_SHAPE)
Q_PLACES = _vector_places(Q_SHAPE)


def encode_sector_slow(sector: bytearray):
    """The codes of one sector, byte by byte: the reference for the batched form below."""
    edc = 0
    for byte in sector[EDC_START:EDC_AT]:
        edc = (edc >> 8) ^ EDC_TABLE[(edc ^ byte) & 0xFF]
    sector[EDC_AT:EDC_AT + 4] = edc.to_bytes(4, "little")
    header = bytes(sector[12:16])
    sector[12:16] = bytes(4)
    for places, at in ((P_PLACES, P_AT), (Q_PLACES, Q_AT)):
        majors = len(places)
        for major, column in enumerate(places):
            a = b = 0
            for place in column:
                a ^= sector[place]
                b ^= sector[place]
                a = ECC_F[a]
            a = ECC_B[ECC_F[a] ^ b]
            sector[at + major] = a
            sector[at + major + majors] = a ^ b
    sector[12:16] = header


def encode_sectors(batch: bytearray, count: int):
    """The codes of `count` sectors side by side: each step works on one byte place of every
    sector at once (bytes.translate for the tables, integers for the XOR)."""
    def xor(a, b):
        return (int.from_bytes(a, "little") ^ int.from_bytes(b, "little")).to_bytes(count, "little")

    def column(place):
        return bytes(batch[place::RAW])

    zero = bytes(count)
    state = [zero, zero, zero, zero]
    for place in range(EDC_START, EDC_AT):
        index = xor(state[0], column(place))
        state = [xor(state[1], index.translate(EDC_BYTES[0])),
                 xor(state[2], index.translate(EDC_BYTES[1])),
                 xor(state[3], index.translate(EDC_BYTES[2])), index.translate(EDC_BYTES[3])]
    for offset in range(4):
        batch[EDC_AT + offset::RAW] = state[offset]
    headers = [column(12 + offset) for offset in range(4)]
    for offset in range(4):
        batch[12 + offset::RAW] = zero
    for places, at in ((P_PLACES, P_AT), (Q_PLACES, Q_AT)):
        majors = len(places)
        for major, vector in enumerate(places):
            a = b = zero
            for place in vector:
                value = column(place)
                a = xor(a, value).translate(ECC_F)
                b = xor(b, value)
            a = xor(a.translate(ECC_F), b).translate(ECC_B)
            batch[at + major::RAW] = a
            batch[at + major + majors::RAW] = xor(a, b)
    for offset in range(4):
        batch[12 + offset::RAW] = headers[offset]


def _bcd(value):
    return (value // 10) << 4 | value % 10


def sector_frame(lba):
    """Sync, header (MSF, mode 2) and a data subheader (Form 1), the data and codes left zero."""
    frame = bytearray(RAW)
    frame[0:12] = b"\x00" + b"\xff" * 10 + b"\x00"
    address = lba + PREGAP
    frame[12:16] = bytes([_bcd(address // 4500), _bcd(address // 75 % 60), _bcd(address % 75), 2])
    frame[16:24] = bytes([0, 0, 0x08, 0]) * 2
    return frame


def wrap_sectors(data: bytes, first_lba: int) -> bytearray:
    count = len(data) // SECTOR
    batch = bytearray()
    for index in range(count):
        batch += sector_frame(first_lba + index)
    for index in range(count):
        batch[index * RAW + 24:index * RAW + 24 + SECTOR] = data[index * SECTOR:(index + 1) * SECTOR]
    encode_sectors(batch, count)
    return batch


def check_encoder():
    """The batched codes agree with the byte-by-byte ones on sectors of random data."""
    generator = random.Random(7)
    data = generator.randbytes(3 * SECTOR)
    batch = wrap_sectors(data, 1234)
    for index in range(3):
        one = sector_frame(1234 + index)
        one[24:24 + SECTOR] = data[index * SECTOR:(index + 1) * SECTOR]
        encode_sector_slow(one)
        if one != batch[index * RAW:(index + 1) * RAW]:
            raise AssertionError("the batched sector codes differ from the byte-by-byte ones")


def iso_to_raw(iso_path, raw_path, batch_sectors=8192):
    with open(iso_path, "rb") as iso, open(raw_path, "wb") as raw:
        lba = 0
        while True:
            data = iso.read(batch_sectors * SECTOR)
            if not data:
                break
            raw.write(wrap_sectors(data, lba))
            lba += len(data) // SECTOR


def invalid_sectors(sectors: bytes) -> list:
    """The indexes of the sectors (whole 2352-byte Mode 2 Form 1 sectors, side by side) whose
    stored EDC or ECC does not match their bytes."""
    count = len(sectors) // RAW
    batch = bytearray(sectors[:count * RAW])
    encode_sectors(batch, count)
    return [index for index in range(count)
            if batch[index * RAW:(index + 1) * RAW] != sectors[index * RAW:(index + 1) * RAW]]


def raw_from_iso(iso: bytes) -> bytes:
    """The raw image of an ISO image's sectors, each with its codes."""
    return bytes(wrap_sectors(iso, 0))


def cue_sheet(bin_name: str) -> str:
    return f'FILE "{bin_name}" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n'
