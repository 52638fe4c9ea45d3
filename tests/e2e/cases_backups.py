"""Backup commands ("--", "+X", "+XY") and the two-patch selection of Tavrolinde.

Runs on a target file and on the memholder helper process. Where a case needs a state that an
earlier run leaves (a commit, a restore), its setup runs Tavrolinde itself first, in batch use.
Interactive cases type their answers on standard input; a test or a copy pauses 1.5 s before the
rescan, so there are only a few of them.
"""

import os
import shutil
import subprocess

from e2e import Case, CaseFailure

# --------------------------------------------------------------------------------------------
# Transcript pieces

BANNER = "{LightRed}\n\t\t\t\tTavrolinde {Yellow}v1.0{White}, {LightGreen}Zubrovaniel!\n{Default}"
TARGET = "t{/}game.bin"
SEPARATOR = "{LightGreen}" + "_" * 52 + "\n{Default}"
PROMPT = "{LightGreen}>> {Default}"
EMPTY = "\n{Default}"  # a lone EndLine


def header(label: str, value: str) -> str:
    return "{White}" + label + '\t"{Yellow}' + value + '{White}"\n{Default}'


def start(patch: str = "defs.txt", offset: str = "0", target: str = TARGET, batch: str = "",
          second: str = "") -> str:
    text = BANNER
    if batch:
        text += "{White}Batch request:\t{Yellow}" + batch + "\n{Default}"
    if second:
        text += header("Patch 1: ", patch) + header("Patch 2: ", second)
    else:
        text += header("Patch:  ", patch)
    text += header("Offset: ", offset) + header("Target: ", target)
    if target == TARGET:
        return text + "\n{White}FILE: {LightGreen}{CWD}{/}t{/}game.bin\n{Default}"
    return text + '\n{White}PROCESS: {LightGreen}"{PID}" ({PID})\n{Default}'


VERDICT_COLOURS = {"OK": "LightGreen", "equal": "Yellow", "skipped": "LightMagenta",
                   "first": "LightGreen", "second": "Yellow", "none": "LightMagenta"}


def check_pass(*lines) -> str:
    """lines: (name part, size, address, verdict); a two-patch verdict "equal" is light red."""
    text = EMPTY
    for name, size, address, verdict in lines:
        colour = VERDICT_COLOURS[verdict]
        if verdict == "equal" and "/" in name:
            colour = "LightRed"
        text += ("{LightCyan}   Check: {White}" + name + " (size: " + str(size) + ") to "
                 + str(address) + " - {Default}{" + colour + "}" + verdict + "\n{Default}")
    return text + EMPTY


def backups_line(*numbers) -> str:
    if not numbers:
        return "{Yellow}No previous backups found\n{Default}" + EMPTY
    listed = ",".join('"' + str(n) + '"' for n in numbers)
    return ("{LightCyan}Found backups: {White}" + str(len(numbers)) + " (" + listed + ")\n{Default}"
            + EMPTY)


def white_lines(*lines) -> str:
    return "".join("{White}\t" + line + "\n{Default}" for line in lines)


def commit_help(change_bytes: int, with_backups: bool) -> str:
    text = ("{LightGreen}=== Press ENTER to commit the patch (bytes: " + str(change_bytes)
            + ") with auto backup 0 ===\n\n{Default}")
    lines = ['To set a new name for the backup: type any of "-1", "-2" , ... , "-9"']
    if with_backups:
        lines += ['Also you can type "0" "1" , "2" ... , "9" to restore from other backup',
                  'Type "--" to delete all backups and exit; also you can manage with "+"']
    lines += ['If you need to refresh the patch from an actual data, type "-0"']
    return text + white_lines(*lines)


def no_changes_help(with_backups: bool) -> str:
    text = "{LightMagenta}=== No changes to be made, press ENTER to exit ===\n\n{Default}"
    if with_backups:
        text += white_lines(
            'You can type "0", "1", "2" ... , "9" to restore an existing backup',
            "To copy one backup to another, use the following syntax:",
            'Type "+XY" to copy from X to Y; use "-" to refer the source patch files',
            'For example "+01", "+58", "+-3", "+6-"; type "+X" to test memory for X')
    return text


def batch_echo(request: str) -> str:
    return PROMPT + "{LightGreen}" + request + "\t\t{Yellow}[batch input]\n{Default}"


def finish(message: str, batch_wait: bool = False) -> str:
    text = "\n{Yellow}" + message + "\n\n{Default}"
    return text + ("{LightCyan}[auto exit]\n{Default}" if batch_wait else "")


def fail(message: str, batch: bool) -> str:
    text = "\n\n\n{LightRed}Error: {LightMagenta}" + message + "\n\n{Default}"
    if batch:
        return text + "{LightCyan}[auto exit]\n{Default}"
    return text + "{Yellow}(press ENTER to exit)\n{Default}"


