"""Disc images as targets (--disc): a raw Mode 2 .bin/.cue that vcdxbuild wrote (Form 1 files, a
Form 2 video track) and an ISO 9660 image that genisoimage wrote, patched by data offsets and by
the paths of files on them.

After every command each Mode 2 Form 1 sector of the image has codes that match its bytes (checked
by cd_sectors, independently of the programs), only the sectors that a source touches have
changed, and libcdio's reader (cd-read, iso-read) finds the expected bytes in the patched files.
Every refusal leaves the image and the folder as they were.
"""

import os

from disc_images import (RAW, SECTOR, Disc, changed_sectors, form1_sectors_with_wrong_codes,
                         read_file_by_libcdio)
from e2e import Case, CaseFailure
from patcher_transcript import (EMPTY, NOTHING_TO_DO, PATCHING_DONE, REBUILDING_DONE,
                                RESTORING_DONE, batch_echo, check, check_pass, fail, file_line,
                                finish, load, new_backup, no_changes, offer_commit, opening,
                                restoring, run_tavrolinde, write)
from psx_images import distinct_text

TEXT = distinct_text(5000, 11)  # DATA/TEXT.BIN: three sectors, the last one in part
EXE = distinct_text(3000, 12)  # SLUS_007.12
FILES = {"DATA/TEXT.BIN": TEXT, "SLUS_007.12": EXE}
# vcdxbuild lays the files out after its own (VCD/, EXT/, ...); libcdio must list them here.
VCD = Disc(FILES, "vcd", places={"DATA/TEXT.BIN": (225, 5000), "SLUS_007.12": (228, 3000)})
ISO = Disc(FILES, "iso")

CUE = "t{/}videocd.cue"
BIN = "t/videocd.bin"
ISO_NAME = "t{/}game.iso"

# The patch: 10 bytes into TEXT.BIN, 20 bytes across its first sector's end, 4 bytes into the
# executable, named by the line itself.
NEW = b"HELLO DISC"
CROSS = bytes(range(0x40, 0x54))
WORD = b"\x01\x02\x03\x04"
SOURCES = {"new.txt": NEW, "cross.txt": CROSS, "exe.txt": WORD}
DEFS = "10h new.txt\n2040 cross.txt\nSLUS_007.12:100h exe.txt\n"
# Where each source lies in its file, and the bytes those places hold at first.
PLACES = {"new.txt": ("DATA/TEXT.BIN", 0x10), "cross.txt": ("DATA/TEXT.BIN", 2040),
          "exe.txt": ("SLUS_007.12", 0x100)}
OLD = {name: FILES[path][at:at + len(SOURCES[name])] for name, (path, at) in PLACES.items()}
PATCHED = {"DATA/TEXT.BIN": bytearray(TEXT), "SLUS_007.12": bytearray(EXE)}
for _name, (_path, _at) in PLACES.items():
    PATCHED[_path][_at:_at + len(SOURCES[_name])] = SOURCES[_name]


def image_of(ctx, disc: Disc) -> bytes:
    with open(ctx.path(BIN if disc.kind == "vcd" else "t/game.iso"), "rb") as image:
        return image.read()


