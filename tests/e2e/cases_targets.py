"""Targets of Tavrolinde and the check pass: files and processes, as the user names them.

Every run here is in batch use with the request "x", which the prompt refuses: a run that gets
through the check pass ends right after it with "Wrong batch input, exiting!", having changed
nothing. Process targets are the memholder helper, whose data block starts with mem.bin.
"""

import os
import shutil
from functools import partial

from e2e import Case
from patcher_transcript import (EMPTY, PATCHING_DONE, TARGET, TARGET_FULL, WRITE_DENIED,
                                WRONG_BATCH_INPUT, backup, batch_echo, check, check_pass, fail,
                                file_line, finish, hold, new_backup, no_changes, offer_commit,
                                opening, process_line, start_memholder, write)

# --------------------------------------------------------------------------------------------
# Transcript pieces

REQUEST = "x"  # not a command: the prompt ends a batch run with an error
batch_fail = partial(fail, batch=True)  # every run here is in batch use


def start(offset: str, target: str) -> str:
    return opening(offset=offset, target=target, batch=REQUEST)


def hint(name: str, path: str = "") -> str:
    """The hint for a file under a process target's name; path: the file target that it
    suggests, ".{/}" and the name unless given."""
    return ("{LightCyan}\nHint:\t{White}There`s a file \"" + name + "\" here; to patch it instead,"
            "\n\tuse the path with \"{/}\" as a target (\"{Yellow}" + (path or ".{/}" + name)
            + "{White}\")\n{Default}")


def prompt(change_bytes=None, backups=()) -> str:
    """The prompt after a pass, refusing the batch request; change_bytes None: nothing differs."""
    offered = no_changes(*backups) if change_bytes is None else offer_commit(change_bytes, *backups)
    return offered + batch_echo(REQUEST) + batch_fail(WRONG_BATCH_INPUT)


def target_case(name: str, target: str, expect: str, offset: str = "0", files=None,
                **kwargs) -> Case:
    """A run on a file target: `expect` is what follows the "Target: " line."""
    return Case(name=name, program="Tavrolinde", args=["defs.txt", offset, target, REQUEST],
                files=files, expect=start(offset, target) + expect, **kwargs)


# --------------------------------------------------------------------------------------------
# File targets

GAME = "0123456789abcdef"  # t/game.bin, 16 bytes
FILES = {TARGET: GAME, "defs.txt": "0 a.bin\n8 b.bin\n", "a.bin": "0123", "b.bin": "BBBB"}
FILES_CHECKED = check_pass(check("a.bin", 4, 0, "equal"), check("b.bin", 4, 8, "OK")) + prompt(4)


def stays_unchanged(ctx, result) -> None:
    with open(ctx.path("t/game.bin"), "rb") as handle:
        assert handle.read() == GAME.encode(), "the target was changed"


def hold_against_writers(ctx) -> None:
    """Keeps others from writing the target while they may still read it: on Windows a reader
    that denies writing; on POSIX, where share modes are advisory locks, a locking writer."""
    if ctx.flavour == "wine":
        hold("t{/}game.bin", "deny-write", "read")(ctx)
    else:
        hold("t{/}game.bin", "exclusive", "readwrite")(ctx)


def copy_program(ctx, program: str, copy: str) -> str:
    """Copies a program into the working directory under a name of its own (an 8.3 name, so
    that the short path is the name itself); returns the copy's path without its suffix."""
    suffix = ".exe" if ctx.flavour == "wine" else ""
    ctx.subs["EXE"] = suffix
    shutil.copy2(ctx.exe(program), ctx.path(copy + suffix))
    return ctx.path(copy)


def run_own_copy(ctx) -> None:
    """Runs a copy of Tavrolinde from the working directory (see the case below)."""
    ctx.case.program = copy_program(ctx, "Tavrolinde", "tav")


def sparse_target(ctx) -> None:
    """A sparse target of 5 GiB that holds "BIGDATA!" at 4 GiB + 16."""
    path = ctx.path("t/big.bin")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as handle:
        handle.truncate(5 << 30)
        handle.seek((4 << 30) + 16)
        handle.write(b"BIGDATA!")


