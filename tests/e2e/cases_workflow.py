"""The end of a Tavrolinde run: the command prompt and the commit, restore and rebuild it leads to.

Runs on a target file and on the memholder helper process. Every commit case states the exact
contents of every backup file afterwards. Where a case needs a state that an earlier run leaves
(a commit), its setup runs Tavrolinde itself first, in batch use.
"""

import os
import shutil
import subprocess

from e2e import Case, CaseFailure

# --------------------------------------------------------------------------------------------
# Transcript pieces

BANNER = "{LightRed}\n\t\t\t\tTavrolinde {Yellow}v1.0{White}, {LightGreen}Zubrovaniel!\n{Default}"
TARGET = "t{/}game.bin"
PROMPT = "{LightGreen}>> {Default}"
EMPTY = "\n{Default}"  # a lone EndLine


def header(label: str, value: str) -> str:
    return "{White}" + label + '\t"{Yellow}' + value + '{White}"\n{Default}'


def start(patch: str = "defs.txt", offset: str = "0", target: str = TARGET, batch: str = "",
          forced: bool = False) -> str:
    text = BANNER
    if batch:
        text += "{White}Batch request:\t{Yellow}" + batch + "\n{Default}"
    if not forced:
        text += header("Patch:  ", patch)
    text += header("Offset: ", offset) + header("Target: ", target)
    if target == TARGET:
        return text + "\n{White}FILE: {LightGreen}{CWD}{/}t{/}game.bin\n{Default}"
    return text + '\n{White}PROCESS: {LightGreen}"{PID}" ({PID})\n{Default}'


def not_writable() -> str:
    return ("\n{LightMagenta}ERROR: {LightRed}write access denied,"
            "{LightCyan} pathing this target is impossible!\n{Default}")


VERDICT_COLOURS = {"OK": "LightGreen", "equal": "Yellow", "skipped": "LightMagenta"}


def checks(verdicts: str, base="0") -> str:
    """The check pass over SOURCES; verdicts: one letter per source (O=OK, E=equal, S=skipped).
    base: the target address of offset 0, as a number or a {D..} substitution prefix."""
    words = {"O": "OK", "E": "equal", "S": "skipped"}
    text = EMPTY
    for (name, offset, content), letter in zip(SOURCE_TABLE, verdicts):
        verdict = words[letter]
        text += ("{LightCyan}   Check: {White}\"" + name + "\" (size: " + str(len(content))
                 + ") to " + address(base, offset) + " - {Default}{" + VERDICT_COLOURS[verdict]
                 + "}" + verdict + "\n{Default}")
    return text + EMPTY


def address(base, offset: int) -> str:
    if base == "mem":
        return "{D" + str(offset) + "}"
    return str(int(base) + offset)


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


def forced_help(change_bytes: int, nothing_differs: bool = False) -> str:
    text = ""
    if nothing_differs:
        text += "{LightMagenta}\t\tNo changes to be made, proceed?\n\n{Default}"
    return (text + "{LightGreen}=== Press ENTER to commit {Yellow}the forced patch{LightGreen}"
            " (bytes: " + str(change_bytes) + ") ===\n\n{Default}"
            + white_lines("There would be no backups in this mode!"))


def batch_echo(request: str) -> str:
    return PROMPT + "{LightGreen}" + request + "\t\t{Yellow}[batch input]\n{Default}"


def wrong_input(answer: str) -> str:
    return ('{LightRed}Wrong input: {LightMagenta}"{Yellow}' + answer
            + '{LightMagenta}", try again!\n\n{Default}')


def finish(message: str, batch_wait: bool = False) -> str:
    text = "\n{Yellow}" + message + "\n\n{Default}"
    return text + ("{LightCyan}[auto exit]\n{Default}" if batch_wait else "")


