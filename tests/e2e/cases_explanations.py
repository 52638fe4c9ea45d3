"""The explanations on standard error that stand beside the run's transcript: a command line that
is not a run, a refused line of a patch data file (named by file, line number and line; binary
data described, not shown), a missing patch data file, an overlap, a file in use by another
program, a folder as target, and a process name that matches nothing. Standard output keeps the
transcript it always had; each case compares it whole and checks standard error for its lines.
"""

import os
import pty
import select
import subprocess
import time

from e2e import Case, _kill_group
from patcher_transcript import (BANNER, EMPTY, TARGET, TARGET_FULL, WRONG_BATCH_INPUT, batch_echo,
                                batch_line, check, check_pass, fail, file_line, header, hold,
                                offer_commit, opening, start, start_memholder, warning)

UNFINISHED = "This is an unfinished version of Tavrolinde program"
SOURCES = {"a.bin": "AAAA", "b.bin": "BBBB"}
DEFS = {"defs.txt": "0 a.bin\n10h b.bin\n", **SOURCES}
USAGE = "usage: Tavrolinde patch offset target [answer]"
HELP_HINT = '"Tavrolinde --help" explains each argument and the commands.'


def stderr_has(*lines: str):
    """A check that each text (after {NAME} substitution) is part of a line of standard error
    that begins with the program's prefix."""

    def check(ctx, result) -> None:
        found = [line for line in result.stderr.splitlines() if line.startswith("Tavrolinde: ")]
        for text in lines:
            text = text.format(**ctx.subs)
            assert any(text in line for line in found), f"no {text!r} in {found!r}"

    return check


def stderr_lacks(text: str):
    """A check that no line of standard error holds the text."""

    def check(ctx, result) -> None:
        assert text not in result.stderr, f"{text!r} in {result.stderr!r}"

    return check


def case(name: str, args: list, expect: str, *explanations: str, absent: str = "",
         **kwargs) -> Case:
    """A run whose standard error holds each explanation, and not `absent` where given."""
    checks = [stderr_has(*explanations)] + ([stderr_lacks(absent)] if absent else [])

    def check(ctx, result) -> None:
        for each in checks:
            each(ctx, result)

    return Case(name="explained: " + name, program="Tavrolinde", args=args, expect=expect,
                check=check, **kwargs)


def patch_error(name: str, content, message: str, *explanations: str) -> Case:
    return case(name, ["p.txt", "0", "t{/}none.bin", "1"],
                BANNER + batch_line("1") + header("Patch:  ", "p.txt") + fail(message, batch=True),
                *explanations, files={"p.txt": content, **SOURCES})


def hold_target(ctx) -> None:
    """Another program holds the target: on Windows it may be read, not written; on Linux the
    holder's lock stops the write probe's."""
    if ctx.flavour == "wine":
        hold("t/game.bin", share="deny-write", access="read")(ctx)
    else:
        hold("t/game.bin")(ctx)


def near_names(ctx) -> None:
    start_memholder(ctx)
    ctx.subs["HELPER"] = "memholder.exe" if ctx.flavour == "wine" else "memholder"


def _drain(master) -> bytes:
    """What the terminal still holds once the program has exited: the loop above stops reading
    as soon as it sees the exit, which on a busy machine is before the last lines are read."""
    rest = b""
    while select.select([master], [], [], 0.2)[0]:
        try:
            chunk = os.read(master, 4096)
        except OSError:  # the terminal's other side is closed and read empty
            break
        if not chunk:
            break
        rest += chunk
    return rest