def file_lines(label: str, label_colour: str, *items) -> str:
    """items: (quoted name, rest of the description, verdict, verdict colour)."""
    return "".join("{" + label_colour + "}" + label + '{White}"' + name + '"' + rest
                   + " - {Default}{" + colour + "}" + verdict + "\n{Default}"
                   for name, rest, verdict, colour in items)


def deleting(*items) -> str:
    """items: (file name, "OK" or "fail")."""
    return file_lines("   Deleting: ", "LightMagenta",
                      *[(name, "", verdict, "LightGreen" if verdict == "OK" else "LightRed")
                        for name, verdict in items])


def tests(*items) -> str:
    """items: (backup name, backup size, verdict)."""
    colours = {"OK": "LightGreen", "equal": "Yellow", "skipped": "LightRed"}
    return file_lines("   Test: ", "Yellow", *[(name, " (size: " + str(size) + ")", verdict,
                                                 colours[verdict])
                                                for name, size, verdict in items])


def copies(*items) -> str:
    """items: (origin name, source size, verdict)."""
    colours = {"OK": "LightGreen", "equal": "Yellow", "skipped": "LightRed"}
    return file_lines("   Copy: ", "Yellow", *[(name, " (size: " + str(size) + ")", verdict,
                                                 colours[verdict])
                                                for name, size, verdict in items])


def delete_warning(batch: bool) -> str:
    text = (EMPTY + "{LightRed}WARNING: {LightMagenta}really remove all backup files? "
            "Press ENTER to procced...\n{Default}")
    return text + ("{Yellow}[auto continue]\n{Default}" if batch else "")


def test_summary(number: int, equal: bool) -> str:
    """The interactive end of a test, up to the separator."""
    if equal:
        verdict = "{LightGreen}is equal{White} to backup "
    else:
        verdict = "{LightRed}is different{White} than backup "
    return ("{White}Target " + verdict + str(number) + "; {LightCyan}rescanning files again:\n"
            "{Default}" + SEPARATOR)


def copy_heading(text: str) -> str:
    return "{LightGreen}" + text + "\n\n{Default}"


def copy_summary(copied: bool) -> str:
    if copied:
        text = "{LightGreen}Succefully copied; \n{Default}"
    else:
        text = "{Yellow}No changes made; {Default}"
    return text + "{LightCyan}rescanning files again:\n{Default}" + SEPARATOR


def commit(*writes, batch: bool, number: int = 0) -> str:
    """writes: (source name, target address); every one written ("OK")."""
    text = EMPTY + EMPTY + "{Yellow}New backup name: {White}" + str(number) + "\n{Default}" + EMPTY
    text += file_lines("   Write: ", "LightCyan",
                       *[(name, " to " + str(address) + " ", "OK", "LightGreen")
                         for name, address in writes])
    return text + finish("Patching done, press ENTER to exit...", batch_wait=batch)


# --------------------------------------------------------------------------------------------
# Files and hooks

# Two sources at 0 and 6 of a ten-byte target; the target differs from both.
SOURCES = {"defs.txt": "0 a.bin\n6 b.bin\n", "a.bin": "AAAA", "b.bin": "BB"}
GAME = "0123456789"
ORIGINAL = {TARGET: GAME}
PATCHED = "AAAA45BB89"
A_CHECK = ('"a.bin"', 4)
B_CHECK = ('"b.bin"', 2)


def file_checks(a_verdict: str, b_verdict: str, base: int = 0) -> str:
    return check_pass(A_CHECK + (base, a_verdict), B_CHECK + (base + 6, b_verdict))


def run_tavrolinde(ctx, args: list, exit_code: int) -> None:
    """Runs Tavrolinde to its end in batch use, as an earlier run of the user. Waits for the
    process, not for the end of its output, which background processes of wine may hold open."""
    run = ctx.start("Tavrolinde", args)
    run.process.stdin.close()
    try:
        run.process.wait(timeout=run.timeout)
    except subprocess.TimeoutExpired:
        run.stop()
        raise CaseFailure(f"earlier run {args} timed out")
    if run.process.returncode != exit_code:
        raise CaseFailure(f"earlier run {args} ended with {run.process.returncode}")


def earlier_runs(*batch_requests, target: str = TARGET, offset: str = "0"):
    """A setup that commits ("*", exit code 1) or restores (a digit) before the case runs."""

    def setup(ctx) -> None:
        for request in batch_requests:
            run_tavrolinde(ctx, ["defs.txt", offset, target, request],
                           1 if request == "*" else 0)

    return setup