def fail(message: str, batch: bool) -> str:
    text = "\n\n\n{LightRed}Error: {LightMagenta}" + message + "\n\n{Default}"
    if batch:
        return text + "{LightCyan}[auto exit]\n{Default}"
    return text + "{Yellow}(press ENTER to exit)\n{Default}"


def line(label: str, description: str, verdict: str = "OK") -> str:
    """One line of the loop: light cyan label, white description, then the verdict."""
    colour = {"OK": "LightGreen", "equal": "Yellow", "access denied": "LightRed"}.get(verdict)
    text = "{LightCyan}" + label + "{White}" + description + "{Default}"
    return text + ("{" + colour + "}" + verdict + "\n{Default}" if colour else "")


def write(name: str, at: str, verdict: str = "OK") -> str:
    return line("   Write: ", '"' + name + '" to ' + at + "  - ", verdict)


def backup(name: str, at: str) -> str:
    return line("   Backup: ", '"' + name + '" from ' + at + "  - ")


def load(name: str, at: str, verdict: str) -> str:
    return line("   Load: ", '"' + name + '" to ' + at + "  - ", verdict)


def save(at: str, name: str) -> str:
    return line("   Save: ", at + ' to "' + name + '" - ')


def new_backup(number: int) -> str:
    return EMPTY + EMPTY + "{Yellow}New backup name: {White}" + str(number) + "\n{Default}" + EMPTY


def restoring(number: int) -> str:
    return EMPTY + EMPTY + "{LightGreen}Restoring from backup: " + str(number) + "\n{Default}" + EMPTY


def rebuild_warning(batch: bool) -> str:
    text = (EMPTY + EMPTY + "{LightRed}WARNING: {LightMagenta}this will destroy current patch data "
            "files! Press ENTER to procced...\n{Default}")
    if batch:
        text += EMPTY + "{LightCyan}[auto continue]\n{Default}"
    return text + EMPTY


PATCHING_DONE = "Patching done, press ENTER to exit..."
RESTORING_DONE = "Backup restoring done, press ENTER to exit..."
NOTHING_TO_CHANGE = "Nothing to change, press ENTER to exit..."
REBUILDING_DONE = "Patch rebuilding done, press ENTER to exit..."

# --------------------------------------------------------------------------------------------
# Files

# Four sources over a ten-byte target: a and b differ from the original target, e is empty,
# c already equals the target's bytes at its place.
SOURCE_TABLE = [("a.bin", 0, "AAAA"), ("e.bin", 4, ""), ("b.bin", 6, "BB"), ("c.bin", 8, "89")]
SOURCES = {"defs.txt": "".join(f"{offset} {name}\n" for name, offset, _ in SOURCE_TABLE),
           **{name: content for name, _, content in SOURCE_TABLE}}
GAME = "0123456789"
PATCHED = "AAAA45BB89"
ORIGINAL = {TARGET: GAME}
CHANGE_BYTES = 6  # a and b

# What a commit into the original target leaves in backup N.
def backups_of_original(number: int) -> dict:
    return {f"a.bin.{number}": "0123", f"e.bin.{number}": "", f"b.bin.{number}": "67",
            f"c.bin.{number}": "89"}


def backups_of_patched(number: int) -> dict:
    return {f"a.bin.{number}": "AAAA", f"e.bin.{number}": "", f"b.bin.{number}": "BB",
            f"c.bin.{number}": "89"}


def no_backups(number: int) -> dict:
    return {f"{name}.{number}": None for name, _, _ in SOURCE_TABLE}


# --------------------------------------------------------------------------------------------
# Hooks


def run_tavrolinde(ctx, args: list, exit_code: int) -> None:
    """Runs Tavrolinde to completion in batch use, as an earlier run of the user."""
    run = ctx.start("Tavrolinde", args)
    try:
        run.process.communicate(timeout=run.timeout)
    except subprocess.TimeoutExpired:
        run.stop()
        raise CaseFailure(f"earlier run {args} timed out")
    if run.process.returncode != exit_code:
        raise CaseFailure(f"earlier run {args} ended with {run.process.returncode}")


