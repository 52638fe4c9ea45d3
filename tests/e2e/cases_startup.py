"""Start-up of Tavrolinde: arguments, banner, header lines, patch data files and the offset.

Good start-ups are followed into the target step as far as a stable end: a missing target file,
a target that is one of the sources, or a process that does not run.
"""

from e2e import Case
from patcher_transcript import BANNER, batch_line, fail, header, hold, opening

UNFINISHED = "This is an unfinished version of Tavrolinde program"

SOURCES = {"a.bin": "AAAA", "b.bin": "BBBB"}
DEFS = {"defs.txt": "0 a.bin\n10h b.bin\n", **SOURCES}
ALT = {"alt.txt": "0 b.bin\n16 a.bin\n"}
MISSING_TARGET = "g{/}none.bin"


def explained(*lines: str):
    """A check that standard error holds one of the explanation lines (after the program's
    prefix): the reasons of a failure have the C library's words, which differ by flavour."""

    def check(ctx, result) -> None:
        wanted = ["Tavrolinde: " + line for line in lines]
        found = [line for line in result.stderr.splitlines() if line in wanted]
        assert found, f"standard error lacks {wanted!r}: {result.stderr!r}"

    return check


# The text of a file in use elsewhere (std::errc::device_or_resource_busy), by C library.
BUSY = ("Device or resource busy", "Resource device")


def offset_and_target(offset: str, target: str = MISSING_TARGET) -> str:
    return header("Offset: ", offset) + header("Target: ", target)


def target_not_found(batch: bool = False, target: str = MISSING_TARGET) -> str:
    return fail('target file not found "' + target + '"', batch)


def plain_start(patch: str = "defs.txt", offset: str = "0", target: str = MISSING_TARGET,
                batch: str = "") -> str:
    return opening(patch, offset, target, batch)


def bad_patch_file(name: str, content, message: str, **kwargs) -> Case:
    """A plain run whose patch data file is refused with `message`."""
    return Case(
        name="patch file: " + name,
        program="Tavrolinde",
        args=["p.txt", "0", MISSING_TARGET, "1"],
        files={"p.txt": content, **SOURCES},
        expect=BANNER + batch_line("1") + header("Patch:  ", "p.txt") + fail(message, batch=True),
        **kwargs,
    )


def locked(name: str, args: list, locked_file: str, expect: str) -> Case:
    """A patch data file that another program holds exclusively: the file in use, on every
    system."""
    reasons = [f'"{locked_file}" cannot be opened: in use by another program ({busy})'
               for busy in BUSY]
    return Case(name=name, program="Tavrolinde", args=args, files={**DEFS, **ALT},
                setup=hold(locked_file), expect=expect, check=explained(*reasons))


NAME_259 = "long{/}" + "x" * 245 + "{/}defs.txt"
NAME_260 = "long{/}" + "y" * 246 + "{/}defs.txt"