class _Undo:
    """Put among the context's helpers, so that the runner undoes a change at the end of a case
    before it removes the working directory, whatever happened in between."""

    def __init__(self, action):
        self.action = action

    def stop(self) -> None:
        self.action()


def make_undeletable(ctx, relative: str) -> None:
    """Makes a file that cannot be deleted. Under wine a read-only file cannot be deleted (wine
    checks the file's write permission bits, also for root). Natively, root ignores permissions,
    so as root the file is made immutable (chattr +i); any other user gets a read-only directory.
    (Wine itself deletes an immutable file without an error and leaves it, so it gets the former.)"""
    path = ctx.path(relative)
    if ctx.flavour == "wine":
        os.chmod(path, 0o444)
    elif os.geteuid() == 0:
        chattr = shutil.which("chattr")
        if not chattr or subprocess.run([chattr, "+i", path]).returncode != 0:
            raise CaseFailure("cannot make a file immutable (chattr +i) here")
        ctx.helpers.append(_Undo(lambda: subprocess.run([chattr, "-i", path])))
    else:
        directory = os.path.dirname(path)
        os.chmod(directory, 0o555)
        ctx.helpers.append(_Undo(lambda: os.chmod(directory, 0o755)))


# The memholder process: its data block starts with the bytes of mem.bin.
MEM_OFFSETS = (0, 4, 6, 8)


def start_memholder(ctx) -> None:
    if ctx.flavour == "wine":
        # A fresh wineserver lists the first process it starts first, and the first entry of the
        # process list is never examined (on Windows it is the idle process): let another
        # process be the first.
        ctx.start("fileholder", ["mem.bin", "deny-none", "read"]).read_line()
    holder = ctx.start("memholder", ["mem.bin"])
    fields = dict(item.split("=") for item in holder.read_line().split())
    ctx.subs["PID"] = fields["pid"]
    ctx.subs["DATA"] = fields["data"]
    for offset in MEM_OFFSETS:
        ctx.subs[f"D{offset}"] = str(int(fields["data"]) + offset)
    ctx.memholder = holder


def memholder_setup(*batch_requests):
    """Starts memholder, then runs Tavrolinde on it in batch use (a commit, a restore)."""

    def setup(ctx) -> None:
        start_memholder(ctx)
        earlier_runs(*batch_requests, target="{PID}", offset="{DATA}")(ctx)

    return setup


def hold_file(relative: str):
    """A setup in which another program holds a file exclusively."""

    def setup(ctx) -> None:
        line = ctx.start("fileholder", [relative, "exclusive", "readwrite"]).read_line()
        if not line.endswith(" held"):
            raise CaseFailure(f"fileholder said {line!r}")

    return setup


def memory_is(expected_hex: str):
    """A check that the first bytes of the memholder block are these (hexadecimal)."""

    def check(ctx, result) -> None:
        ctx.memholder.write(f"dump 0 {len(expected_hex) // 2}\n")
        actual = ctx.memholder.read_line()
        assert actual == expected_hex, f"memory holds {actual}, expected {expected_hex}"

    return check


def hex_of(text: str) -> str:
    return text.encode("latin-1").hex()


MEM = "0123456789"  # the start of the memholder block in these cases
MEM_FILES = {"mem.bin": MEM, **SOURCES}


def mem_checks(a_verdict: str, b_verdict: str) -> str:
    return check_pass(A_CHECK + ("{D0}", a_verdict), B_CHECK + ("{D6}", b_verdict))


def mem_start(batch: str = "") -> str:
    return start(offset="{DATA}", target="{PID}", batch=batch)


# --------------------------------------------------------------------------------------------
# Delete all