class _Undo:
    """Put among the context's helpers, so that the runner undoes a change at the end of a case
    before it removes the working directory, whatever happened in between."""

    def __init__(self, action):
        self.action = action

    def stop(self) -> None:
        self.action()


def make_read_only(ctx, relative: str) -> None:
    """A file that cannot be opened for writing. Root ignores permissions, so as root the file
    is made immutable (chattr +i); otherwise its write permissions go."""
    path = ctx.path(relative)
    if os.geteuid() == 0:
        chattr = shutil.which("chattr")
        if not chattr or subprocess.run([chattr, "+i", path]).returncode != 0:
            raise CaseFailure("cannot make a file immutable (chattr +i) here")
        ctx.helpers.append(_Undo(lambda: subprocess.run([chattr, "-i", path])))
    else:
        os.chmod(path, 0o444)


def read_only(relative: str):
    return lambda ctx: make_read_only(ctx, relative)


def make_directory(relative: str):
    return lambda ctx: os.mkdir(ctx.path(relative))


def hold_file(relative: str):
    """A setup in which another program holds a file exclusively."""

    def setup(ctx) -> None:
        line_ = ctx.start("fileholder", [relative, "exclusive", "readwrite"]).read_line()
        if not line_.endswith(" held"):
            raise CaseFailure(f"fileholder said {line_!r}")

    return setup


def start_memholder(ctx) -> None:
    """memholder's data block starts with the bytes of mem.bin; {D<offset>} are its addresses."""
    if ctx.flavour == "wine":
        # The first entry of a Windows process list is never examined. In a wineserver that has
        # just started, memholder could be that entry; a process started before it keeps it off.
        ctx.start("memholder").read_line()
    holder = ctx.start("memholder", ["mem.bin"])
    fields = dict(item.split("=") for item in holder.read_line().split())
    ctx.subs["PID"] = fields["pid"]
    ctx.subs["DATA"] = fields["data"]
    for _, offset, _ in SOURCE_TABLE:
        ctx.subs[f"D{offset}"] = str(int(fields["data"]) + offset)
    ctx.memholder = holder


def memholder_then(*batch_requests):
    """Starts memholder, then runs Tavrolinde on it in batch use (a commit: "*" or "-N")."""

    def setup(ctx) -> None:
        start_memholder(ctx)
        for request in batch_requests:
            run_tavrolinde(ctx, ["defs.txt", "{DATA}", "{PID}", request],
                           1 if request == "*" or request.startswith("-") else 0)

    return setup


def memory_is(expected: str):
    """A check that the memholder block starts with these bytes."""

    def check(ctx, result) -> None:
        ctx.memholder.write(f"dump 0 {len(expected)}\n")
        actual = ctx.memholder.read_line()
        wanted = expected.encode("latin-1").hex()
        assert actual == wanted, f"memory holds {actual}, expected {wanted}"

    return check


def mem_start(batch: str = "") -> str:
    return start(offset="{DATA}", target="{PID}", batch=batch)


MEM_FILES = {"mem.bin": GAME, **SOURCES}

# --------------------------------------------------------------------------------------------
# Commit

