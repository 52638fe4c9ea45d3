"""The end of a Tavrolinde run: the command prompt and the commit, restore and rebuild it leads to.

Runs on a target file and on the memholder helper process. Every commit case states the exact
contents of every backup file afterwards. Where a case needs a state that an earlier run leaves
(a commit), its setup runs Tavrolinde itself first, in batch use.
"""

import ctypes
import dataclasses
import os

from e2e import Case, CaseFailure, CaseSkipped, expand_transcript
from patcher_transcript import (EMPTY, NOTHING_TO_CHANGE, NOTHING_TO_DO, PATCHING_DONE, PROMPT,
                                REBUILDING_DONE, RESTORING_DONE, TARGET, WRITE_DENIED,
                                WRITING_DENIED, WRONG_BATCH_INPUT, auto_continue, backup,
                                batch_echo, check, check_pass, earlier_runs, fail, finish, hold,
                                load, make_immutable, MEM_OFFSETS, memholder_run, memory_is,
                                new_backup, no_changes, offer_commit, restoring, run_case, save,
                                start_memholder, warning, white_lines, write, wrong_input)

# --------------------------------------------------------------------------------------------
# Transcript pieces


def checks(verdicts: str, base="0") -> str:
    """The check pass over SOURCES; verdicts: one letter per source (O=OK, E=equal, S=skipped).
    base: the target address of offset 0, as a number, or "mem" for memholder's {D<offset>}."""
    words = {"O": "OK", "E": "equal", "S": "skipped"}
    return check_pass(*(check(name, len(content), address(base, offset), words[letter])
                        for (name, offset, content), letter in zip(SOURCE_TABLE, verdicts)))


def address(base, offset: int) -> str:
    if base == "mem":
        return "{D" + str(offset) + "}"
    return str(int(base) + offset)


def forced_help(change_bytes: int, nothing_differs: bool = False) -> str:
    text = ""
    if nothing_differs:
        text += "{LightMagenta}\t\tNo changes to be made, proceed?\n\n{Default}"
    return (text + "{LightGreen}=== Press ENTER to commit {Yellow}the forced patch{LightGreen}"
            " (bytes: " + str(change_bytes) + ") ===\n\n{Default}"
            + white_lines("There would be no backups in this mode!"))


def rebuild_warning(batch: bool) -> str:
    text = EMPTY + EMPTY + warning(
        "this will destroy current patch data files! Press ENTER to procced...")
    if batch:
        text += EMPTY + auto_continue("LightCyan")
    return text + EMPTY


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


def make_read_only(ctx, relative: str) -> None:
    """A file that cannot be opened for writing. Root ignores permissions, so as root the file
    is made immutable; otherwise its write permissions go."""
    path = ctx.path(relative)
    if os.geteuid() == 0:
        make_immutable(ctx, path)
    else:
        os.chmod(path, 0o444)


def read_only(relative: str):
    return lambda ctx: make_read_only(ctx, relative)


def make_directory(relative: str):
    return lambda ctx: os.mkdir(ctx.path(relative))


MEM_FILES = {"mem.bin": GAME, **SOURCES}

# --------------------------------------------------------------------------------------------
# Commit