def touched_sectors(disc: Disc, names) -> list:
    """The sectors that the named sources touch, in order."""
    sectors = set()
    for name in names:
        path, at = PLACES[name]
        first = disc.data_offset(path, at)
        sectors.update(range(first // SECTOR, (first + len(SOURCES[name]) - 1) // SECTOR + 1))
    return sorted(sectors)


def disc_holds(disc: Disc, contents: dict, changed_by=()):
    """A check: every Form 1 sector's codes are right, only the sectors of `changed_by` differ
    from the image as the tool made it, and libcdio reads `contents` from the files."""

    def verify(ctx, result) -> None:
        image = image_of(ctx, disc)
        if disc.kind == "vcd":
            wrong = form1_sectors_with_wrong_codes(image)
            if wrong:
                raise CaseFailure(f"sectors with wrong codes: {wrong}")
        size = RAW if disc.kind == "vcd" else SECTOR
        changed = changed_sectors(disc.image, image, size)
        if changed != touched_sectors(disc, changed_by):
            raise CaseFailure(f"changed sectors {changed}, expected "
                              f"{touched_sectors(disc, changed_by)}")
        if disc.kind == "vcd":
            kept = [lba for lba in changed
                    if image[lba * RAW:lba * RAW + 24] != disc.image[lba * RAW:lba * RAW + 24]]
            if kept:
                raise CaseFailure(f"sync, header or subheader changed in sectors {kept}")
        for path, wanted in contents.items():
            if read_file_by_libcdio(ctx, disc, path) != bytes(wanted):
                raise CaseFailure(f"{path} as libcdio reads it differs")

    return verify


def damaged(image: bytes) -> bytes:
    """One data byte of TEXT.BIN's second sector changed, its codes left: a damaged sector."""
    at = 226 * RAW + 100
    return image[:at] + bytes([image[at] ^ 1]) + image[at + 1:]


def image_is(ctx, wanted: bytes) -> None:
    if image_of(ctx, VCD) != wanted:
        raise CaseFailure("the image has changed")


def image_as_made(disc: Disc):
    def verify(ctx, result) -> None:
        if image_of(ctx, disc) != disc.image:
            raise CaseFailure("the image is not byte for byte as the tool made it")

    return verify


def unchanged(disc: Disc):
    return disc_holds(disc, FILES)


def both(*checks):
    def verify(ctx, result) -> None:
        for one in checks:
            one(ctx, result)

    return verify


def says(*texts):
    """A check of standard output and error for texts (without colour changes inside)."""

    def verify(ctx, result) -> None:
        for text in texts:
            if text not in result.stdout + result.stderr:
                raise CaseFailure(f"no {text!r} in the output")

    return verify


def with_disc(disc: Disc, *earlier, damage=None, remove=None):
    """A setup: the image in t/, earlier batch runs on it (lists of arguments), then a damage
    (a function of the image's bytes) or a file removed."""

    def setup(ctx) -> None:
        disc.put(ctx)
        for args in earlier:
            run_tavrolinde(ctx, args, 1 if args[-1] in ("*", "-1") else 0)
        if damage:
            with open(ctx.path(BIN), "r+b") as image:
                changed = damage(image.read())
                image.seek(0)
                image.write(changed)
        if remove:
            os.remove(ctx.path(remove))

    return setup


def disc_args(batch: str, offset: str = "DATA/TEXT.BIN", target: str = CUE,
              patch: str = "defs.txt") -> list:
    """--disc first, or last where the batch answer is a backup number: it counts anywhere."""
    if batch.isdigit():
        return [patch, offset, target, batch, "--disc"]
    return ["--disc", patch, offset, target, batch]


def disc_case(name: str, expect, batch: str, offset: str = "DATA/TEXT.BIN", target: str = CUE,
              patch: str = "defs.txt", **kwargs) -> Case:
    opened = opening(patch=patch.strip("*") if patch.startswith("*") else patch, offset=offset,
                     target=target, batch=batch, forced=patch.startswith("*"))
    return Case(name=name, program="Tavrolinde",
                args=disc_args(batch, offset, target, patch),
                expect=None if expect is None else
                opened + file_line("{CWD}{/}" + target) + expect,
                **kwargs)


def vcd_address(name: str) -> int:
    path, at = PLACES[name]
    return VCD.data_offset(path, at)


def check_lines(*verdicts) -> str:
    return check_pass(*(check(name, len(SOURCES[name]), vcd_address(name), verdict)
                        for name, verdict in zip(SOURCES, verdicts)))


COMMIT_ARGS = disc_args("*")
BACKUPS_OF_OLD = {name + ".0": OLD[name] for name in SOURCES}
NO_BACKUPS = {name + ".0": None for name in SOURCES}

CASES = [
    disc_case(
        "disc: a commit by the paths of files on a raw Mode 2 .bin/.cue",
        check_lines("OK", "OK", "OK") + offer_commit(sum(map(len, SOURCES.values())))
        + batch_echo("*") + new_backup(0)
        + "".join(write(name, vcd_address(name)) for name in SOURCES)
        + finish(PATCHING_DONE, batch=True),
        batch="*",
        files={"defs.txt": DEFS, **SOURCES},
        setup=with_disc(VCD),
        exit_code=1,
        expect_files=BACKUPS_OF_OLD,
        check=both(disc_holds(VCD, PATCHED, changed_by=SOURCES),
                   says("the disc: raw image of 2352-byte sectors, Mode 2",
                        '"DATA/TEXT.BIN", first sector 225 (MSF 00:05:00), 5000 bytes')),
    ),
    disc_case(
        "disc: a restore gives the image back byte for byte (path in another spelling)",
        check_pass(*(check(name, len(SOURCES[name]), vcd_address(name), "equal")
                     for name in SOURCES)) + no_changes(0) + batch_echo("0") + restoring(0)
        + "".join(load(name + ".0", vcd_address(name), "OK") for name in SOURCES)
        + finish(RESTORING_DONE, batch=True),
        batch="0",
        offset="data\\text.bin;1",
        files={"defs.txt": DEFS, **SOURCES},
        setup=with_disc(VCD, COMMIT_ARGS),
        expect_files=BACKUPS_OF_OLD,
        check=image_as_made(VCD),
    ),
    disc_case(
        "disc: committing the same patch again changes nothing",
        check_lines("equal", "equal", "equal") + no_changes(0) + batch_echo("*") + EMPTY
        + finish(NOTHING_TO_DO),
        batch="*",
        files={"defs.txt": DEFS, **SOURCES},
        setup=with_disc(VCD, COMMIT_ARGS),
        check=disc_holds(VCD, PATCHED, changed_by=SOURCES),
    ),
    disc_case(
        "disc: a rebuild takes the files' bytes out into the sources",
        None,
        batch="-0",
        files={"defs.txt": DEFS, **SOURCES},
        setup=with_disc(VCD),
        exit_code=0,
        expect_files=OLD,
        check=both(unchanged(VCD), says(REBUILDING_DONE)),
    ),
    disc_case(
        "disc: backup 0 tested against a patched disc",
        None,
        batch="+0",
        files={"defs.txt": DEFS, **SOURCES},
        setup=with_disc(VCD, COMMIT_ARGS),
        exit_code=0,
        check=both(disc_holds(VCD, PATCHED, changed_by=SOURCES),
                   says("Target is different than backup 0, exiting.")),
    ),
    disc_case(
        "disc: backup 0 copied to 1, then all backups deleted",
        None,
        batch="--",
        files={"defs.txt": DEFS, **SOURCES},
        setup=with_disc(VCD, COMMIT_ARGS, disc_args("+01")),
        exit_code=0,
        expect_files={**NO_BACKUPS, **{name + ".1": None for name in SOURCES}},
        check=disc_holds(VCD, PATCHED, changed_by=SOURCES),
    ),
    disc_case(
        "disc: forced mode writes without backups",
        None,
        batch="*",
        patch="*defs.txt*",
        files={"defs.txt": DEFS, **SOURCES},
        setup=with_disc(VCD),
        exit_code=1,
        expect_files=NO_BACKUPS,
        check=both(disc_holds(VCD, PATCHED, changed_by=SOURCES), says(PATCHING_DONE)),
    ),
    disc_case(
        "disc: two patches toggled on a disc that holds the second",
        None,
        batch="*",
        patch="one.txt*two.txt",
        files={"one.txt": "10h new.txt\n", "two.txt": "10h old.txt\n", "new.txt": NEW,
               "old.txt": OLD["new.txt"]},
        setup=with_disc(VCD),
        exit_code=1,
        check=disc_holds(VCD, {"DATA/TEXT.BIN": TEXT[:16] + NEW + TEXT[26:]},
                         changed_by=["new.txt"]),
    ),
    Case(
        name="disc: an ISO 9660 image from genisoimage, offsets naming files in the lines",
        program="Tavrolinde",
        args=["defs.txt", "0", ISO_NAME, "*", "--disc"],
        files={"defs.txt": "DATA/TEXT.BIN:10h new.txt\nDATA/TEXT.BIN:2040 cross.txt\n"
                           "slus_007.12;1:100h exe.txt\n", **SOURCES},
        setup=lambda ctx: ISO.put(ctx),
        expect=None,
        exit_code=1,
        expect_files=BACKUPS_OF_OLD,
        check=both(disc_holds(ISO, PATCHED, changed_by=SOURCES),
                   says("the disc: ISO 9660 image of 2048-byte sectors")),
    ),
    Case(
        name="disc: without --disc an image is a plain file, patched by raw offsets",
        program="Tavrolinde",
        args=["defs.txt", "0", "t{/}videocd.bin", "*"],
        files={"defs.txt": "16 new.txt\n", "new.txt": NEW},
        setup=with_disc(VCD),
        expect=None,
        exit_code=1,
        check=lambda ctx, result: image_is(ctx, VCD.image[:16] + NEW + VCD.image[26:]),
    ),
    # Refusals: nothing is written, no backup is made.
    disc_case(
        "disc: a Form 2 file is refused",
        None,
        batch="*",
        offset="MPEGAV/AVSEQ01.DAT",
        files={"defs.txt": "0 new.txt\n", "new.txt": NEW},
        setup=with_disc(VCD),
        expect_files={"new.txt.0": None},
        check=both(unchanged(VCD), says('something was wrong with "0 new.txt"',
                                        "is a Mode 2 Form 2 sector")),
    ),
    disc_case(
        "disc: a sector whose codes do not match its data is refused",
        None,
        batch="*",
        files={"defs.txt": DEFS, **SOURCES},
        # cross.txt would write into the damaged sector.
        setup=with_disc(VCD, damage=damaged),
        expect_files=NO_BACKUPS,
        check=both(lambda ctx, result: image_is(ctx, damaged(VCD.image)), says('something was wrong with "2040 cross.txt"', "LBA 226 (MSF 00:05:01)",
                   "does not match its data")),
    ),
    disc_case(
        "disc: a source that ends beyond its file is refused",
        EMPTY + fail('wrong size (10) or offset (4995) with source: "new.txt"', batch=True),
        batch="*",
        files={"defs.txt": "4995 new.txt\n", "new.txt": NEW},
        setup=with_disc(VCD),
        expect_files={"new.txt.0": None},
        check=both(unchanged(VCD), says('"DATA/TEXT.BIN" on the disc, which holds 5000 bytes',
                                        "ends at byte 5005 of it")),
    ),
    disc_case(
        "disc: a path that is not on the disc is refused",
        fail('wrong integer: "DATA/NOPE.BIN"', batch=True),
        batch="*",
        offset="DATA/NOPE.BIN",
        files={"defs.txt": DEFS, **SOURCES},
        setup=with_disc(VCD),
        expect_files=NO_BACKUPS,
        check=both(unchanged(VCD), says("is not on the disc")),
    ),
    disc_case(
        "disc: a line's path that is not on the disc is refused",
        fail('wrong integer: "NOPE.BIN"', batch=True),
        batch="*",
        offset="0",
        files={"defs.txt": "0 new.txt\nNOPE.BIN:0 cross.txt\n", **SOURCES},
        setup=with_disc(VCD),
        expect_files=NO_BACKUPS,
        check=unchanged(VCD),
    ),
    Case(
        name="disc: a .cue whose .bin is missing is refused",
        program="Tavrolinde",
        args=disc_args("*"),
        files={"defs.txt": DEFS, **SOURCES},
        setup=with_disc(VCD, remove=BIN),
        expect=opening(offset="DATA/TEXT.BIN", target=CUE, batch="*")
        + file_line("{CWD}{/}" + CUE) + fail('can`t open target file: "' + CUE + '"', batch=True),
        expect_files={**NO_BACKUPS, BIN: None},
        check=says("keep the .bin beside its .cue"),
    ),
    Case(
        name="disc: a .cue without a data track is refused with what to do",
        program="Tavrolinde",
        args=disc_args("*", target="t{/}audio.cue"),
        files={"defs.txt": DEFS, **SOURCES,
               "t/audio.cue": 'FILE "audio.bin" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n',
               "t/audio.bin": bytes(20 * RAW)},
        expect=opening(offset="DATA/TEXT.BIN", target="t{/}audio.cue", batch="*")
        + file_line("{CWD}{/}t{/}audio.cue")
        + fail('can`t open target file: "t{/}audio.cue"', batch=True),
        expect_files={**NO_BACKUPS, "t/audio.bin": bytes(20 * RAW)},
        check=says("names no data track", "an audio CD cannot be read or patched"),
    ),
    Case(
        name="disc: an ECM-compressed image is refused with what to do",
        program="Tavrolinde",
        args=disc_args("*", target="t{/}game.ecm"),
        files={"defs.txt": DEFS, **SOURCES, "t/game.ecm": b"ECM\x00" + bytes(60)},
        expect=opening(offset="DATA/TEXT.BIN", target="t{/}game.ecm", batch="*")
        + file_line("{CWD}{/}t{/}game.ecm")
        + fail('can`t open target file: "t{/}game.ecm"', batch=True),
        expect_files={**NO_BACKUPS, "t/game.ecm": b"ECM\x00" + bytes(60)},
        check=says("unecm"),
    ),
]