COMMIT_CASES = [
    Case(
        name="commit with backup 0, interactive",
        program="Tavrolinde",
        args=["defs.txt", "0", TARGET],
        stdin="\n\n",
        files={**SOURCES, **ORIGINAL},
        expect=start() + checks("OSOE") + backups_line() + commit_help(CHANGE_BYTES, False)
        + PROMPT + new_backup(0) + write("a.bin", "0") + write("b.bin", "6")
        + backup("c.bin.0", "8") + finish(PATCHING_DONE),
        exit_code=1,
        expect_files={TARGET: PATCHED, **backups_of_original(0), **SOURCES},
    ),
    # "-3" beside an existing backup 0 and a stale, longer backup 3: backup 3 is replaced exactly,
    # backup 0 is not touched.
    Case(
        name="commit with -3 over a stale backup 3, batch",
        program="Tavrolinde",
        args=["defs.txt", "0", TARGET, "-3"],
        files={**SOURCES, **ORIGINAL, **backups_of_patched(0),
               "a.bin.3": "an old and longer backup", "c.bin.3": "x"},
        expect=start(batch="-3") + checks("OSOE") + backups_line(0)
        + commit_help(CHANGE_BYTES, True) + batch_echo("-3") + new_backup(3)
        + write("a.bin", "0") + write("b.bin", "6") + backup("c.bin.3", "8")
        + finish(PATCHING_DONE, batch_wait=True),
        exit_code=1,
        expect_files={TARGET: PATCHED, **backups_of_original(3), **backups_of_patched(0)},
    ),
    # Nothing differs: "-3" still saves every place into backup 3 and ends as a commit.
    Case(
        name="commit with -3 when nothing differs, interactive",
        program="Tavrolinde",
        args=["defs.txt", "5", TARGET],
        stdin="-3\n\n",
        files={**SOURCES, TARGET: "01234AAAA45BB89"},
        expect=start(offset="5") + checks("ESEE", base="5") + backups_line()
        + no_changes_help(False) + PROMPT + new_backup(3) + backup("a.bin.3", "5")
        + backup("b.bin.3", "11") + backup("c.bin.3", "13") + finish(PATCHING_DONE),
        exit_code=1,
        expect_files={TARGET: "01234AAAA45BB89", **backups_of_patched(3), **no_backups(0)},
    ),
    Case(
        name="nothing to do, interactive ENTER",
        program="Tavrolinde",
        args=["defs.txt", "0", TARGET],
        stdin="\n",
        files={**SOURCES, TARGET: PATCHED},
        expect=start() + checks("ESEE") + backups_line() + no_changes_help(False) + PROMPT
        + EMPTY + finish("[nothing to do, exiting]"),
        expect_files={TARGET: PATCHED, **no_backups(0)},
    ),
    Case(
        name="nothing to do, batch",
        program="Tavrolinde",
        args=["defs.txt", "0", TARGET, "*"],
        files={**SOURCES, TARGET: PATCHED, **backups_of_original(0)},
        expect=start(batch="*") + checks("ESEE") + backups_line(0) + no_changes_help(True)
        + batch_echo("*") + EMPTY + finish("[nothing to do, exiting]"),
        expect_files={TARGET: PATCHED, **backups_of_original(0)},
    ),
    # Rejected answers first; then a quoted ENTER commits.
    Case(
        name="commit after wrong answers, interactive",
        program="Tavrolinde",
        args=["defs.txt", "0", TARGET],
        stdin='"**"\n0\n+1\n"\n\n',
        files={**SOURCES, **ORIGINAL},
        expect=start() + checks("OSOE") + backups_line() + commit_help(CHANGE_BYTES, False)
        + PROMPT + wrong_input("**") + PROMPT
        + "{LightMagenta}Backup not found: 0, try again!\n\n{Default}" + PROMPT
        + "{LightMagenta}Backup not found: 1, try again!\n\n{Default}" + PROMPT + new_backup(0)
        + write("a.bin", "0") + write("b.bin", "6") + backup("c.bin.0", "8")
        + finish(PATCHING_DONE),
        exit_code=1,
        expect_files={TARGET: PATCHED, **backups_of_original(0)},
    ),
    Case(
        name="wrong batch input",
        program="Tavrolinde",
        args=["defs.txt", "0", TARGET, "-x"],
        files={**SOURCES, **ORIGINAL},
        expect=start(batch="-x") + checks("OSOE") + backups_line()
        + commit_help(CHANGE_BYTES, False) + batch_echo("-x")
        + fail("Wrong batch input, exiting!", batch=True),
        expect_files={TARGET: GAME, **no_backups(0)},
    ),
    # Forced mode: no backups line, no backup touched, the equal source c is written again.
    Case(
        name="forced commit, interactive",
        program="Tavrolinde",
        args=["*defs.txt*", "0", TARGET],
        stdin="--\n\n",
        files={**SOURCES, **ORIGINAL, "a.bin.0": "keep"},
        expect=start(forced=True) + checks("OSOE") + forced_help(8) + PROMPT + EMPTY + EMPTY
        + write("a.bin", "0") + write("b.bin", "6") + write("c.bin", "8")
        + finish(PATCHING_DONE),
        exit_code=1,
        expect_files={TARGET: PATCHED, "a.bin.0": "keep", "e.bin.0": None, "b.bin.0": None,
                      "c.bin.0": None},
    ),
    Case(
        name="forced commit when nothing differs, batch",
        program="Tavrolinde",
        args=["*defs.txt*", "0", TARGET, "0"],
        files={**SOURCES, TARGET: PATCHED},
        expect=start(batch="0", forced=True) + checks("ESEE") + forced_help(8, True)
        + batch_echo("0") + EMPTY + EMPTY + write("a.bin", "0") + write("b.bin", "6")
        + write("c.bin", "8") + finish(PATCHING_DONE, batch_wait=True),
        exit_code=1,
        expect_files={TARGET: PATCHED, **no_backups(0)},
    ),
    # The write probe fails, the run goes on; the commit saves a's backup, then the write fails.
    Case(
        name="commit into a read-only target",
        program="Tavrolinde",
        args=["defs.txt", "0", TARGET, "*"],
        files={**SOURCES, **ORIGINAL, "c.bin.0": "former"},
        setup=read_only(TARGET),
        expect=start(batch="*") + not_writable() + checks("OSOE") + backups_line()
        + commit_help(CHANGE_BYTES, False) + batch_echo("*") + new_backup(0)
        + write("a.bin", "0", "access denied") + fail("patching FAILED!", batch=True),
        expect_files={TARGET: GAME, "a.bin.0": "0123", "e.bin.0": "", "b.bin.0": "",
                      "c.bin.0": ""},
    ),
]

