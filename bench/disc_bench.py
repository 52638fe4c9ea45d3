#!/usr/bin/env python3
"""Disc benchmark: a translation-sized patch committed into a raw disc image by its file names,
against `xdelta3 -d` producing the same patched image.

Usage: disc_bench.py [--program PATH | --build-dir DIR] [--image-mib N] [--dir DIR]

Builds a raw image of about --image-mib MiB (default 700) of 2352-byte Mode 2 Form 1 sectors
(an ISO 9660 file system made by genisoimage, each 2048-byte sector wrapped here with its sync,
header, subheader, EDC and ECC) and a patch of 50 sources, 8 MiB in all, in 3 files of the disc;
each patch line names its file (`DATA/TEXT.BIN:1A0h src/s00.bin`). Then prints, from one run:
- the commit with its backups by Tavrolinde (`--disc`, the image's .cue as the target) against
  `xdelta3 -d` writing the same patched image from the original and a delta made beforehand,
  then `sync` of that image, as a ratio;
- the bytes each side wrote (write calls, and the disk's share, from /proc/PID/io) and the
  patcher's bytes against what the commit needs: the touched sectors plus the backups;
- the peak resident memory of each side (GNU time).
The image that the commit leaves must equal xdelta3's byte for byte; a difference ends the run.

Each side starts after `sync`; no cache is dropped. The files go to a scratch folder on a disk
(--dir, default /var/tmp), never to tmpfs. Needs genisoimage and xdelta3.
Standard library only.
"""

import argparse
import os
import random
import shutil
import subprocess
import sys

from patcher_bench import ROOT, drop_written, find_program, scratch_folder, timed

sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
# The sectors' codes, computed independently of the program.
from cd_sectors import RAW, SECTOR, check_encoder, encode_sectors, iso_to_raw  # noqa: E402

MIB = 1024 * 1024
SOURCES = 50
PATCH_BYTES = 8 * MIB
# The patched files and how many sources each gets; FILLER.BIN brings the image to its size.
PATCHED_FILES = [("DATA/TEXT.BIN", 48 * MIB, 20), ("DATA/SCRIPT.BIN", 32 * MIB, 20),
                 ("DATA/FONT.BIN", 16 * MIB, 10)]


# The disc and its patch -------------------------------------------------------------------------

def build_tree(folder, image_mib):
    """The disc's files: the patched ones and a filler that brings the raw image to its size."""
    generator = random.Random(31)
    os.makedirs(os.path.join(folder, "DATA"))
    sizes = {name: size for name, size, _ in PATCHED_FILES}
    data_bytes = image_mib * MIB // RAW * SECTOR
    sizes["DATA/FILLER.BIN"] = max(MIB, data_bytes - sum(sizes.values()) - MIB)
    sizes["SLUS_000.01"] = 64 * 1024
    for name, size in sizes.items():
        with open(os.path.join(folder, name), "wb") as handle:
            for start in range(0, size, 16 * MIB):
                handle.write(generator.randbytes(min(16 * MIB, size - start)))


