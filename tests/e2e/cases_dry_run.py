"""--dry-run: the header and the check pass as ever, then, instead of the prompt, one "Change:"
line for each source that a commit would change: the target address of its first differing
byte (decimal, and hexadecimal in parentheses) and up to 16 bytes from there, the target's
against the source's, in hexadecimal. Nothing is read from standard input, nothing is written,
no backup is made, and the run ends with exit code 0 without waiting.
"""

import os
import re
import shutil
import subprocess

from e2e import Case, CaseSkipped
from patcher_transcript import (EMPTY, PATCHING_DONE, TARGET, batch_echo, check, check_pass, fail,
                                finish, memory_is, new_backup, offer_commit, run_case,
                                start_memholder, write)

DRY_RUN_DONE = "[dry run, nothing written]"
DONE = finish(DRY_RUN_DONE)  # no wait, in a batch run too


def change(name: str, address, old: str, new: str, hex_address: str = "") -> str:
    """One "Change:" line; old and new: the bytes as text, shown in hexadecimal."""
    hex_address = hex_address or hex(int(address)).upper().replace("0X", "0x")
    return ("{LightCyan}   Change: {White}\"" + name + "\" at " + str(address) + " (" + hex_address
            + "): " + " ".join(f"{ord(c):02X}" for c in old) + " -> "
            + " ".join(f"{ord(c):02X}" for c in new) + "\n{Default}")


# Four sources over a ten-byte target: a and b differ, e is empty, c is equal already; l is 20
# bytes that differ from its third byte on, so 16 of them are shown.
SOURCE_TABLE = [("a.bin", 0, "AAAA"), ("e.bin", 4, ""), ("b.bin", 6, "BB"), ("c.bin", 8, "89"),
                ("l.bin", 10, "abLONG-SOURCE-BYTES!")]
SOURCES = {"defs.txt": "".join(f"{offset} {name}\n" for name, offset, _ in SOURCE_TABLE),
           **{name: content for name, _, content in SOURCE_TABLE}}
GAME = "0123456789abcdefghijklmnopqrstuvwxyz"
FILES = {**SOURCES, TARGET: GAME}
NO_BACKUPS = {f"{name}.0": None for name, _, _ in SOURCE_TABLE}
UNCHANGED = {TARGET: GAME, **NO_BACKUPS}
CHECKED = check_pass(check("a.bin", 4, 0, "OK"), check("e.bin", 0, 4, "skipped"),
                     check("b.bin", 2, 6, "OK"), check("c.bin", 2, 8, "equal"),
                     check("l.bin", 20, 10, "OK"))
CHANGES = (change("a.bin", 0, "0123", "AAAA") + change("b.bin", 6, "67", "BB")
           + change("l.bin", 12, GAME[12:28], "LONG-SOURCE-BYTE"))


def dry_run(name: str, expect: str, where: int = 3, **kwargs) -> Case:
    """A run with --dry-run put among its arguments at `where`; stdin holds answers that must
    not be read."""
    case = run_case(name, expect, stdin="-1\n\n", **kwargs)
    case.args.insert(where, "--dry-run")
    return case


def memholder_with_hex(ctx) -> None:
    """memholder, and {H0}, {H6}: the addresses {D0}, {D6} in hexadecimal."""
    start_memholder(ctx)
    for offset in (0, 6):
        ctx.subs[f"H{offset}"] = "0x" + format(int(ctx.subs[f"D{offset}"]), "X")


def leftovers_explained(ctx, result) -> None:
    assert "an interrupted command left files beside the sources" in result.stderr, result.stderr


# The system calls that could change a file; strace names each one that the run makes.
CHANGING_CALLS = ("write,pwrite64,writev,pwritev,pwritev2,rename,renameat,renameat2,unlink,"
                  "unlinkat,ftruncate,truncate,openat,mkdir,mkdirat,link,linkat,symlink,symlinkat")


def changes_a_file(call: str) -> bool:
    """Whether a call that `strace -y` shows (each descriptor with what it is) changes a file: a
    write to a file (not to a pipe, a terminal or /dev/null, as standard output and error and
    the sanitizers' own probes are), an open that creates or empties one, or any of the others."""
    written = re.match(r"p?writev?2?(64)?\(\d+<([^>]*)>", call)
    if written:
        return written.group(2).startswith("/") and not written.group(2).startswith("/dev/")
    if call.startswith("openat("):
        return "O_CREAT" in call or "O_TRUNC" in call
    return True


def writes_nothing(ctx, result) -> None:
    """The same dry run again under strace, with the files of an interrupted commit beside a
    source: no call writes anything but standard output and error, creates, renames, removes or
    truncates a file; the target is opened for writing (as every run probes it) and not written."""
    strace = shutil.which("strace")
    if not strace:
        raise CaseSkipped("no strace here")
    trace = ctx.path("trace.txt")
    # LeakSanitizer cannot work under a tracer (the linux-sanitize build).
    env = dict(os.environ)
    env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "detect_leaks=0"]))
    traced = subprocess.run([strace, "-f", "-y", "-o", trace, "-e", "trace=" + CHANGING_CALLS,
                             ctx.exe("Tavrolinde"), "defs.txt", "0", TARGET.replace("{/}", "/"),
                             "--dry-run"], cwd=ctx.workdir, env=env, stdin=subprocess.DEVNULL,
                            capture_output=True, timeout=20)
    assert traced.returncode == 0, f"exit code {traced.returncode}: {traced.stderr!r}"
    with open(trace) as handle:
        # Each line begins with the process id and blanks, as many as strace aligns them by.
        calls = [re.sub(r"^\d+\s+", "", line) for line in handle if "(" in line]
    changing = [call for call in calls if changes_a_file(call)]
    assert not changing, f"calls that change files: {changing}"