CASES = [
    # Too few arguments: no banner, always a wait for ENTER.
    Case(name="no arguments", program="Tavrolinde", args=[], expect=fail(UNFINISHED)),
    Case(name="two arguments, ENTER pressed", program="Tavrolinde", args=["defs.txt", "0"],
         stdin="\n", files=DEFS, expect=fail(UNFINISHED)),
    # Good start-ups in the three modes, followed into the target step.
    Case(name="plain", program="Tavrolinde", args=["defs.txt", "0x10", MISSING_TARGET],
         files=DEFS, expect=plain_start(offset="0x10") + target_not_found()),
    Case(name="plain in batch use", program="Tavrolinde",
         args=["defs.txt", "-1fh", MISSING_TARGET, "1"], files=DEFS,
         expect=plain_start(offset="-1fh", batch="1") + target_not_found(batch=True)),
    Case(name="fifth argument ignored", program="Tavrolinde",
         args=["defs.txt", "0", MISSING_TARGET, "+0", "extra"], files=DEFS,
         expect=plain_start(batch="+0") + target_not_found(batch=True)),
    Case(name="target is a source", program="Tavrolinde", args=["defs.txt", "0", ".{/}b.bin", "1"],
         files=DEFS,
         expect=plain_start(target=".{/}b.bin", batch="1")
         + "\n{White}FILE: {LightGreen}{CWD}{/}b.bin\n{Default}"
         + fail('the target file is also a source file "b.bin"', batch=True)),
    Case(name="process target not running", program="Tavrolinde",
         args=["defs.txt", "0", "no-such-process.exe", "1"], files=DEFS,
         expect=plain_start(target="no-such-process.exe", batch="1")
         + fail('can`t find target process: "no-such-process.exe"', batch=True)),
    Case(name="forced", program="Tavrolinde", args=["*defs.txt*", "$10", MISSING_TARGET],
         files=DEFS, expect=BANNER + offset_and_target("$10") + target_not_found()),
    Case(name="forced in batch use", program="Tavrolinde",
         args=["*defs.txt*", "0", MISSING_TARGET, "x"], files=DEFS,
         expect=BANNER + batch_line("x") + offset_and_target("0") + target_not_found(batch=True)),
    Case(name="two patches", program="Tavrolinde", args=["defs.txt*alt.txt", "0", MISSING_TARGET],
         files={**DEFS, **ALT},
         expect=BANNER + header("Patch 1: ", "defs.txt") + header("Patch 2: ", "alt.txt")
         + offset_and_target("0") + target_not_found()),
    # The shell (or Wine's command line) never passes an empty argument on.
    Case(name="empty argument does not count", program="Tavrolinde",
         args=["defs.txt", "", "7", MISSING_TARGET, "", "1"], files=DEFS,
         expect=plain_start(offset="7", batch="1") + target_not_found(batch=True)),
    Case(name="patch file name with blanks", program="Tavrolinde",
         args=["my defs.txt", "0", MISSING_TARGET, "a b"],
         files={"my defs.txt": "0 a.bin\n", **SOURCES},
         expect=plain_start(patch="my defs.txt", batch="a b") + target_not_found(batch=True)),
    Case(name="patch data file with CR LF and Ctrl-Z", program="Tavrolinde",
         args=["p.txt", "0", MISSING_TARGET, "1"],
         files={"p.txt": b"0 a.bin\r\n  10h\t b.bin  \r\n\x1a junk", **SOURCES},
         expect=plain_start(patch="p.txt", batch="1") + target_not_found(batch=True)),
    Case(name="source path with blanks and a folder", program="Tavrolinde",
         args=["p.txt", "0", MISSING_TARGET, "1"],
         files={"p.txt": "0 dir{/}part one.bin\n", "dir{/}part one.bin": "x"},
         expect=plain_start(patch="p.txt", batch="1") + target_not_found(batch=True)),
    # Patch data files that cannot be had.
    Case(name="plain, file missing", program="Tavrolinde", args=["none.txt", "0", "t"],
         expect=BANNER + header("Patch:  ", "none.txt") + fail("patch data file not found")),
    Case(name="plain, folder", program="Tavrolinde", args=["dir", "0", "t", "1"],
         files={"dir{/}x": ""},
         expect=BANNER + batch_line("1") + header("Patch:  ", "dir")
         + fail("patch data file not found", batch=True)),
    Case(name="plain, name of 259 characters", program="Tavrolinde",
         args=[NAME_259, "0", MISSING_TARGET], files={NAME_259: "0 a.bin\n", **SOURCES},
         expect=plain_start(patch=NAME_259) + target_not_found(), flavours=("linux",)),
    Case(name="plain, name of 260 characters", program="Tavrolinde", args=[NAME_260, "0", "t"],
         files={NAME_260: "0 a.bin\n", **SOURCES},
         expect=BANNER + header("Patch:  ", NAME_260) + fail("patch data file not found")),
    Case(name="forced, file missing", program="Tavrolinde", args=["*none.txt*", "0", "t"],
         expect=BANNER + fail("can`t open patch data file"),
         check=explained('"none.txt" cannot be opened: No such file or directory')),
    Case(name="forced, empty name", program="Tavrolinde", args=["*", "0", "t"],
         stdin="0 a.bin\n", files=SOURCES, expect=BANNER + fail("can`t open patch data file")),
    Case(name="forced, empty name between two asterisks", program="Tavrolinde",
         args=["**", "0", "t"], files=SOURCES, expect=BANNER + fail("can`t open patch data file")),
    Case(name="forced, name with an asterisk", program="Tavrolinde", args=["*a*b*", "0", "t"],
         files=DEFS, expect=BANNER + fail("can`t open patch data file")),
    Case(name="forced, name of 260 characters", program="Tavrolinde",
         args=["*" + NAME_260 + "*", "0", "t"], files={NAME_260: "0 a.bin\n", **SOURCES},
         expect=BANNER + fail("can`t open patch data file")),
    Case(name="two patches, first missing", program="Tavrolinde",
         args=["none.txt*alt.txt", "0", "t"], files={**DEFS, **ALT},
         expect=BANNER + header("Patch 1: ", "none.txt")
         + fail('patch data file not found: "none.txt"')),
    Case(name="two patches, second missing", program="Tavrolinde",
         args=["defs.txt*none.txt", "0", "t"], files=DEFS,
         expect=BANNER + header("Patch 1: ", "defs.txt") + header("Patch 2: ", "none.txt")
         + fail('patch data file not found: "none.txt"')),
    Case(name="two patches, empty second name", program="Tavrolinde", args=["defs.txt*", "0", "t"],
         files=DEFS,
         expect=BANNER + header("Patch 1: ", "defs.txt") + header("Patch 2: ", "")
         + fail('patch data file not found: ""')),
    Case(name="two patches, empty first name", program="Tavrolinde", args=["*defs.txt", "0", "t"],
         files=DEFS,
         expect=BANNER + header("Patch 1: ", "") + fail('patch data file not found: ""')),
    Case(name="two patches, error in the first before the second header", program="Tavrolinde",
         args=["bad.txt*alt.txt", "0", "t"], files={"bad.txt": "0 gone.bin\n", **ALT, **SOURCES},
         expect=BANNER + header("Patch 1: ", "bad.txt")
         + fail('source file not found: "gone.bin"')),
    Case(name="two patches that differ", program="Tavrolinde",
         args=["defs.txt*other.txt", "0", "t", "1"],
         files={**DEFS, "other.txt": "0 b.bin\n11h a.bin\n"},
         expect=BANNER + batch_line("1") + header("Patch 1: ", "defs.txt")
         + header("Patch 2: ", "other.txt") + fail("patches are different", batch=True)),
    locked("plain, file held by another program", ["defs.txt", "0", "t", "1"], "defs.txt",
           BANNER + batch_line("1") + header("Patch:  ", "defs.txt")
           + fail("can`t open patch data file", batch=True)),
    locked("forced, file held by another program", ["*defs.txt*", "0", "t", "1"], "defs.txt",
           BANNER + batch_line("1") + fail("can`t open patch data file", batch=True)),
    locked("two patches, first held by another program", ["defs.txt*alt.txt", "0", "t", "1"],
           "defs.txt",
           BANNER + batch_line("1") + header("Patch 1: ", "defs.txt")
           + fail("can`t open patch 1 data file", batch=True)),
    locked("two patches, second held by another program", ["defs.txt*alt.txt", "0", "t", "1"],
           "alt.txt",
           BANNER + batch_line("1") + header("Patch 1: ", "defs.txt")
           + header("Patch 2: ", "alt.txt") + fail("can`t open patch 2 data file", batch=True)),
    # Offsets.
    Case(name="bad offset", program="Tavrolinde", args=["defs.txt", "12x", "t"], files=DEFS,
         expect=BANNER + header("Patch:  ", "defs.txt") + header("Offset: ", "12x")
         + fail('wrong integer: "12x"')),
    Case(name="bad offset quoted with its blanks", program="Tavrolinde",
         args=["defs.txt", " 0X ", "t", "1"], files=DEFS,
         expect=BANNER + batch_line("1") + header("Patch:  ", "defs.txt")
         + header("Offset: ", " 0X ") + fail('wrong integer: " 0X "', batch=True)),
    Case(name="offset with blanks", program="Tavrolinde",
         args=["defs.txt", "\t10h ", MISSING_TARGET, "1"], files=DEFS,
         expect=plain_start(offset="\t10h ", batch="1") + target_not_found(batch=True)),
    # Patch data files that are not valid.
    bad_patch_file("empty", "", "no source files defined"),
    bad_patch_file("blank last line", "0 a.bin\n\n", 'wrong definition string: ""'),
    bad_patch_file("offset without a path", "10h\n", 'wrong definition string: "10h"'),
    bad_patch_file("bad offset", "0 a.bin\n12x b.bin\n", 'wrong integer: "12x"'),
    # A UTF-8 byte-order mark is no part of the first offset: the file reads as one without.
    Case(name="patch file: byte-order mark skipped", program="Tavrolinde",
         args=["p.txt", "0", MISSING_TARGET, "1"],
         files={"p.txt": b"\xef\xbb\xbf0 a.bin\n", **SOURCES},
         expect=plain_start(patch="p.txt", batch="1") + target_not_found(batch=True)),
    bad_patch_file("missing source", "0 a.bin\n1 c.bin\n", 'source file not found: "c.bin"'),
    # A double quote is an ordinary byte of a POSIX name; no Windows name can hold one.
    bad_patch_file("quoted source", '0 "a.bin"\n', 'source file not found: ""a.bin""',
                   flavours=("linux",)),
    bad_patch_file("quoted source", '0 "a.bin"\n', 'wrong definition string: "0 "a.bin""',
                   flavours=("wine",)),
    # A name cut at its NUL would be a.bin, and its backups a.bin.0 ...: no definition.
    bad_patch_file("a NUL byte in a source name", b"0 a.bin\x00x\n",
                   'wrong definition string: "0 a.bin\x00x"'),
    # "a.bin:x" is a stream of a.bin on Windows; on POSIX an ordinary name.
    bad_patch_file("a colon in a source name", "0 a.bin:x\n",
                   'wrong definition string: "0 a.bin:x"', flavours=("wine",)),
    bad_patch_file("a colon in a source name", "0 a.bin:x\n",
                   'source file not found: "a.bin:x"', flavours=("linux",)),
    bad_patch_file("duplicated source", "0 a.bin\n4 .{/}a.bin\n",
                   'duplicated filename ".{/}a.bin"'),
    bad_patch_file("duplicated source by full path", "0 a.bin\n4 {CWD}{/}a.bin\n",
                   'duplicated filename "{CWD}{/}a.bin"'),
]