def big_target_holds(expected: bytes):
    """A check that the sparse target holds these bytes at 4 GiB + 16 and kept its size."""

    def check_big_target(ctx, result) -> None:
        path = ctx.path("t/big.bin")
        with open(path, "rb") as handle:
            handle.seek((4 << 30) + 16)
            assert handle.read(len(expected)) == expected, "wrong bytes beyond 4 GiB"
        assert os.path.getsize(path) == 5 << 30
        os.remove(path)

    return check_big_target


FILE_CASES = [
    target_case("file: trailing separators and blanks are stripped", "  t{/}game.bin{/}{/} ",
                file_line(TARGET_FULL) + FILES_CHECKED, files=FILES, check=stays_unchanged),
    target_case("file: relative to the current directory", ".{/}t{/}game.bin",
                file_line(TARGET_FULL) + FILES_CHECKED, files=FILES),
    target_case("file: full path", "{CWD}{/}t{/}game.bin",
                file_line(TARGET_FULL) + FILES_CHECKED, files=FILES),
    # A leading backslash is stripped on Windows (a relative name); a leading / is the root.
    target_case("file: a leading backslash means the current directory", "\\t\\game.bin",
                file_line(TARGET_FULL) + FILES_CHECKED, files=FILES, flavours=("wine",)),
    target_case("file: a leading slash stays", "/t/game.bin",
                batch_fail('target file not found "/t/game.bin"'), files=FILES,
                flavours=("linux",)),
    target_case("file: a lone separator", "{/}", batch_fail('target file not found "{/}"'),
                files=FILES),
    target_case("file: missing", "t{/}none.bin", batch_fail('target file not found "t{/}none.bin"'),
                files=FILES),
    target_case("file: a directory is not found", "t{/}", batch_fail('target file not found "t"'),
                files=FILES),
    target_case("file: the target is also a source", ".{/}b.bin",
                file_line("{CWD}{/}b.bin")
                + batch_fail('the target file is also a source file "b.bin"'),
                files=FILES),
    target_case("file: the program's own executable", ".{/}tav{EXE}",
                file_line("{CWD}{/}tav{EXE}")
                + batch_fail("patch target is the current Tavrolinde executable!"),
                files=FILES, setup=run_own_copy),
    # Readable but not writable: a warning, and the check pass still reads it.
    target_case("file: not writable, with the warning", TARGET,
                file_line(TARGET_FULL) + WRITE_DENIED + FILES_CHECKED, files=FILES,
                setup=hold_against_writers, check=stays_unchanged),
    target_case("file: locked even against readers", TARGET,
                file_line(TARGET_FULL) + batch_fail('can`t open target file: "' + TARGET + '"'),
                files=FILES, setup=hold("t{/}game.bin", "exclusive", "readwrite"),
                flavours=("wine",)),
    # The target must be at least as long as the offset; each source must end inside it.
    target_case("file: size equal to the offset", TARGET,
                file_line(TARGET_FULL) + check_pass(check("e.bin", 0, 16, "skipped")) + prompt(),
                offset="16", files={TARGET: GAME, "defs.txt": "0 e.bin\n", "e.bin": ""}),
    target_case("file: size one byte less than the offset", TARGET,
                file_line(TARGET_FULL) + batch_fail("target size (16) is smaller than offset"),
                offset="17", files={TARGET: GAME, "defs.txt": "0 e.bin\n", "e.bin": ""}),
    target_case("file: a source ending exactly at the end", TARGET,
                file_line(TARGET_FULL) + check_pass(check("a.bin", 8, 8, "OK")) + prompt(8),
                offset="8", files={TARGET: GAME, "defs.txt": "0 a.bin\n", "a.bin": "AAAAAAAA"}),
    target_case("file: a source one byte past the end", TARGET,
                file_line(TARGET_FULL) + EMPTY
                + batch_fail('wrong size (9) or offset (0) with source: "a.bin"'),
                offset="8", files={TARGET: GAME, "defs.txt": "0 a.bin\n", "a.bin": "AAAAAAAAA"}),
    target_case("file: a source at a negative address", TARGET,
                file_line(TARGET_FULL) + EMPTY
                + check("a.bin", 4, -4, "target address out of range")
                + batch_fail('something was wrong with "-8 a.bin"'),
                offset="4", files={TARGET: GAME, "defs.txt": "-8 a.bin\n", "a.bin": "AAAA"}),
    # Sources that touch are fine; the first one that overlaps an earlier one stops the run.
    target_case("file: touching and overlapping sources", TARGET,
                file_line(TARGET_FULL) + EMPTY + check("a.bin", 8, 0, "equal")
                + check("b.bin", 4, 8, "OK")
                + batch_fail('overlaping{LF}data {LF}\t"c.bin" (offset: 7, size: 2){LF}and {LF}\t'
                       '"a.bin" (offset: 0, size: 8) !'),
                files={TARGET: GAME, "defs.txt": "0 a.bin\n8 b.bin\n7 c.bin\n",
                       "a.bin": "01234567", "b.bin": "BBBB", "c.bin": "CC"}),
    # An empty source overlaps another only when it lies strictly inside: e.bin at a.bin's first
    # byte does not, f.bin in its middle does.
    target_case("file: an empty source strictly inside another overlaps it", TARGET,
                file_line(TARGET_FULL) + EMPTY + check("e.bin", 0, 4, "skipped")
                + check("a.bin", 4, 4, "OK")
                + batch_fail('overlaping{LF}data {LF}\t"f.bin" (offset: 6, size: 0){LF}and {LF}\t'
                       '"a.bin" (offset: 4, size: 4) !'),
                files={TARGET: GAME, "defs.txt": "4 e.bin\n4 a.bin\n6 f.bin\n", "e.bin": "",
                       "f.bin": "", "a.bin": "AAAA"}),
    target_case("file: nothing differs, empty source skipped", TARGET,
                file_line(TARGET_FULL) + check_pass(check("a.bin", 4, 0, "equal"),
                                                    check("e.bin", 0, 12, "skipped")) + prompt(),
                files={TARGET: GAME, "defs.txt": "0 a.bin\n12 e.bin\n", "a.bin": "0123",
                       "e.bin": ""}),
    # A backup number counts only when that backup exists for every source, empty ones too.
    target_case("file: backups present for every source", TARGET,
                file_line(TARGET_FULL) + check_pass(check("a.bin", 4, 0, "OK"),
                                                    check("e.bin", 0, 12, "skipped"))
                + prompt(4, backups=(0, 9)),
                files={TARGET: GAME, "defs.txt": "0 a.bin\n12 e.bin\n", "a.bin": "AAAA",
                       "e.bin": "", "a.bin.0": "x", "e.bin.0": "", "a.bin.3": "x",
                       "e.bin.5": "", "a.bin.9": "", "e.bin.9": "x"}),
    # A target beyond 4 GiB is read at the exact position (sparse, removed after the case).
    Case(name="file: a target larger than 4 GiB read beyond 4 GiB", program="Tavrolinde",
         args=["defs.txt", "4294967312", "t{/}big.bin", REQUEST],
         files={"defs.txt": "0 a.bin\n8 b.bin\n", "a.bin": "BIGDATA!", "b.bin": "new!"},
         setup=sparse_target, check=big_target_holds(b"BIGDATA!\0\0\0\0"),
         expect=start("4294967312", "t{/}big.bin") + file_line("{CWD}{/}t{/}big.bin")
         + check_pass(check("a.bin", 8, 4294967312, "equal"), check("b.bin", 4, 4294967320, "OK"))
         + prompt(4)),
    # ... and written there: the commit saves and writes at the exact positions.
    Case(name="file: a target larger than 4 GiB written beyond 4 GiB", program="Tavrolinde",
         args=["defs.txt", "4294967312", "t{/}big.bin", "*"],
         files={"defs.txt": "0 a.bin\n8 b.bin\n", "a.bin": "BIGDATA!", "b.bin": "new!"},
         setup=sparse_target, check=big_target_holds(b"BIGDATA!new!\0\0\0\0"), exit_code=1,
         expect=opening(offset="4294967312", target="t{/}big.bin", batch="*")
         + file_line("{CWD}{/}t{/}big.bin")
         + check_pass(check("a.bin", 8, 4294967312, "equal"), check("b.bin", 4, 4294967320, "OK"))
         + offer_commit(4) + batch_echo("*") + new_backup(0) + backup("a.bin.0", 4294967312)
         + write("b.bin", 4294967320) + finish(PATCHING_DONE, batch=True),
         expect_files={"a.bin.0": "BIGDATA!", "b.bin.0": "\0\0\0\0", "b.bin": "new!"}),
]

