"""Sources larger than the pieces in which the patcher moves bytes (256 KiB; PIECE, 4 MiB, is a
multiple of them), of sizes just over a multiple of PIECE: compared, committed, restored, tested
and rebuilt byte for byte.

Each source differs from the target in one byte only, placed at a piece boundary, so a piece
that were skipped or moved to the wrong place would show in the verdicts or the files.
"""

from patcher_transcript import (EMPTY, NOTHING_TO_CHANGE, PATCHING_DONE, REBUILDING_DONE,
                                RESTORING_DONE, TARGET, auto_continue, backup, batch_echo, check,
                                check_pass, earlier_runs, finish, load, new_backup, no_changes, offer_commit,
                                restoring, run_case, save, warning, write)

PIECE = 4 * 1024 * 1024


def pattern(size: int, seed: int) -> bytes:
    unit = bytes((i * 37 + seed) & 255 for i in range(4099))  # a length prime to the piece
    return (unit * (size // len(unit) + 1))[:size]


def changed(data: bytes, position: int) -> bytes:
    return data[:position] + bytes([data[position] ^ 0xFF]) + data[position + 1:]


# Three sources: the first ends one byte into its second piece and differs in that last byte;
# the second is two pieces and one byte long and differs in the first byte of its second piece;
# the third equals the target over a piece and a byte.
SIZES = (PIECE + 1, 2 * PIECE + 1, PIECE + 1)
OFFSETS = (0, SIZES[0], SIZES[0] + SIZES[1])
GAME = pattern(sum(SIZES) + 7, 1)
ORIGINAL_PARTS = [GAME[o:o + s] for o, s in zip(OFFSETS, SIZES)]
SOURCE_BYTES = [changed(ORIGINAL_PARTS[0], PIECE), changed(ORIGINAL_PARTS[1], PIECE),
                ORIGINAL_PARTS[2]]
NAMES = ("big1.bin", "big2.bin", "big3.bin")
PATCHED = b"".join(SOURCE_BYTES) + GAME[sum(SIZES):]
CHANGE_BYTES = SIZES[0] + SIZES[1]

SOURCES = {"defs.txt": "".join(f"{o} {n}\n" for n, o in zip(NAMES, OFFSETS)),
           **dict(zip(NAMES, SOURCE_BYTES))}
BACKUPS_OF_ORIGINAL = {n + ".0": part for n, part in zip(NAMES, ORIGINAL_PARTS)}


def checks(*verdicts: str) -> str:
    return check_pass(*(check(n, s, o, v) for n, s, o, v in zip(NAMES, SIZES, OFFSETS, verdicts)))


CASES = [
    run_case(
        "sources over the piece size: commit",
        checks("OK", "OK", "equal") + offer_commit(CHANGE_BYTES) + batch_echo("*") + new_backup(0)
        + write(NAMES[0], OFFSETS[0]) + write(NAMES[1], OFFSETS[1])
        + backup(NAMES[2] + ".0", OFFSETS[2]) + finish(PATCHING_DONE, batch=True),
        batch="*",
        files={**SOURCES, TARGET: GAME},
        exit_code=1,
        expect_files={TARGET: PATCHED, **BACKUPS_OF_ORIGINAL, **SOURCES},
    ),
    run_case(
        "sources over the piece size: restore",
        checks("equal", "equal", "equal") + no_changes(0)
        + batch_echo("0") + restoring(0) + load(NAMES[0] + ".0", OFFSETS[0], "OK")
        + load(NAMES[1] + ".0", OFFSETS[1], "OK") + load(NAMES[2] + ".0", OFFSETS[2], "equal")
        + finish(RESTORING_DONE, batch=True),
        batch="0",
        files={**SOURCES, TARGET: GAME},
        setup=earlier_runs("*"),
        expect_files={TARGET: GAME, **BACKUPS_OF_ORIGINAL},
    ),
    run_case(
        "sources over the piece size: nothing to change",
        checks("OK", "OK", "equal") + offer_commit(CHANGE_BYTES, 0) + batch_echo("0")
        + restoring(0) + load(NAMES[0] + ".0", OFFSETS[0], "equal")
        + load(NAMES[1] + ".0", OFFSETS[1], "equal") + load(NAMES[2] + ".0", OFFSETS[2], "equal")
        + finish(NOTHING_TO_CHANGE, batch=True),
        batch="0",
        files={**SOURCES, TARGET: GAME, **BACKUPS_OF_ORIGINAL},
        expect_files={TARGET: GAME},
    ),
    run_case(
        "sources over the piece size: rebuild",
        checks("OK", "OK", "equal") + offer_commit(CHANGE_BYTES) + batch_echo("-0") + EMPTY
        + EMPTY + warning("this will destroy current patch data files! Press ENTER to procced...")
        + EMPTY + auto_continue("LightCyan") + EMPTY
        + "".join(save(o, n) for n, o in zip(NAMES, OFFSETS))
        + finish(REBUILDING_DONE, batch=True),
        batch="-0",
        files={**SOURCES, TARGET: GAME},
        expect_files={TARGET: GAME, **dict(zip(NAMES, ORIGINAL_PARTS))},
    ),
]