# A failure while the backups are opened leaves every backup file as it was, and removes the
# ones that the failed attempt created.
OPEN_PHASE_FORMER = {"a.bin.0": "former a", "c.bin.0": "former c"}


def open_phase_case(name: str, blocker_setup, files: dict, expect_blocked: dict) -> Case:
    return Case(
        name="open phase fails: " + name,
        program="Tavrolinde",
        args=["defs.txt", "0", TARGET, "*"],
        files={**SOURCES, **ORIGINAL, **OPEN_PHASE_FORMER, **files},
        setup=blocker_setup,
        expect=start(batch="*") + checks("OSOE") + backups_line()
        + commit_help(CHANGE_BYTES, False) + batch_echo("*") + new_backup(0)
        + fail('can`t open backup file for writing: "b.bin.0"', batch=True),
        expect_files={TARGET: GAME, **OPEN_PHASE_FORMER, "e.bin.0": None, **expect_blocked},
    )


OPEN_PHASE_CASES = [
    open_phase_case("a directory in the way", make_directory("b.bin.0"), {}, {}),
    open_phase_case("a read-only backup", read_only("b.bin.0"), {"b.bin.0": "former b"},
                    {"b.bin.0": "former b"}),
    open_phase_case("a backup held by another program", hold_file("b.bin.0"),
                    {"b.bin.0": "former b"}, {"b.bin.0": "former b"}),
]

# --------------------------------------------------------------------------------------------
# Restore