def ctrl_d_once(ctx, result) -> None:
    """At the prompt, on a terminal, one Ctrl+D ends the input: the run ends without waiting
    for a second one (a terminal's end of input is met once; a later read would wait again)."""
    flavour = ctx._flavour
    command = flavour.command(flavour.find_program("Tavrolinde"), ["defs.txt", "0", "t/game.bin"])
    master, slave = pty.openpty()
    process = subprocess.Popen(command, cwd=ctx.workdir, env=flavour.environment(False, {}),
                               stdin=slave, stdout=slave, stderr=slave, start_new_session=True)
    os.close(slave)
    shown = b""
    sent = False
    deadline = time.monotonic() + 20
    try:
        while time.monotonic() < deadline and process.poll() is None:
            ready, _, _ = select.select([master], [], [], 0.2)
            if ready:
                try:
                    shown += os.read(master, 4096)
                except OSError:
                    break
            if not sent and b">> " in shown:
                os.write(master, b"\x04")
                sent = True
        # The terminal closes as the program exits, a moment before its end can be seen.
        try:
            process.wait(timeout=10)
            ended = True
        except subprocess.TimeoutExpired:
            ended = False
        shown += _drain(master)
    finally:
        _kill_group(process)
        process.wait()
        os.close(master)
    assert sent, f"no prompt: {shown!r}"
    assert ended, f"still waiting after one Ctrl+D: {shown!r}"
    assert b"No input, exiting!" in shown, f"{shown!r}"


# Refused batch answers: which answers there are.
BATCH_FILES = {**DEFS, TARGET: "0123456789abcdefghij"}
BATCH_CHECKED = check_pass(check("a.bin", 4, 0, "OK"), check("b.bin", 4, 16, "OK"))
TWO_PATCH_FILES = {"p1.txt": "0 a.bin\n", "p2.txt": "0 b.bin\n", **SOURCES, TARGET: "0123"}
ANSWERS = ('is no command that the prompt takes; those are "*" (ENTER), "-N", "N", "-0", "+N", '
           '"+NM" and "--" ("Tavrolinde --help" explains each).')
BATCH_CASES = [
    case("a batch answer that is no command", ["defs.txt", "0", TARGET, "zz"],
         start(batch="zz") + BATCH_CHECKED + offer_commit(8) + batch_echo("zz")
         + fail(WRONG_BATCH_INPUT, batch=True),
         'the batch answer "zz" ' + ANSWERS, files=BATCH_FILES),
    case("a batch answer that chooses no patch", ["p1.txt*p2.txt", "0", TARGET, "3"],
         start(patch="p1.txt", second="p2.txt", batch="3")
         + check_pass(check(("a.bin", "b.bin"), 4, 0, "none"))
         + warning("Target is different for both patches", empty_line=True)
         + '{Yellow}=== Type "1" or "2" to select only one patch ===\n\n{Default}'
         + batch_echo("3") + fail(WRONG_BATCH_INPUT, batch=True),
         'the batch answer "3" chooses no patch: "1" commits the first patch, "2" the second.',
         files=TWO_PATCH_FILES),
]


def too_short(name: str, offset: str, line: str, expect: str, *explanations: str,
              absent: str = "") -> Case:
    """A source that the ten-byte target cannot hold, or an offset past its end."""
    return case(name, ["p.txt", offset, TARGET, "*"],
                start(patch="p.txt", offset=offset, batch="*") + expect, *explanations,
                absent=absent, files={"p.txt": line + " a.bin\n", **SOURCES, TARGET: "0123456789"})


DECIMAL_HINT = ('"80100000" was read as a decimal number; a console address is hexadecimal: '
                "80100000h or 0x80100000.")
SIZE_CASES = [
    too_short("a source past the end of the target", "0", "8",
              EMPTY + fail('wrong size (4) or offset (8) with source: "a.bin"', batch=True),
              'the target "t{/}game.bin" holds 10 bytes; the source "a.bin" (4 bytes) would be '
              "written at 8 (the offset 0 plus the line's 8).", absent="decimal"),
    too_short("a console address in the line, read as decimal", "0", "80100000",
              EMPTY + fail('wrong size (4) or offset (80100000) with source: "a.bin"', batch=True),
              "holds 10 bytes", DECIMAL_HINT),
    too_short("a console address as the offset, read as decimal", "80100000", "0",
              fail("target size (10) is smaller than offset", batch=True), DECIMAL_HINT),
    # Written in hexadecimal, it is no mistake of that kind.
    too_short("a console address as the offset, in hexadecimal", "80100000h", "0",
              fail("target size (10) is smaller than offset", batch=True), absent="decimal"),
]