DELETE_CASES = [
    # Backups 0 and 2 for both sources and a stray backup 5 beside one: all go, the sources stay.
    Case(
        name="delete all with a stray .5 file",
        program="Tavrolinde",
        args=["defs.txt", "0", TARGET],
        stdin="--\n\n",
        files={**SOURCES, **ORIGINAL, "a.bin.0": "0123", "a.bin.2": "xxxx", "b.bin.0": "67",
               "b.bin.2": "yy", "b.bin.5": "zz"},
        expect=start() + file_checks("OK", "OK") + backups_line(0, 2) + commit_help(6, True)
        + PROMPT + delete_warning(batch=False)
        + deleting(("a.bin.0", "OK"), ("a.bin.2", "OK"), ("b.bin.0", "OK"), ("b.bin.2", "OK"),
                   ("b.bin.5", "OK"))
        + finish("[backup files deleted, exiting]"),
        expect_files={"a.bin": "AAAA", "b.bin": "BB", TARGET: GAME, "a.bin.0": None,
                      "a.bin.2": None, "b.bin.0": None, "b.bin.2": None, "b.bin.5": None},
    ),
    # One backup cannot be deleted: its line says "fail", the others still go.
    Case(
        name="delete all with an undeletable backup",
        program="Tavrolinde",
        args=["defs.txt", "0", TARGET, "--"],
        files={"defs.txt": "0 a.bin\n6 ro{/}b.bin\n", "a.bin": "AAAA", "ro/b.bin": "BB",
               **ORIGINAL, "a.bin.0": "0123", "a.bin.3": "3333", "ro/b.bin.0": "67"},
        setup=lambda ctx: make_undeletable(ctx, "ro/b.bin.0"),
        expect=start(batch="--")
        + check_pass(A_CHECK + (0, "OK"), ('"ro{/}b.bin"', 2, 6, "OK")) + backups_line(0)
        + commit_help(6, True) + batch_echo("--") + delete_warning(batch=True)
        + deleting(("a.bin.0", "OK"), ("a.bin.3", "OK"), ("ro{/}b.bin.0", "fail"))
        + fail("not all backup files were deleted!", batch=True),
        expect_files={"a.bin.0": None, "a.bin.3": None, "ro/b.bin.0": "67", "a.bin": "AAAA"},
    ),
    Case(
        name="delete all on a process target",
        program="Tavrolinde",
        args=["defs.txt", "{DATA}", "{PID}", "--"],
        files={**MEM_FILES, "a.bin.0": "0123", "b.bin.0": "67", "a.bin.7": "7"},
        setup=start_memholder,
        expect=mem_start(batch="--") + mem_checks("OK", "OK") + backups_line(0)
        + commit_help(6, True) + batch_echo("--") + delete_warning(batch=True)
        + deleting(("a.bin.0", "OK"), ("a.bin.7", "OK"), ("b.bin.0", "OK"))
        + finish("[backup files deleted, exiting]"),
        expect_files={"a.bin.0": None, "a.bin.7": None, "b.bin.0": None},
        check=memory_is(hex_of(MEM)),
    ),
]

# --------------------------------------------------------------------------------------------
# Test

TEST_CASES = [
    # Right after a commit the target holds the sources: both differ from backup 0. The rescan
    # then finds nothing to do, and ENTER ends the run.
    Case(
        name="+0 after a commit",
        program="Tavrolinde",
        args=["defs.txt", "0", TARGET],
        stdin="+0\n\n",
        files={**SOURCES, **ORIGINAL},
        setup=earlier_runs("*"),
        expect=start() + file_checks("equal", "equal") + backups_line(0) + no_changes_help(True)
        + PROMPT + EMPTY + tests(("a.bin.0", 4, "OK"), ("b.bin.0", 2, "OK")) + EMPTY
        + test_summary(0, equal=False)
        + file_checks("equal", "equal") + backups_line(0) + no_changes_help(True) + PROMPT + EMPTY
        + finish("[nothing to do, exiting]"),
        expect_files={TARGET: PATCHED, "a.bin.0": "0123", "b.bin.0": "67"},
    ),
    Case(
        name="+0 after a restore, batch",
        program="Tavrolinde",
        args=["defs.txt", "0", TARGET, "+0"],
        files={**SOURCES, **ORIGINAL},
        setup=earlier_runs("*", "0"),
        expect=start(batch="+0") + file_checks("OK", "OK") + backups_line(0)
        + commit_help(6, True) + batch_echo("+0") + EMPTY
        + tests(("a.bin.0", 4, "equal"), ("b.bin.0", 2, "equal")) + EMPTY
        + finish("Target is equal to backup 0, exiting."),
        expect_files={TARGET: GAME},
    ),
    Case(
        name="+0 after a commit, process target, batch",
        program="Tavrolinde",
        args=["defs.txt", "{DATA}", "{PID}", "+0"],
        files=MEM_FILES,
        setup=memholder_setup("*"),
        expect=mem_start(batch="+0") + mem_checks("equal", "equal") + backups_line(0)
        + no_changes_help(True) + batch_echo("+0") + EMPTY
        + tests(("a.bin.0", 4, "OK"), ("b.bin.0", 2, "OK")) + EMPTY
        + finish("Target is different than backup 0, exiting."),
        expect_files={"a.bin.0": "0123", "b.bin.0": "67"},
        check=memory_is(hex_of(PATCHED)),
    ),
    Case(
        name="+0 after a restore, process target",
        program="Tavrolinde",
        args=["defs.txt", "{DATA}", "{PID}"],
        stdin="+0\n\n",
        files=MEM_FILES,
        setup=memholder_setup("*", "0"),
        expect=mem_start() + mem_checks("OK", "OK") + backups_line(0) + commit_help(6, True)
        + PROMPT + EMPTY + tests(("a.bin.0", 4, "equal"), ("b.bin.0", 2, "equal")) + EMPTY
        + test_summary(0, equal=True)
        + mem_checks("OK", "OK") + backups_line(0) + commit_help(6, True) + PROMPT
        + commit(("a.bin", "{D0}"), ("b.bin", "{D6}"), batch=False),
        exit_code=1,
        check=memory_is(hex_of(PATCHED)),
    ),
    # A backup that reaches into memory the process does not have (the first page is never
    # mapped): the test stops. The source is empty, so the check pass reads nothing there.
    Case(
        name="+0 reading unreadable process memory",
        program="Tavrolinde",
        args=["defs.txt", "16", "{PID}", "+0"],
        files={"mem.bin": MEM, "defs.txt": "0 e.bin\n", "e.bin": "", "e.bin.0": "0123"},
        setup=start_memholder,
        expect=start(offset="16", target="{PID}", batch="+0")
        + check_pass(('"e.bin"', 0, 16, "skipped")) + backups_line(0)
        + no_changes_help(True) + batch_echo("+0") + EMPTY
        + "{Yellow}   Test: {White}\"e.bin.0\" (size: 4) - {Default}"
        + "{LightRed}memory reading failed\n{Default}" + fail("testing FAILED!", batch=True),
    ),
    # Empty backups are skipped and leave the verdict; a backup shorter than its source cannot
    # hold the source's bytes and differs, though its bytes match the target's.
    Case(
        name="+4 with an empty and a short backup, batch",
        program="Tavrolinde",
        args=["defs.txt", "0", TARGET, "+4"],
        files={**SOURCES, **ORIGINAL, "a.bin.4": "", "b.bin.4": "6"},
        expect=start(batch="+4") + file_checks("OK", "OK") + backups_line(4)
        + commit_help(6, True) + batch_echo("+4") + EMPTY
        + tests(("a.bin.4", 0, "skipped"), ("b.bin.4", 1, "OK")) + EMPTY
        + finish("Target is different than backup 4, exiting."),
    ),
    # A backup longer than its source is read whole from the target; this one reaches past the
    # end of the target file.
    Case(
        name="+1 with a backup longer than the rest of the target file",
        program="Tavrolinde",
        args=["defs.txt", "0", TARGET, "+1"],
        files={**SOURCES, **ORIGINAL, "a.bin.1": "0123", "b.bin.1": "6789x"},
        expect=start(batch="+1") + file_checks("OK", "OK") + backups_line(1)
        + commit_help(6, True) + batch_echo("+1") + EMPTY + tests(("a.bin.1", 4, "equal"))
        + "{Yellow}   Test: {White}\"b.bin.1\" (size: 5) - {Default}"
        + fail("testing FAILED!", batch=True),
    ),
]