def file_extents(iso_path):
    """{PATH: (first sector, size)} of the files that genisoimage placed, read back from the
    image by isoinfo-free means: the root and DATA directory records."""
    with open(iso_path, "rb") as iso:
        def read_sector(lba):
            iso.seek(lba * SECTOR)
            return iso.read(SECTOR)

        def records(lba, size):
            found = {}
            for offset in range(0, size, SECTOR):
                block = read_sector(lba + offset // SECTOR)
                at = 0
                while at < SECTOR and block[at]:
                    length = block[at]
                    name = block[at + 33:at + 33 + block[at + 32]].decode("ascii").split(";")[0]
                    extent = int.from_bytes(block[at + 2:at + 6], "little")
                    data_size = int.from_bytes(block[at + 10:at + 14], "little")
                    found[name] = (extent, data_size, block[at + 25] & 2)
                    at += length
            return found

        descriptor = read_sector(16)
        root = descriptor[156:156 + 34]
        root_lba = int.from_bytes(root[2:6], "little")
        root_size = int.from_bytes(root[10:14], "little")
        extents = {}
        for name, (lba, size, directory) in records(root_lba, root_size).items():
            if name == "DATA" and directory:
                for inner, (inner_lba, inner_size, _) in records(lba, size).items():
                    if inner not in ("\x00", "\x01"):
                        extents["DATA/" + inner] = (inner_lba, inner_size)
            elif not directory and name not in ("\x00", "\x01"):
                extents[name] = (lba, size)
        return extents


def plan_sources(extents):
    """[(file path, offset in the file, source bytes)]: 50 sources, 8 MiB in all, spread over
    the patched files at offsets that start and end inside sectors."""
    generator = random.Random(97)
    size = PATCH_BYTES // SOURCES
    sources = []
    for path, _, count in PATCHED_FILES:
        file_size = extents[path][1]
        spacing = file_size // count
        for index in range(count):
            sources.append((path, index * spacing + 1000 + index * 7, generator.randbytes(size)))
    return sources


def write_patch(folder, sources):
    os.makedirs(os.path.join(folder, "src"), exist_ok=True)
    lines = []
    for index, (path, offset, data) in enumerate(sources):
        name = f"src/s{index:02}.bin"
        with open(os.path.join(folder, name), "wb") as handle:
            handle.write(data)
        lines.append(f"{path}:{offset:X}h {name}")
    with open(os.path.join(folder, "patch.txt"), "w") as handle:
        handle.write("\n".join(lines) + "\n")


def write_cue(folder, bin_name):
    with open(os.path.join(folder, "disc.cue"), "w") as handle:
        handle.write(f'FILE "{bin_name}" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n')


def patched_copy(original, patched, extents, sources):
    """The patched image as the commit must leave it: the sources' bytes in their files' data,
    the codes of every touched sector computed afresh. Returns the number of touched sectors."""
    shutil.copyfile(original, patched)
    touched = {}
    with open(patched, "r+b") as image:
        for path, offset, data in sources:
            first_sector = extents[path][0]
            position = offset
            end = offset + len(data)
            while position < end:
                lba = first_sector + position // SECTOR
                if lba not in touched:
                    image.seek(lba * RAW)
                    touched[lba] = bytearray(image.read(RAW))
                inside = position % SECTOR
                count = min(SECTOR - inside, end - position)
                start = position - offset
                touched[lba][24 + inside:24 + inside + count] = data[start:start + count]
                position += count
        places = sorted(touched)
        batch = bytearray().join(touched[lba] for lba in places)
        encode_sectors(batch, len(places))
        for index, lba in enumerate(places):
            image.seek(lba * RAW)
            image.write(batch[index * RAW:(index + 1) * RAW])
    return len(touched)


# The run ----------------------------------------------------------------------------------------

def prepare(work, image_mib):
    """The original image, the patcher's copy with its .cue and patch, xdelta3's delta.
    Returns (patcher folder, tools folder, touched sectors)."""
    tree = os.path.join(work, "tree")
    build_tree(tree, image_mib)
    iso = os.path.join(work, "disc.iso")
    subprocess.run(["genisoimage", "-quiet", "-o", iso, "-V", "BENCH", "-sysid", "PLAYSTATION",
                    tree], check=True)
    shutil.rmtree(tree)
    check_encoder()
    original = os.path.join(work, "original.bin")
    iso_to_raw(iso, original)
    extents = file_extents(iso)
    os.remove(iso)
    sources = plan_sources(extents)
    expected = os.path.join(work, "expected.bin")
    touched = patched_copy(original, expected, extents, sources)
    tools_dir = os.path.join(work, "tools")
    os.mkdir(tools_dir)
    subprocess.run(["xdelta3", "-e", "-f", "-s", original, expected,
                    os.path.join(tools_dir, "delta.vcdiff")], check=True)
    shutil.move(original, os.path.join(tools_dir, "original.bin"))
    patcher_dir = os.path.join(work, "patcher")
    os.mkdir(patcher_dir)
    shutil.copyfile(os.path.join(tools_dir, "original.bin"),
                    os.path.join(patcher_dir, "disc.bin"))
    write_cue(patcher_dir, "disc.bin")
    write_patch(patcher_dir, sources)
    return patcher_dir, tools_dir, touched, expected


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", help="the Tavrolinde program (default: the Linux build)")
    parser.add_argument("--build-dir", help="the Linux build's folder (default: build/linux)")
    parser.add_argument("--image-mib", type=int, default=700, help="size of the raw image")
    parser.add_argument("--dir", help="a folder on a disk for the files (default: /var/tmp)")
    args, _ = parser.parse_known_args()  # scripts/bench.sh passes every benchmark's options
    program = find_program(args.program, args.build_dir)
    for tool in ("genisoimage", "xdelta3"):
        if not shutil.which(tool):
            sys.exit(f"disc: {tool} is missing")
    work = scratch_folder(args.dir)
    try:
        patcher_dir, tools_dir, touched, expected = prepare(work, args.image_mib)
        drop_written(work)
        patcher = timed([program, "--disc", "patch.txt", "0", "./disc.cue", "*"], patcher_dir)
        if patcher.code != 1:
            sys.exit(f"disc: the commit did not complete (exit code {patcher.code})")
        drop_written(work)
        plain = timed(["sh", "-c", "xdelta3 -d -f -s original.bin delta.vcdiff patched.bin"
                       " && sync patched.bin"], tools_dir)
        if plain.code != 0:
            sys.exit(f"disc: xdelta3 failed (exit code {plain.code})")
        for made in (os.path.join(patcher_dir, "disc.bin"), os.path.join(tools_dir, "patched.bin")):
            if subprocess.run(["cmp", "-s", made, expected]).returncode != 0:
                sys.exit(f"disc: {made} is not the expected patched image")
        needed = touched * RAW + PATCH_BYTES
        written = patcher.io.get("wchar", 0)
        print(f"disc: commit of {SOURCES} sources ({PATCH_BYTES // MIB} MiB in "
              f"{len(PATCHED_FILES)} files) into a {args.image_mib} MiB raw image, with backups: "
              f"{patcher.seconds:.2f} s; xdelta3 -d + sync: {plain.seconds:.2f} s; "
              f"ratio {patcher.seconds / plain.seconds:.2f}")
        print(f"disc:   Tavrolinde {patcher.io_text()}; against the touched sectors and the "
              f"backups ({touched} sectors, {needed / 1e9:.3f} GB): {written / needed:.2f}; "
              f"peak RSS {patcher.rss_kib / 1024:.1f} MiB")
        print(f"disc:   xdelta3 -d + sync {plain.io_text()}; peak RSS {plain.rss_kib / 1024:.1f} MiB")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