COMMIT_CASES = [
    run_case(
        "commit with backup 0, interactive",
        checks("OSOE") + offer_commit(CHANGE_BYTES) + PROMPT + new_backup(0)
        + write("a.bin", "0") + write("b.bin", "6") + backup("c.bin.0", "8")
        + finish(PATCHING_DONE),
        stdin="\n\n",
        files={**SOURCES, **ORIGINAL},
        exit_code=1,
        expect_files={TARGET: PATCHED, **backups_of_original(0), **SOURCES},
    ),
    # "-3" beside an existing backup 0 and a stale, longer backup 3: backup 3 is replaced exactly,
    # backup 0 is not touched.
    run_case(
        "commit with -3 over a stale backup 3, batch",
        checks("OSOE") + offer_commit(CHANGE_BYTES, 0) + batch_echo("-3") + new_backup(3)
        + write("a.bin", "0") + write("b.bin", "6") + backup("c.bin.3", "8")
        + finish(PATCHING_DONE, batch=True),
        batch="-3",
        files={**SOURCES, **ORIGINAL, **backups_of_patched(0),
               "a.bin.3": "an old and longer backup", "c.bin.3": "x"},
        exit_code=1,
        expect_files={TARGET: PATCHED, **backups_of_original(3), **backups_of_patched(0)},
    ),
    # Nothing differs: "-3" still saves every place into backup 3 and ends as a commit.
    run_case(
        "commit with -3 when nothing differs, interactive",
        checks("ESEE", base="5") + no_changes() + PROMPT + new_backup(3)
        + backup("a.bin.3", "5") + backup("b.bin.3", "11") + backup("c.bin.3", "13")
        + finish(PATCHING_DONE),
        offset="5",
        stdin="-3\n\n",
        files={**SOURCES, TARGET: "01234AAAA45BB89"},
        exit_code=1,
        expect_files={TARGET: "01234AAAA45BB89", **backups_of_patched(3), **no_backups(0)},
    ),
    run_case(
        "nothing to do, interactive ENTER",
        checks("ESEE") + no_changes() + PROMPT + EMPTY + finish(NOTHING_TO_DO),
        stdin="\n",
        files={**SOURCES, TARGET: PATCHED},
        expect_files={TARGET: PATCHED, **no_backups(0)},
    ),
    run_case(
        "nothing to do, batch",
        checks("ESEE") + no_changes(0) + batch_echo("*") + EMPTY + finish(NOTHING_TO_DO),
        batch="*",
        files={**SOURCES, TARGET: PATCHED, **backups_of_original(0)},
        expect_files={TARGET: PATCHED, **backups_of_original(0)},
    ),
    # Rejected answers first; then a quoted ENTER commits.
    run_case(
        "commit after wrong answers, interactive",
        checks("OSOE") + offer_commit(CHANGE_BYTES) + PROMPT + wrong_input("**") + PROMPT
        + "{LightMagenta}Backup not found: 0, try again!\n\n{Default}" + PROMPT
        + "{LightMagenta}Backup not found: 1, try again!\n\n{Default}" + PROMPT + new_backup(0)
        + write("a.bin", "0") + write("b.bin", "6") + backup("c.bin.0", "8")
        + finish(PATCHING_DONE),
        stdin='"**"\n0\n+1\n"\n\n',
        files={**SOURCES, **ORIGINAL},
        exit_code=1,
        expect_files={TARGET: PATCHED, **backups_of_original(0)},
    ),
    run_case(
        "wrong batch input",
        checks("OSOE") + offer_commit(CHANGE_BYTES) + batch_echo("-x")
        + fail(WRONG_BATCH_INPUT, batch=True),
        batch="-x",
        files={**SOURCES, **ORIGINAL},
        expect_files={TARGET: GAME, **no_backups(0)},
    ),
    # Forced mode: no backups line, no backup touched, the equal source c is written again.
    run_case(
        "forced commit, interactive",
        checks("OSOE") + forced_help(8) + PROMPT + EMPTY + EMPTY + write("a.bin", "0")
        + write("b.bin", "6") + write("c.bin", "8") + finish(PATCHING_DONE),
        forced=True,
        stdin="--\n\n",
        files={**SOURCES, **ORIGINAL, "a.bin.0": "keep"},
        exit_code=1,
        expect_files={TARGET: PATCHED, "a.bin.0": "keep", "e.bin.0": None, "b.bin.0": None,
                      "c.bin.0": None},
    ),
    run_case(
        "forced commit when nothing differs, batch",
        checks("ESEE") + forced_help(8, True) + batch_echo("0") + EMPTY + EMPTY
        + write("a.bin", "0") + write("b.bin", "6") + write("c.bin", "8")
        + finish(PATCHING_DONE, batch=True),
        forced=True,
        batch="0",
        files={**SOURCES, TARGET: PATCHED},
        exit_code=1,
        expect_files={TARGET: PATCHED, **no_backups(0)},
    ),
    # The write probe fails, the run goes on; the commit then fails before any backup is touched.
    run_case(
        "commit into a read-only target",
        WRITE_DENIED + checks("OSOE") + offer_commit(CHANGE_BYTES) + batch_echo("*")
        + new_backup(0) + fail("patching FAILED!", batch=True),
        batch="*",
        files={**SOURCES, **ORIGINAL, "c.bin.0": "former"},
        setup=read_only(TARGET),
        expect_files={TARGET: GAME, "a.bin.0": None, "e.bin.0": None, "b.bin.0": None,
                      "c.bin.0": "former", "a.bin.0.tmp": None},
    ),
]