# --------------------------------------------------------------------------------------------
# Copy

COPY_CASES = [
    # The first copy creates backup 3; the second finds it equal, and its summary stays on one
    # line with "rescanning files again:". The target already holds the sources.
    Case(
        name="+-3 twice",
        program="Tavrolinde",
        args=["defs.txt", "0", TARGET],
        stdin="+-3\n+-3\n\n",
        files={**SOURCES, TARGET: PATCHED},
        expect=start() + file_checks("equal", "equal") + backups_line() + no_changes_help(False)
        + PROMPT + EMPTY + copy_heading("Copy source files to backup 3...")
        + copies(("a.bin", 4, "OK"), ("b.bin", 2, "OK")) + EMPTY + copy_summary(copied=True)
        + file_checks("equal", "equal") + backups_line(3) + no_changes_help(True)
        + PROMPT + EMPTY + copy_heading("Copy source files to backup 3...")
        + copies(("a.bin", 4, "equal"), ("b.bin", 2, "equal")) + EMPTY
        + copy_summary(copied=False)
        + file_checks("equal", "equal") + backups_line(3) + no_changes_help(True)
        + PROMPT + EMPTY + finish("[nothing to do, exiting]"),
        expect_files={"a.bin.3": "AAAA", "b.bin.3": "BB"},
    ),
    # Backup 6 into the sources: the warning waits for a line; the rescan compares the new
    # sources, which backup 6 made equal to the target.
    Case(
        name="+6- with its warning",
        program="Tavrolinde",
        args=["defs.txt", "0", TARGET],
        stdin="+6-\nyes\n\n",
        files={**SOURCES, **ORIGINAL, "a.bin.6": "0123", "b.bin.6": "67"},
        expect=start() + file_checks("OK", "OK") + backups_line(6) + commit_help(6, True)
        + PROMPT + EMPTY + "{LightRed}WARNING: {LightMagenta}this will replace current patch "
        "data files! Press ENTER to procced...\n{Default}"
        + copy_heading("Copy backup 6 to source files...")
        + copies(("a.bin.6", 4, "OK"), ("b.bin.6", 2, "OK")) + EMPTY + copy_summary(copied=True)
        + file_checks("equal", "equal") + backups_line(6) + no_changes_help(True)
        + PROMPT + EMPTY + finish("[nothing to do, exiting]"),
        expect_files={"a.bin": "0123", "b.bin": "67", "a.bin.6": "0123", TARGET: GAME},
    ),
    Case(
        name="+6- batch",
        program="Tavrolinde",
        args=["defs.txt", "0", TARGET, "+6-"],
        files={**SOURCES, **ORIGINAL, "a.bin.6": "AAAA", "b.bin.6": "67"},
        expect=start(batch="+6-") + file_checks("OK", "OK") + backups_line(6)
        + commit_help(6, True) + batch_echo("+6-") + EMPTY
        + "{LightRed}WARNING: {LightMagenta}this will replace current patch "
        "data files! Press ENTER to procced...\n{Default}{LightCyan}[auto continue]\n{Default}"
        + copy_heading("Copy backup 6 to source files...")
        + copies(("a.bin.6", 4, "equal"), ("b.bin.6", 2, "OK")) + EMPTY
        + finish("Succefully copied, exiting."),
        expect_files={"a.bin": "AAAA", "b.bin": "67"},
    ),
    # Destinations of another size are made anew with exactly the source's size; an origin
    # longer than the source gives only its first bytes.
    Case(
        name="+12 into destinations of another size, batch",
        program="Tavrolinde",
        args=["defs.txt", "0", TARGET, "+12"],
        files={**SOURCES, **ORIGINAL, "a.bin.1": "11112222", "b.bin.1": "11",
               "a.bin.2": "old", "b.bin.2": "much older"},
        expect=start(batch="+12") + file_checks("OK", "OK") + backups_line(1, 2)
        + commit_help(6, True) + batch_echo("+12") + EMPTY + copy_heading("Copy backup 1 to 2...")
        + copies(("a.bin.1", 4, "OK"), ("b.bin.1", 2, "OK")) + EMPTY
        + finish("Succefully copied, exiting."),
        expect_files={"a.bin.2": "1111", "b.bin.2": "11", "a.bin.1": "11112222"},
    ),
    Case(
        name="+-3 onto an equal backup, batch",
        program="Tavrolinde",
        args=["defs.txt", "0", TARGET, "+-3"],
        files={**SOURCES, **ORIGINAL, "a.bin.3": "AAAA", "b.bin.3": "BB"},
        expect=start(batch="+-3") + file_checks("OK", "OK") + backups_line(3)
        + commit_help(6, True) + batch_echo("+-3") + EMPTY
        + copy_heading("Copy source files to backup 3...")
        + copies(("a.bin", 4, "equal"), ("b.bin", 2, "equal")) + EMPTY
        + finish("No changes made, exiting:"),
        expect_files={"a.bin.3": "AAAA", "b.bin.3": "BB"},
    ),
    # An empty source is skipped; its backup is still created, empty.
    Case(
        name="+-3 with an empty source, batch",
        program="Tavrolinde",
        args=["defs.txt", "0", TARGET, "+-3"],
        files={"defs.txt": "0 a.bin\n6 e.bin\n", "a.bin": "AAAA", "e.bin": "", **ORIGINAL},
        expect=start(batch="+-3")
        + check_pass(A_CHECK + (0, "OK"), ('"e.bin"', 0, 6, "skipped")) + backups_line()
        + commit_help(4, False) + batch_echo("+-3") + EMPTY
        + copy_heading("Copy source files to backup 3...")
        + copies(("a.bin", 4, "OK"), ("e.bin", 0, "skipped")) + EMPTY
        + finish("Succefully copied, exiting."),
        expect_files={"a.bin.3": "AAAA", "e.bin.3": ""},
    ),
    # An origin shorter than its source fails before its destination is touched; the copy
    # before it stays done.
    Case(
        name="+12 from a too-short origin",
        program="Tavrolinde",
        args=["defs.txt", "0", TARGET, "+12"],
        files={**SOURCES, **ORIGINAL, "a.bin.1": "1", "b.bin.1": "11",
               "a.bin.2": "keep this", "b.bin.2": "22"},
        expect=start(batch="+12") + file_checks("OK", "OK") + backups_line(1, 2)
        + commit_help(6, True) + batch_echo("+12") + EMPTY + copy_heading("Copy backup 1 to 2...")
        + "{Yellow}   Copy: {White}\"a.bin.1\" (size: 4) - {Default}"
        + fail("copying FAILED!", batch=True),
        expect_files={"a.bin.2": "keep this", "b.bin.2": "22"},
    ),
    Case(
        name="+12 from a too-short origin of the second source",
        program="Tavrolinde",
        args=["defs.txt", "0", TARGET, "+12"],
        files={**SOURCES, **ORIGINAL, "a.bin.1": "1111", "b.bin.1": "1",
               "a.bin.2": "2222", "b.bin.2": "22"},
        expect=start(batch="+12") + file_checks("OK", "OK") + backups_line(1, 2)
        + commit_help(6, True) + batch_echo("+12") + EMPTY + copy_heading("Copy backup 1 to 2...")
        + copies(("a.bin.1", 4, "OK")) + "{Yellow}   Copy: {White}\"b.bin.1\" (size: 2) - {Default}"
        + fail("copying FAILED!", batch=True),
        expect_files={"a.bin.2": "1111", "b.bin.2": "22"},
    ),
    # A destination that another program holds cannot be prepared: nothing is copied.
    Case(
        name="+12 into a destination held by another program",
        program="Tavrolinde",
        args=["defs.txt", "0", TARGET, "+12"],
        files={**SOURCES, **ORIGINAL, "a.bin.1": "1111", "b.bin.1": "11", "b.bin.2": "22"},
        setup=hold_file("b.bin.2"),
        expect=start(batch="+12") + file_checks("OK", "OK") + backups_line(1)
        + commit_help(6, True) + batch_echo("+12") + EMPTY + copy_heading("Copy backup 1 to 2...")
        + fail('failed to handle "b.bin.1"(/.2)', batch=True),
        expect_files={"a.bin.2": "", "b.bin.2": "22"},
    ),
    Case(
        name="+-0 on a process target, batch",
        program="Tavrolinde",
        args=["defs.txt", "{DATA}", "{PID}", "+-0"],
        files={**MEM_FILES, "a.bin.0": "old"},
        setup=start_memholder,
        expect=mem_start(batch="+-0") + mem_checks("OK", "OK") + backups_line()
        + commit_help(6, False) + batch_echo("+-0") + EMPTY
        + copy_heading("Copy source files to backup 0...")
        + copies(("a.bin", 4, "OK"), ("b.bin", 2, "OK")) + EMPTY
        + finish("Succefully copied, exiting."),
        expect_files={"a.bin.0": "AAAA", "b.bin.0": "BB"},
        check=memory_is(hex_of(MEM)),
    ),
]

