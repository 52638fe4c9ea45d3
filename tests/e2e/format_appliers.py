"""PPF and IPS applied as the formats' public descriptions say, written apart from the product's
writers so that a test can check what a release does to an image. Standard library only."""


def ppf_header(ppf):
    """(version, description, image type, block check, undo flag, first record's position)."""
    magic = ppf[:5]
    if magic == b"PPF10":
        return 1, ppf[6:56], None, b"", False, 56
    if magic == b"PPF20":
        return 2, ppf[6:56], None, ppf[60:60 + 1024], False, 60 + 1024
    assert magic == b"PPF30", magic
    has_check = ppf[57] == 1
    block = ppf[60:60 + 1024] if has_check else b""
    return 3, ppf[6:56], ppf[56], block, ppf[58] == 1, 60 + len(block)


def apply_ppf(image, ppf, undo=False):
    """A PPF's records written into the image (3.0's undo data instead, with undo)."""
    image = bytearray(image)
    version, _, image_type, block, has_undo, at = ppf_header(ppf)
    if block and not undo:  # a player's tool patches only the image that the file was made for
        check_at = 0x80A0 if image_type == 1 else 0x9320
        assert image[check_at:check_at + 1024] == block, "the PPF's block check does not match"
    offset_size = 8 if version == 3 else 4
    end = len(ppf)
    if ppf[-18:-2] == b"@END_FILE_ID.DIZ":
        end -= 18 + int.from_bytes(ppf[-2:], "little") + 18
    while at < end:
        offset = int.from_bytes(ppf[at:at + offset_size], "little")
        length = ppf[at + offset_size]
        at += offset_size + 1
        data = ppf[at + length:at + 2 * length] if undo else ppf[at:at + length]
        assert offset + length <= len(image), "a PPF record beyond the image"
        image[offset:offset + length] = data
        at += length * (2 if has_undo else 1)
    assert at == end, "the PPF's last record ends at its end"
    return bytes(image)


def apply_ips(image, ips):
    """An IPS's records (run-length ones too) written into the image, which they may lengthen."""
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
        if offset + len(data) > len(image):
            image.extend(bytes(offset + len(data) - len(image)))
        image[offset:offset + len(data)] = data
    assert at + 3 == len(ips), "the IPS ends with EOF"
    return bytes(image)


def differing_runs(old, new):
    """Every stretch of bytes where new differs from old: [(offset, new bytes)]."""
    runs, start = [], None
    for at in range(len(new) + 1):
        differs = at < len(new) and old[at] != new[at]
        if differs and start is None:
            start = at
        elif not differs and start is not None:
            runs.append((start, bytes(new[start:at])))
            start = None
    return runs