# A failure while the backups are opened leaves every backup file as it was, and removes the
# ones that the failed attempt created.
OPEN_PHASE_FORMER = {"a.bin.0": "former a", "c.bin.0": "former c"}


def open_phase_case(name: str, blocker_setup, files: dict, expect_blocked: dict) -> Case:
    return run_case(
        "open phase fails: " + name,
        checks("OSOE") + offer_commit(CHANGE_BYTES) + batch_echo("*") + new_backup(0)
        + fail('can`t open backup file for writing: "b.bin.0"', batch=True),
        batch="*",
        files={**SOURCES, **ORIGINAL, **OPEN_PHASE_FORMER, **files},
        setup=blocker_setup,
        expect_files={TARGET: GAME, **OPEN_PHASE_FORMER, "e.bin.0": None, **expect_blocked},
    )


OPEN_PHASE_CASES = [
    open_phase_case("a directory in the way", make_directory("b.bin.0"), {}, {}),
    open_phase_case("a read-only backup", read_only("b.bin.0"), {"b.bin.0": "former b"},
                    {"b.bin.0": "former b"}),
    open_phase_case("a backup held by another program", hold("b.bin.0"),
                    {"b.bin.0": "former b"}, {"b.bin.0": "former b"}),
]

# --------------------------------------------------------------------------------------------
# Restore

RESTORE_CASES = [
    # a differs from its backup, b and c are equal, e's backup is empty and passed over.
    run_case(
        "restore with equal and changed sources, batch",
        checks("ESOE") + offer_commit(2, 0) + batch_echo("0") + restoring(0)
        + load("a.bin.0", "0", "OK") + load("b.bin.0", "6", "equal")
        + load("c.bin.0", "8", "equal") + finish(RESTORING_DONE, batch=True),
        batch="0",
        files={**SOURCES, TARGET: "AAAA456789", **backups_of_original(0)},
        expect_files={TARGET: GAME, **backups_of_original(0), **SOURCES},
    ),
    run_case(
        "restore with nothing to change, interactive",
        checks("OSOE") + offer_commit(CHANGE_BYTES, 0, 2) + PROMPT + restoring(2)
        + load("a.bin.2", "0", "equal") + load("b.bin.2", "6", "equal")
        + load("c.bin.2", "8", "equal") + finish(NOTHING_TO_CHANGE),
        stdin='"2"\n\n',
        files={**SOURCES, **ORIGINAL, **backups_of_original(2), **backups_of_patched(0)},
        expect_files={TARGET: GAME, **backups_of_original(2)},
    ),
    # A commit, then its undo in a second run: the round trip gives the original target back.
    run_case(
        "restore undoes a commit",
        checks("ESEE") + no_changes(0) + batch_echo("0") + restoring(0)
        + load("a.bin.0", "0", "OK") + load("b.bin.0", "6", "OK")
        + load("c.bin.0", "8", "equal") + finish(RESTORING_DONE, batch=True),
        batch="0",
        files={**SOURCES, **ORIGINAL},
        setup=earlier_runs("*"),
        expect_files={TARGET: GAME, **backups_of_original(0)},
    ),
    # A backup shorter than its source is found before anything is written.
    run_case(
        "restore from a short backup",
        checks("ESEE") + no_changes(1) + batch_echo("1") + restoring(1)
        + fail("backup restoring FAILED!", batch=True),
        batch="1",
        files={**SOURCES, TARGET: PATCHED, **backups_of_original(1), "a.bin.1": "01"},
        expect_files={TARGET: PATCHED},
    ),
]

# --------------------------------------------------------------------------------------------
# Rebuild