RESTORE_CASES = [
    # a differs from its backup, b and c are equal, e's backup is empty and passed over.
    Case(
        name="restore with equal and changed sources, batch",
        program="Tavrolinde",
        args=["defs.txt", "0", TARGET, "0"],
        files={**SOURCES, TARGET: "AAAA456789", **backups_of_original(0)},
        expect=start(batch="0") + checks("ESOE") + backups_line(0) + commit_help(2, True)
        + batch_echo("0") + restoring(0) + load("a.bin.0", "0", "OK")
        + load("b.bin.0", "6", "equal") + load("c.bin.0", "8", "equal")
        + finish(RESTORING_DONE, batch_wait=True),
        expect_files={TARGET: GAME, **backups_of_original(0), **SOURCES},
    ),
    Case(
        name="restore with nothing to change, interactive",
        program="Tavrolinde",
        args=["defs.txt", "0", TARGET],
        stdin='"2"\n\n',
        files={**SOURCES, **ORIGINAL, **backups_of_original(2), **backups_of_patched(0)},
        expect=start() + checks("OSOE") + backups_line(0, 2) + commit_help(CHANGE_BYTES, True)
        + PROMPT + restoring(2) + load("a.bin.2", "0", "equal") + load("b.bin.2", "6", "equal")
        + load("c.bin.2", "8", "equal") + finish(NOTHING_TO_CHANGE),
        expect_files={TARGET: GAME, **backups_of_original(2)},
    ),
    # A commit, then its undo in a second run: the round trip gives the original target back.
    Case(
        name="restore undoes a commit",
        program="Tavrolinde",
        args=["defs.txt", "0", TARGET, "0"],
        files={**SOURCES, **ORIGINAL},
        setup=lambda ctx: run_tavrolinde(ctx, ["defs.txt", "0", TARGET, "*"], 1),
        expect=start(batch="0") + checks("ESEE") + backups_line(0) + no_changes_help(True)
        + batch_echo("0") + restoring(0) + load("a.bin.0", "0", "OK")
        + load("b.bin.0", "6", "OK") + load("c.bin.0", "8", "equal")
        + finish(RESTORING_DONE, batch_wait=True),
        expect_files={TARGET: GAME, **backups_of_original(0)},
    ),
    Case(
        name="restore from a short backup",
        program="Tavrolinde",
        args=["defs.txt", "0", TARGET, "1"],
        files={**SOURCES, TARGET: PATCHED, **backups_of_original(1), "a.bin.1": "01"},
        expect=start(batch="1") + checks("ESEE") + backups_line(1) + no_changes_help(True)
        + batch_echo("1") + restoring(1) + line("   Load: ", '"a.bin.1" to 0  - ', "")
        + fail("backup restoring FAILED!", batch=True),
        expect_files={TARGET: PATCHED},
    ),
]

# --------------------------------------------------------------------------------------------
# Rebuild

REBUILT = {"a.bin": "0123", "e.bin": "", "b.bin": "67", "c.bin": "89"}

REBUILD_CASES = [
    Case(
        name="rebuild, interactive",
        program="Tavrolinde",
        args=["defs.txt", "0", TARGET],
        stdin="-0\nno!\n\n",
        files={**SOURCES, **ORIGINAL, **backups_of_patched(0)},
        expect=start() + checks("OSOE") + backups_line(0) + commit_help(CHANGE_BYTES, True)
        + PROMPT + rebuild_warning(batch=False) + save("0", "a.bin") + save("6", "b.bin")
        + save("8", "c.bin") + finish(REBUILDING_DONE),
        expect_files={TARGET: GAME, **REBUILT, **backups_of_patched(0)},
    ),
    Case(
        name="rebuild, batch",
        program="Tavrolinde",
        args=["defs.txt", "0", TARGET, "-0"],
        files={**SOURCES, **ORIGINAL},
        expect=start(batch="-0") + checks("OSOE") + backups_line()
        + commit_help(CHANGE_BYTES, False) + batch_echo("-0") + rebuild_warning(batch=True)
        + save("0", "a.bin") + save("6", "b.bin") + save("8", "c.bin")
        + finish(REBUILDING_DONE, batch_wait=True),
        expect_files={TARGET: GAME, **REBUILT, **no_backups(0)},
    ),
]