# --------------------------------------------------------------------------------------------
# Process targets

MEM = "0123456789abcdef"  # the first bytes of memholder's block
MEM_FILES = {"mem.bin": MEM, "defs.txt": "0 a.bin\n8 b.bin\n", "a.bin": "0123",
             "b.bin": "BBBB"}


def memholder_copy(ctx) -> None:
    """A memholder of a name of its own, so that no other test's memholder matches the name;
    the copy lies in the working directory, so a file of that name is here too."""
    name = "mh" + os.urandom(3).hex()
    start_memholder(ctx, copy_program(ctx, "memholder", name))
    ctx.subs["NAME"] = name + ctx.subs["EXE"]
    ctx.subs["MISS"] = name if ctx.flavour == "wine" else name.upper()


PROCESS_CHECKED = (check_pass(check("a.bin", 4, "{D0}", "equal"), check("b.bin", 4, "{D8}", "OK"))
                   + prompt(4))


def host_directory(ctx) -> None:
    """{HOST}: the working directory as this machine names it, which under Wine is also a path
    from the root of the current drive (Z:)."""
    ctx.subs["HOST"] = ctx.workdir


def slash_case(name: str, target: str, path: str, setup=None) -> Case:
    """Under Wine a path with "/" only names a process; the hint for the file of that name gives
    the path that Windows takes."""
    return target_case(name, target,
                       hint(target, path) + batch_fail('can`t find target process: "' + target + '"'),
                       files=FILES, setup=setup, flavours=("wine",))