REBUILT = {"a.bin": "0123", "e.bin": "", "b.bin": "67", "c.bin": "89"}

REBUILD_CASES = [
    run_case(
        "rebuild, interactive",
        checks("OSOE") + offer_commit(CHANGE_BYTES, 0) + PROMPT + rebuild_warning(batch=False)
        + save("0", "a.bin") + save("6", "b.bin") + save("8", "c.bin")
        + finish(REBUILDING_DONE),
        stdin="-0\nno!\n\n",
        files={**SOURCES, **ORIGINAL, **backups_of_patched(0)},
        expect_files={TARGET: GAME, **REBUILT, **backups_of_patched(0)},
    ),
    run_case(
        "rebuild, batch",
        checks("OSOE") + offer_commit(CHANGE_BYTES) + batch_echo("-0")
        + rebuild_warning(batch=True) + save("0", "a.bin") + save("6", "b.bin")
        + save("8", "c.bin") + finish(REBUILDING_DONE, batch=True),
        batch="-0",
        files={**SOURCES, **ORIGINAL},
        expect_files={TARGET: GAME, **REBUILT, **no_backups(0)},
    ),
]

# --------------------------------------------------------------------------------------------
# Process target

PROCESS_CASES = [
    memholder_run(
        "process: commit with backup 0, batch",
        checks("OSOE", base="mem") + offer_commit(CHANGE_BYTES) + batch_echo("*") + new_backup(0)
        + write("a.bin", "{D0}") + write("b.bin", "{D6}") + backup("c.bin.0", "{D8}")
        + finish(PATCHING_DONE, batch=True),
        memory=PATCHED,
        files=MEM_FILES,
        batch="*",
        exit_code=1,
        expect_files=backups_of_original(0),
    ),
    memholder_run(
        "process: commit with -3, interactive",
        checks("ESEE", base="mem") + no_changes(0) + PROMPT + new_backup(3)
        + backup("a.bin.3", "{D0}") + backup("b.bin.3", "{D6}") + backup("c.bin.3", "{D8}")
        + finish(PATCHING_DONE),
        memory=PATCHED,
        files=MEM_FILES,
        earlier=("*",),
        stdin="-3\n\n",
        exit_code=1,
        expect_files={**backups_of_original(0), **backups_of_patched(3)},
    ),
    memholder_run(
        "process: restore undoes a commit, interactive",
        checks("ESEE", base="mem") + no_changes(0) + PROMPT + restoring(0)
        + load("a.bin.0", "{D0}", "OK") + load("b.bin.0", "{D6}", "OK")
        + load("c.bin.0", "{D8}", "equal") + finish(RESTORING_DONE),
        memory=GAME,
        files=MEM_FILES,
        earlier=("*",),
        stdin="0\n\n",
        expect_files=backups_of_original(0),
    ),
    memholder_run(
        "process: nothing to change, batch",
        checks("OSOE", base="mem") + offer_commit(CHANGE_BYTES, 0) + batch_echo("0")
        + restoring(0) + load("a.bin.0", "{D0}", "equal") + load("b.bin.0", "{D6}", "equal")
        + load("c.bin.0", "{D8}", "equal") + finish(NOTHING_TO_CHANGE, batch=True),
        memory=GAME,
        batch="0",
        files={**MEM_FILES, **backups_of_original(0)},
    ),
    memholder_run(
        "process: rebuild, batch",
        checks("OSOE", base="mem") + offer_commit(CHANGE_BYTES) + batch_echo("-0")
        + rebuild_warning(batch=True) + save("{D0}", "a.bin") + save("{D6}", "b.bin")
        + save("{D8}", "c.bin") + finish(REBUILDING_DONE, batch=True),
        memory=GAME,
        files=MEM_FILES,
        batch="-0",
        expect_files={**REBUILT, **no_backups(0)},
    ),
]

# --------------------------------------------------------------------------------------------
# A read-only process target: the check pass warns, the commit fails before any backup file is
# touched, the memory stays as it was. Root writes any process through /proc/PID/mem, so on
# Linux the run is put under Landlock (the landlocked helper), which lets it write files only
# in its working directory; under Wine the target's DACL denies writing its memory (the
# denyvmwrite helper).