# --------------------------------------------------------------------------------------------
# Two patches

# Patch 1 holds one.bin and two.bin at 0 and 6; patch 2 holds eno.bin and owt.bin there.
TWO = {"p1.txt": "0 one.bin\n6 two.bin\n", "p2.txt": "0 eno.bin\n6 owt.bin\n",
       "one.bin": "1111", "two.bin": "22", "eno.bin": "EEEE", "owt.bin": "OO"}
FIRST_IN = "1111452289"
SECOND_IN = "EEEE45OO89"
PAIR_1 = '"one.bin"/"eno.bin"'
PAIR_2 = '"two.bin"/"owt.bin"'


def two_start(batch: str = "", offset: str = "0", target: str = TARGET) -> str:
    return start("p1.txt", offset, target, batch, second="p2.txt")


def two_checks(first: str, second: str, base=0, base6=6) -> str:
    return check_pass((PAIR_1, 4, base, first), (PAIR_2, 2, base6, second))


def warning(text: str) -> str:
    return "{LightRed}WARNING: {LightMagenta}" + text + "\n\n{Default}"


OFFER_FIRST = ("{LightGreen}=== Press ENTER to commit {LightCyan}the first"
               "{LightGreen} patch! ===\n\n{Default}")
OFFER_SECOND = ("{LightGreen}=== Press ENTER to commit {Yellow}the second"
                "{LightGreen} patch! ===\n\n{Default}")