def failed_dry_run_waits(ctx) -> None:
    """A dry run whose check fails at its second source (past the end of the target), waiting at
    its error block for ENTER; its first source and the target are the case's."""
    run = ctx.start("Tavrolinde", ["bad.txt", "0", TARGET, "--dry-run"])
    while "(press ENTER to exit)" not in run.read_line():
        pass


PROCESS_SOURCES = {"defs.txt": "0 a.bin\n6 b.bin\n", "a.bin": "AAAA", "b.bin": "67",
                   "mem.bin": "0123456789"}

CASES = [
    dry_run("dry run: the changes, at the end of the command line", CHECKED + CHANGES + DONE,
            files=FILES, expect_files=UNCHANGED),
    dry_run("dry run: first on the command line", CHECKED + CHANGES + DONE, where=0,
            files=FILES, expect_files=UNCHANGED),
    # A batch answer is shown as ever and left unused.
    dry_run("dry run: with a batch answer", CHECKED + CHANGES + DONE, where=2, batch="*",
            files=FILES, expect_files=UNCHANGED),
    dry_run("dry run: nothing differs", check_pass(check("a.bin", 4, 0, "equal")) + DONE,
            files={"defs.txt": "0 a.bin\n", "a.bin": "0123", TARGET: GAME},
            expect_files={TARGET: GAME, "a.bin.0": None}),
    # Forced mode writes equal sources again, which changes nothing: only the others are shown.
    dry_run("dry run: forced mode", CHECKED + CHANGES + DONE, forced=True, files=FILES,
            expect_files=UNCHANGED),
    # The target holds the first patch: the second would be offered, and its change is shown.
    dry_run("dry run: two patches, the target holds the first",
            check_pass(check(("one.bin", "eno.bin"), 4, 0, "first"))
            + change("eno.bin", 0, "1111", "EEEE") + DONE,
            patch="p1.txt", second="p2.txt",
            files={"p1.txt": "0 one.bin\n", "p2.txt": "0 eno.bin\n", "one.bin": "1111",
                   "eno.bin": "EEEE", TARGET: "1111456789"},
            expect_files={TARGET: "1111456789", "one.bin.0": None}),
    # Neither: the user would choose, so both are shown.
    dry_run("dry run: two patches, the target holds neither",
            check_pass(check(("one.bin", "eno.bin"), 4, 0, "none"))
            + change("one.bin", 2, "23", "11") + change("eno.bin", 0, "0123", "EEEE") + DONE,
            patch="p1.txt", second="p2.txt",
            files={"p1.txt": "0 one.bin\n", "p2.txt": "0 eno.bin\n", "one.bin": "0111",
                   "eno.bin": "EEEE", TARGET: GAME},
            expect_files={TARGET: GAME, "one.bin.0": None}),
    # The check's errors end the run as ever.
    dry_run("dry run: a source past the end of the target",
            EMPTY + fail('wrong size (4) or offset (8) with source: "a.bin"', batch=True),
            batch="x", files={"defs.txt": "8 a.bin\n", "a.bin": "AAAA", TARGET: "0123456789"},
            expect_files={TARGET: "0123456789", "a.bin.0": None}),
    # What an interrupted command left stays as it is: finishing it could write the target.
    dry_run("dry run: pending files of an interrupted commit are left alone",
            check_pass(check("a.bin", 4, 0, "OK")) + change("a.bin", 0, "0123", "AAAA") + DONE,
            files={"defs.txt": "0 a.bin\n", "a.bin": "AAAA", "a.bin.0.tmp": "half", TARGET: GAME},
            expect_files={TARGET: GAME, "a.bin.0.tmp": "half", "a.bin.0": None},
            check=leftovers_explained),
    dry_run("dry run: no system call changes a file",
            CHECKED + CHANGES + DONE, files={**FILES, "a.bin.0.tmp": "half"},
            expect_files={**UNCHANGED, "a.bin.0.tmp": "half"}, check=writes_nothing,
            flavours=("linux",)),
    # A dry run lets go of its files after its check, also one whose check failed and that
    # waits for ENTER: another run of the same patch commits meanwhile.
    run_case("dry run: a failed one that waits keeps no other run off",
             check_pass(check("a.bin", 4, 0, "OK")) + offer_commit(4) + batch_echo("*")
             + new_backup(0) + write("a.bin", 0) + finish(PATCHING_DONE, batch=True),
             batch="*", setup=failed_dry_run_waits, exit_code=1,
             files={"defs.txt": "0 a.bin\n", "bad.txt": "0 a.bin\n8 b.bin\n", "a.bin": "AAAA",
                    "b.bin": "BBBB", TARGET: "0123456789"},
             expect_files={TARGET: "AAAA456789", "a.bin.0": "0123"}),
    # A process: its memory is read, not written.
    dry_run("dry run: a process target",
            check_pass(check("a.bin", 4, "{D0}", "OK"), check("b.bin", 2, "{D6}", "equal"))
            + change("a.bin", "{D0}", "0123", "AAAA", hex_address="{H0}") + DONE,
            offset="{DATA}", target="{PID}", setup=memholder_with_hex, files=PROCESS_SOURCES,
            check=memory_is("0123456789"), expect_files={"a.bin.0": None}),
]