READ_ONLY_PROCESS_FILES = {**MEM_FILES, "c.bin.0": "former"}
READ_ONLY_PROCESS_BACKUPS = {"a.bin.0": None, "e.bin.0": None, "b.bin.0": None,
                             "c.bin.0": "former", "a.bin.0.tmp": None}


def read_only_process_case() -> Case:
    return run_case(
        "commit into a read-only process target",
        WRITING_DENIED + checks("OSOE", base="mem") + offer_commit(CHANGE_BYTES)
        + batch_echo("*") + new_backup(0) + fail("patching FAILED!", batch=True),
        batch="*",
        offset="{DATA}",
        target="{PID}",
        files=READ_ONLY_PROCESS_FILES,
        expect_files=READ_ONLY_PROCESS_BACKUPS,
    )


LANDLOCK_CREATE_RULESET = 444
LANDLOCK_CREATE_RULESET_VERSION = 1


def landlock_version() -> int:
    """Landlock's ABI version on this kernel; 0 when it has none or does not allow it."""
    libc = ctypes.CDLL(None, use_errno=True)
    libc.syscall.restype = ctypes.c_long
    return max(0, libc.syscall(LANDLOCK_CREATE_RULESET, None, ctypes.c_size_t(0),
                               ctypes.c_uint32(LANDLOCK_CREATE_RULESET_VERSION)))


def landlocked_setup(ctx) -> None:
    if landlock_version() < 1:
        raise CaseSkipped("Landlock is not available here, so root cannot be kept from writing "
                          "a process")
    ctx.subs["MEMHOLDER"] = ctx.exe("memholder")
    ctx.subs["TAVROLINDE"] = ctx.exe("Tavrolinde")


def landlocked_check(transcript: str):
    """Compares the transcript once the values of the memholder that landlocked started are
    known (from holder.txt), and that its block still holds the original bytes."""

    def check(ctx, result) -> None:
        assert os.path.isfile(ctx.path("holder.txt")), \
            f"landlocked started no program (exit code {result.exit_code}): {result.stderr}"
        with open(ctx.path("holder.txt")) as handle:
            fields = dict(item.split("=", 1) for item in handle.read().split())
        ctx.subs["PID"] = fields["pid"]
        ctx.subs["DATA"] = fields["data"]
        for offset in MEM_OFFSETS:
            ctx.subs[f"D{offset}"] = str(int(fields["data"]) + offset)
        expected = expand_transcript(transcript, ctx.subs, ctx.colour, "\n")
        assert result.stdout == expected, \
            f"transcript differs:\n{expected!r}\n{result.stdout!r}\nstderr: {result.stderr}"
        with open(ctx.path("holder-dump.txt")) as handle:
            memory = handle.read().strip()
        assert memory.startswith(GAME.encode("latin-1").hex()), f"memory holds {memory[:40]}"

    return check


def landlocked(case: Case) -> Case:
    """The case run by landlocked beside a memholder of its own (see landlocked.cpp)."""
    return dataclasses.replace(
        case, program="landlocked", colour=True, flavours=("linux",),
        args=["{CWD}", "{MEMHOLDER}", "mem.bin", "--", "{TAVROLINDE}"] + case.args,
        setup=landlocked_setup, expect=None, check=landlocked_check(case.expect))


def write_denied_memholder(ctx) -> None:
    """Starts memholder, then gives it a DACL that denies writing its memory to everyone."""
    start_memholder(ctx)
    answer = ctx.start("denyvmwrite", ["{PID}"]).read_line()
    if answer != "denied":
        raise CaseFailure(f"denyvmwrite said {answer!r}")


def write_denied_by_dacl(case: Case) -> Case:
    return dataclasses.replace(case, flavours=("wine",), setup=write_denied_memholder,
                               check=memory_is(GAME))


READ_ONLY_PROCESS_CASES = [landlocked(read_only_process_case()),
                           write_denied_by_dacl(read_only_process_case())]