CHOOSE = '{Yellow}=== Type "1" or "2" to select only one patch ===\n\n{Default}'


def wrong_input(answer: str) -> str:
    return ('{LightRed}Wrong input: {LightMagenta}"{Yellow}' + answer
            + '{LightMagenta}", try again!\n\n{Default}')


TWO_COMMIT = (("one.bin", 0), ("two.bin", 6))

TWO_PATCH_CASES = [
    # The target holds the second patch: the first is offered and committed whatever is typed.
    Case(
        name="two patches, target holds the second",
        program="Tavrolinde",
        args=["p1.txt*p2.txt", "0", TARGET],
        stdin="2\n\n",
        files={**TWO, TARGET: SECOND_IN},
        expect=two_start() + two_checks("second", "second") + OFFER_FIRST + PROMPT
        + backups_line() + commit(*TWO_COMMIT, batch=False),
        exit_code=1,
        expect_files={TARGET: FIRST_IN, "one.bin.0": "EEEE", "two.bin.0": "OO",
                      "eno.bin.0": None, "owt.bin.0": None},
    ),
    # The target holds the first patch: any batch request commits the second, and its backup
    # goes under the first patch's names.
    Case(
        name="two patches, target holds the first, batch x",
        program="Tavrolinde",
        args=["p1.txt*p2.txt", "0", TARGET, "x"],
        files={**TWO, TARGET: FIRST_IN},
        expect=two_start(batch="x") + two_checks("first", "first") + OFFER_SECOND
        + batch_echo("x") + backups_line() + commit(*TWO_COMMIT, batch=True),
        exit_code=1,
        expect_files={TARGET: SECOND_IN, "one.bin.0": "1111", "two.bin.0": "22",
                      "eno.bin.0": None, "owt.bin.0": None},
    ),
    # Neither patch in the target: ENTER and "*" are refused; "2" in quotes chooses the second.
    # Backups of an earlier run are listed, and backup 0 is replaced.
    Case(
        name="two patches, target holds neither, quoted answer",
        program="Tavrolinde",
        args=["p1.txt*p2.txt", "0", TARGET],
        stdin='\n*\n"2"\n\n',
        files={**TWO, **ORIGINAL, "one.bin.0": "old", "two.bin.0": "ol"},
        expect=two_start() + two_checks("none", "none")
        + warning("Target is different for both patches") + CHOOSE
        + PROMPT + wrong_input("") + PROMPT + wrong_input("") + PROMPT
        + backups_line(0) + commit(*TWO_COMMIT, batch=False),
        exit_code=1,
        expect_files={TARGET: SECOND_IN, "one.bin.0": "0123", "two.bin.0": "67",
                      "eno.bin.0": None},
    ),
    Case(
        name="two patches, mixed target, wrong batch input",
        program="Tavrolinde",
        args=["p1.txt*p2.txt", "0", TARGET, "3"],
        files={**TWO, TARGET: "111145OO89"},
        expect=two_start(batch="3") + two_checks("first", "second")
        + warning("Target is different for both patches") + CHOOSE + batch_echo("3")
        + fail("Wrong batch input, exiting!", batch=True),
        expect_files={TARGET: "111145OO89", "one.bin.0": None},
    ),
    # The input ends before a choice is made: the run ends instead of asking for ever.
    Case(
        name="two patches, mixed target, input ends",
        program="Tavrolinde",
        args=["p1.txt*p2.txt", "0", TARGET],
        stdin="3\n",
        files={**TWO, TARGET: "111145OO89"},
        expect=two_start() + two_checks("first", "second")
        + warning("Target is different for both patches") + CHOOSE + PROMPT + wrong_input("3")
        + PROMPT + fail("No input, exiting!", batch=False),
        expect_files={TARGET: "111145OO89", "one.bin.0": None},
    ),
    # The last line's two sources are equal: the other warning, and "1" is typed.
    Case(
        name="two patches, last sources equal",
        program="Tavrolinde",
        args=["p1.txt*p2.txt", "0", TARGET],
        stdin="1\n\n",
        files={**TWO, "owt.bin": "22", **ORIGINAL},
        expect=two_start() + two_checks("none", "equal")
        + warning("Some sources from two patches are equal") + CHOOSE + PROMPT
        + backups_line() + commit(*TWO_COMMIT, batch=False),
        exit_code=1,
        expect_files={TARGET: FIRST_IN, "one.bin.0": "0123", "two.bin.0": "67"},
    ),
    Case(
        name="two patches, every source empty",
        program="Tavrolinde",
        args=["p1.txt*p2.txt", "0", TARGET, "1"],
        files={"p1.txt": "0 one.bin\n", "p2.txt": "0 eno.bin\n", "one.bin": "", "eno.bin": "",
               **ORIGINAL},
        expect=two_start(batch="1") + check_pass(('"one.bin"/"eno.bin"', 0, 0, "skipped"))
        + fail("ASSERT", batch=True),
    ),
    # On a process: the target holds neither patch; batch "2" commits the second patch.
    Case(
        name="two patches on a process target, batch 2",
        program="Tavrolinde",
        args=["p1.txt*p2.txt", "{DATA}", "{PID}", "2"],
        files={**TWO, "mem.bin": MEM},
        setup=start_memholder,
        expect=two_start(batch="2", offset="{DATA}", target="{PID}")
        + two_checks("none", "none", "{D0}", "{D6}")
        + warning("Target is different for both patches") + CHOOSE + batch_echo("2")
        + backups_line() + commit(("one.bin", "{D0}"), ("two.bin", "{D6}"), batch=True),
        exit_code=1,
        expect_files={"one.bin.0": "0123", "two.bin.0": "67", "eno.bin.0": None},
        check=memory_is(hex_of(SECOND_IN)),
    ),
]

CASES = DELETE_CASES + TEST_CASES + COPY_CASES + TWO_PATCH_CASES