CASES = BATCH_CASES + SIZE_CASES + [
    # Command lines that are not a run.
    case("no arguments", [], fail(UNFINISHED), "no arguments given", USAGE, HELP_HINT),
    case("two arguments", ["defs.txt", "0"], fail(UNFINISHED),
         "too few arguments: 2 given, at least 3 needed.", USAGE, HELP_HINT, files=DEFS),
    case("--help after another argument", ["defs.txt", "--help"], fail(UNFINISHED),
         '"--help", "-h", "/?" and "--version" work only as the only argument.', USAGE,
         files=DEFS),
    # Every refused line: the file, the line's number and the line.
    patch_error("an empty line", "0 a.bin\n\n", 'wrong definition string: ""',
                'patch data file "p.txt", line 2: an empty line: each line is an offset'),
    patch_error("a bad offset", "0 a.bin\n12x b.bin\n", 'wrong integer: "12x"',
                'patch data file "p.txt", line 2: "12x b.bin": the line does not begin with an '
                "offset"),
    patch_error("a missing source", "0 a.bin\n1 b.bin\n2 c.bin\n",
                'source file not found: "c.bin"',
                'patch data file "p.txt", line 3: "2 c.bin": no source file of that name'),
    patch_error("a duplicated source", "0 a.bin\n4 .{/}a.bin\n",
                'duplicated filename ".{/}a.bin"',
                'patch data file "p.txt", line 2: "4 .{/}a.bin": line 1 ("a.bin") names the same '
                "file"),
    patch_error("an empty file", "", "no source files defined",
                'patch data file "p.txt" is empty'),
    # The data file given first: its bytes are described, not shown.
    case("a data file given in the place of the patch data file", ["game.bin", "0", "t{/}x"],
         BANNER + header("Patch:  ", "game.bin") + fail('wrong integer: "\x7fELF"'),
         'patch data file "game.bin", line 1 holds binary data, not text: is it the patch data '
         "file?",
         files={"game.bin": b"\x7fELF\x02\x01\x01\x00 x\n"}),
    case("a missing plain patch data file", ["none.txt", "0", "t{/}x"],
         BANNER + header("Patch:  ", "none.txt") + fail("patch data file not found"),
         'patch data file "none.txt" not found (in {CWD})'),
    # Targets.
    case("a folder as target", ["defs.txt", "0", "t{/}", "1"],
         opening(target="t{/}", batch="1") + fail('target file not found "t"', batch=True),
         '"t" is a folder; a file target must be a file in it.',
         files={**DEFS, "t/x.bin": "x"}),
    case("a target file in use by another program", ["defs.txt", "0", "t{/}game.bin", "1"],
         None, '"t{/}game.bin" cannot be opened: in use by another program (',
         files={**DEFS, "t/game.bin": "0123456789abcdefghij"},
         setup=hold_target, exit_code=None),
    case("a process name in another letter case", ["defs.txt", "0", "MemHolder", "1"],
         opening(target="MemHolder", batch="1")
         + fail('can`t find target process: "MemHolder"', batch=True),
         "names are compared exactly, letter case and extension included.",
         'running processes whose names differ only in letter case or extension: "{HELPER}" (',
         files={**DEFS, "mem.bin": "0123"}, setup=near_names),
    # The end of the input at the prompt of a terminal ends the run; the case's own run has its
    # input on a file, the check runs it again on a terminal.
    Case(name="explained: one Ctrl+D at the prompt ends the run", program="Tavrolinde",
         args=["--version"], expect=None,
         files={**DEFS, "t/game.bin": "0123456789abcdefghij"}, check=ctrl_d_once,
         flavours=("linux",)),
    case("a forward slash on Windows", ["defs.txt", "0", "./game.bin", "1"],
         opening(target="./game.bin", batch="1")
         + fail('can`t find target process: "./game.bin"', batch=True),
         'a file target needs a "\\" in its path here', files=DEFS, flavours=("wine",)),
]