# --------------------------------------------------------------------------------------------
# Process memory where 32-bit and 64-bit programs differ: at or above 2 GiB in a large address
# aware 32-bit process, above 4 GiB in a 64-bit one (memholder --at-top). One row per Windows
# machine, each the batch commit of PROCESS_CASES into that memory.

HIGH_MEMORY_ROWS = [("x86", "at or above 2 GiB", 2**31, 2**32),
                    ("x64", "above 4 GiB", 2**32, 2**64)]


def memholder_at_top(low: int, high: int):
    def setup(ctx) -> None:
        start_memholder(ctx, options=("--at-top",))
        data = int(ctx.subs["DATA"])
        if not low <= data < high:
            raise CaseFailure(f"memholder's block at 0x{data:X}, not in [0x{low:X}, 0x{high:X})")

    return setup


HIGH_MEMORY_CASES = [
    dataclasses.replace(PROCESS_CASES[0],
                        name=f"{PROCESS_CASES[0].name}, memory {where} ({machine})",
                        setup=memholder_at_top(low, high), flavours=("wine",), machines=(machine,))
    for machine, where, low, high in HIGH_MEMORY_ROWS
]

# --------------------------------------------------------------------------------------------
# Answers: the end of the input answers nothing, and "n" or "no" declines a question that asks
# for ENTER. Nothing is written either way.

NO_INPUT = fail("No input, exiting!")
CANCELLED = finish("Cancelled, nothing changed.")
UNCHANGED = {TARGET: GAME, **SOURCES, **no_backups(0)}

# The rebuild's question, before the empty line that follows the answer.
REBUILD_QUESTION = rebuild_warning(batch=False).removesuffix(EMPTY)

ANSWER_CASES = [
    run_case("end of input at the prompt", checks("OSOE") + offer_commit(CHANGE_BYTES) + PROMPT
             + NO_INPUT, files={**SOURCES, **ORIGINAL}, expect_files=UNCHANGED),
    run_case("end of input at the prompt in forced mode",
             checks("OSOE") + forced_help(8) + PROMPT + NO_INPUT, forced=True,
             files={**SOURCES, **ORIGINAL}, expect_files=UNCHANGED),
    run_case("end of input at the rebuild warning",
             checks("OSOE") + offer_commit(CHANGE_BYTES) + PROMPT + REBUILD_QUESTION
             + NO_INPUT, stdin="-0\n", files={**SOURCES, **ORIGINAL}, expect_files=UNCHANGED),
    # A last line without a line end is still an answer.
    run_case("a last answer without a line end commits",
             checks("OSOE") + offer_commit(CHANGE_BYTES) + PROMPT + new_backup(0)
             + write("a.bin", "0") + write("b.bin", "6") + backup("c.bin.0", "8")
             + finish(PATCHING_DONE), stdin='"', files={**SOURCES, **ORIGINAL}, exit_code=1,
             expect_files={TARGET: PATCHED, **backups_of_original(0)}),
] + [
    run_case(f"rebuild declined with {answer!r}",
             checks("OSOE") + offer_commit(CHANGE_BYTES) + PROMPT + REBUILD_QUESTION
             + CANCELLED, stdin=f"-0\n{answer}\n", files={**SOURCES, **ORIGINAL},
             expect_files=UNCHANGED)
    for answer in ("n", "no", " No ", "N")
] + [
    run_case(f"forced commit declined with {answer!r}",
             checks("OSOE") + forced_help(8) + PROMPT + CANCELLED, forced=True,
             stdin=f"{answer}\n", files={**SOURCES, **ORIGINAL}, expect_files=UNCHANGED)
    for answer in ("n", "NO")
] + [
    run_case(f"forced commit declined with the batch answer {answer!r}",
             checks("OSOE") + forced_help(8) + batch_echo(answer) + CANCELLED, forced=True,
             batch=answer, files={**SOURCES, **ORIGINAL}, expect_files=UNCHANGED)
    for answer in ("n", "no")
]

CASES = (COMMIT_CASES + OPEN_PHASE_CASES + RESTORE_CASES + REBUILD_CASES + PROCESS_CASES
         + HIGH_MEMORY_CASES + READ_ONLY_PROCESS_CASES + ANSWER_CASES)