SLASH_CASES = [
    slash_case("hint: ./t/game.bin under Wine", "./t/game.bin", ".\\t\\game.bin"),
    slash_case("hint: t/game.bin under Wine", "t/game.bin", "t\\game.bin"),
    # A separator in front would be stripped from a file target: the full path instead.
    slash_case("hint: a path from the drive's root under Wine", "{HOST}/t/game.bin",
               TARGET_FULL, setup=host_directory),
]


def process_case(name: str, target: str, expect: str, offset: str = "{DATA}", setup=None,
                 **kwargs) -> Case:
    return Case(name=name, program="Tavrolinde", args=["defs.txt", offset, target, REQUEST],
                files=MEM_FILES, setup=setup or start_memholder,
                expect=start(offset, target) + expect, **kwargs)


PROCESS_CASES = [
    process_case("process: by its id", "{PID}", process_line("{PID}") + PROCESS_CHECKED),
    process_case("process: by its id among blanks", " \t{PID} ",
                 process_line("{PID}") + PROCESS_CHECKED),
    # A bare name is a process even when a file of that name is here: the hint tells how to
    # name the file instead.
    process_case("process: by executable name, with the hint for the file here", "{NAME}",
                 hint("{NAME}") + process_line("{NAME}") + PROCESS_CHECKED,
                 setup=memholder_copy),
    # Names match only in full and in the same case: on Windows without the extension, on POSIX
    # in capitals (no file of either name is here, so there is no hint).
    process_case("process: a name matches only in full and in its case", "{MISS}",
                 batch_fail('can`t find target process: "{MISS}"'), setup=memholder_copy),
    process_case("process: an id with a leading zero matches nothing", "0{PID}",
                 batch_fail('can`t find target process: "0{PID}"')),
    # An unreadable range ends the "Check:" line with the read's own message: the page without
    # access (Wine reads it all the same from another process, so not there), and the first
    # page of the address space, which is never mapped.
    process_case("process: reading a page without access", "{PID}",
                 process_line("{PID}") + EMPTY + check("a.bin", 4, "{NOACCESS}",
                                                       "memory reading failed")
                 + batch_fail('something was wrong with "0 a.bin"'),
                 offset="{NOACCESS}", flavours=("linux",)),
    process_case("process: reading an unmapped range", "{PID}",
                 process_line("{PID}") + EMPTY + check("a.bin", 4, 16, "memory reading failed")
                 + batch_fail('something was wrong with "0 a.bin"'),
                 offset="16"),
]

CASES = FILE_CASES + PROCESS_CASES + SLASH_CASES