# --------------------------------------------------------------------------------------------
# Process target

MEM_PATCHED = PATCHED

PROCESS_CASES = [
    Case(
        name="process: commit with backup 0, batch",
        program="Tavrolinde",
        args=["defs.txt", "{DATA}", "{PID}", "*"],
        files=MEM_FILES,
        setup=memholder_then(),
        expect=mem_start(batch="*") + checks("OSOE", base="mem") + backups_line()
        + commit_help(CHANGE_BYTES, False) + batch_echo("*") + new_backup(0)
        + write("a.bin", "{D0}") + write("b.bin", "{D6}") + backup("c.bin.0", "{D8}")
        + finish(PATCHING_DONE, batch_wait=True),
        exit_code=1,
        expect_files=backups_of_original(0),
        check=memory_is(MEM_PATCHED),
    ),
    Case(
        name="process: commit with -3, interactive",
        program="Tavrolinde",
        args=["defs.txt", "{DATA}", "{PID}"],
        stdin="-3\n\n",
        files=MEM_FILES,
        setup=memholder_then("*"),
        expect=mem_start() + checks("ESEE", base="mem") + backups_line(0)
        + no_changes_help(True) + PROMPT + new_backup(3) + backup("a.bin.3", "{D0}")
        + backup("b.bin.3", "{D6}") + backup("c.bin.3", "{D8}") + finish(PATCHING_DONE),
        exit_code=1,
        expect_files={**backups_of_original(0), **backups_of_patched(3)},
        check=memory_is(MEM_PATCHED),
    ),
    Case(
        name="process: restore undoes a commit, interactive",
        program="Tavrolinde",
        args=["defs.txt", "{DATA}", "{PID}"],
        stdin="0\n\n",
        files=MEM_FILES,
        setup=memholder_then("*"),
        expect=mem_start() + checks("ESEE", base="mem") + backups_line(0)
        + no_changes_help(True) + PROMPT + restoring(0) + load("a.bin.0", "{D0}", "OK")
        + load("b.bin.0", "{D6}", "OK") + load("c.bin.0", "{D8}", "equal")
        + finish(RESTORING_DONE),
        expect_files=backups_of_original(0),
        check=memory_is(GAME),
    ),
    Case(
        name="process: nothing to change, batch",
        program="Tavrolinde",
        args=["defs.txt", "{DATA}", "{PID}", "0"],
        files={**MEM_FILES, **backups_of_original(0)},
        setup=memholder_then(),
        expect=mem_start(batch="0") + checks("OSOE", base="mem") + backups_line(0)
        + commit_help(CHANGE_BYTES, True) + batch_echo("0") + restoring(0)
        + load("a.bin.0", "{D0}", "equal") + load("b.bin.0", "{D6}", "equal")
        + load("c.bin.0", "{D8}", "equal") + finish(NOTHING_TO_CHANGE, batch_wait=True),
        check=memory_is(GAME),
    ),
    Case(
        name="process: rebuild, batch",
        program="Tavrolinde",
        args=["defs.txt", "{DATA}", "{PID}", "-0"],
        files=MEM_FILES,
        setup=memholder_then(),
        expect=mem_start(batch="-0") + checks("OSOE", base="mem") + backups_line()
        + commit_help(CHANGE_BYTES, False) + batch_echo("-0") + rebuild_warning(batch=True)
        + save("{D0}", "a.bin") + save("{D6}", "b.bin") + save("{D8}", "c.bin")
        + finish(REBUILDING_DONE, batch_wait=True),
        expect_files={**REBUILT, **no_backups(0)},
        check=memory_is(GAME),
    ),
]

CASES = (COMMIT_CASES + OPEN_PHASE_CASES + RESTORE_CASES + REBUILD_CASES + PROCESS_CASES)
