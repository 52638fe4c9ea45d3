"""Backup commands ("--", "+X", "+XY") and the two-patch selection of Tavrolinde.

Runs on a target file and on the memholder helper process. Where a case needs a state that an
earlier run leaves (a commit, a restore), its setup runs Tavrolinde itself first, in batch use.
Interactive cases type their answers on standard input; a test or a copy pauses 1.5 s before the
rescan, so there are only a few of them.
"""

import os

from e2e import Case
from patcher_transcript import (EMPTY, NOTHING_TO_DO, PATCHING_DONE, PROMPT, TARGET,
                                WRONG_BATCH_INPUT, backups_line, batch_echo, check, check_pass,
                                confirmation, earlier_runs, fail, finish, hold, item_line,
                                make_immutable, memholder_run, new_backup, no_changes,
                                offer_commit, run_case, undo_at_end, warning, write, wrong_input)

# --------------------------------------------------------------------------------------------
# Transcript pieces

SEPARATOR = "{LightGreen}" + "_" * 52 + "\n{Default}"


def deleting(*items) -> str:
    """items: (file name, "OK" or "fail")."""
    return "".join(item_line("   Deleting: ", '"' + name + '" - ', verdict, "LightMagenta")
                   for name, verdict in items)


def tests(*items) -> str:
    """items: (backup name, backup size, verdict); without a verdict the test failed there."""
    return "".join(item_line("   Test: ", '"' + name + '" (size: ' + str(size) + ") - ", verdict,
                             "Yellow")
                   for name, size, verdict in items)


def copies(*items) -> str:
    """items: (origin name, source size, verdict); without a verdict the copy failed there."""
    return "".join(item_line("   Copy: ", '"' + name + '" (size: ' + str(size) + ") - ", verdict,
                             "Yellow")
                   for name, size, verdict in items)


def delete_warning(batch: bool) -> str:
    return EMPTY + confirmation("really remove all backup files? Press ENTER to procced...", batch,
                                auto_colour="Yellow")


def replace_warning(batch: bool) -> str:
    return confirmation("this will replace current patch data files! Press ENTER to procced...",
                        batch)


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
    return (new_backup(number) + "".join(write(name, address) for name, address in writes)
            + finish(PATCHING_DONE, batch=batch))


# --------------------------------------------------------------------------------------------
# Files and hooks

# Two sources at 0 and 6 of a ten-byte target; the target differs from both.
SOURCES = {"defs.txt": "0 a.bin\n6 b.bin\n", "a.bin": "AAAA", "b.bin": "BB"}
GAME = "0123456789"
ORIGINAL = {TARGET: GAME}
PATCHED = "AAAA45BB89"


def file_checks(a_verdict: str, b_verdict: str) -> str:
    return check_pass(check("a.bin", 4, 0, a_verdict), check("b.bin", 2, 6, b_verdict))


def make_undeletable(ctx, relative: str) -> None:
    """Makes a file that cannot be deleted. Under wine a read-only file cannot be deleted (wine
    checks the file's write permission bits, also for root). Natively, root ignores permissions,
    so as root the file is made immutable (chattr +i); any other user gets a read-only directory.
    (Wine itself deletes an immutable file without an error and leaves it, so it gets the former.)"""
    path = ctx.path(relative)
    if ctx.flavour == "wine":
        os.chmod(path, 0o444)
    elif os.geteuid() == 0:
        make_immutable(ctx, path)
    else:
        directory = os.path.dirname(path)
        os.chmod(directory, 0o555)
        undo_at_end(ctx, lambda: os.chmod(directory, 0o755))


MEM = "0123456789"  # the start of the memholder block in these cases
MEM_FILES = {"mem.bin": MEM, **SOURCES}


def mem_checks(a_verdict: str, b_verdict: str) -> str:
    return check_pass(check("a.bin", 4, "{D0}", a_verdict), check("b.bin", 2, "{D6}", b_verdict))


def command_case(name: str, request: str, backups: tuple, output: str, backup_files: dict,
                 **kwargs) -> Case:
    """A batch run on the target file, which differs from both sources, with a backup command
    as the request; output: what the command prints after its first, empty line."""
    return run_case(name, file_checks("OK", "OK") + offer_commit(6, *backups)
                    + batch_echo(request) + EMPTY + output,
                    batch=request, files={**SOURCES, **ORIGINAL, **backup_files}, **kwargs)


# --------------------------------------------------------------------------------------------
# Delete all

DELETE_CASES = [
    # Backups 0 and 2 for both sources and a stray backup 5 beside one: all go, the sources stay.
    run_case(
        "delete all with a stray .5 file",
        file_checks("OK", "OK") + offer_commit(6, 0, 2) + PROMPT + delete_warning(batch=False)
        + deleting(("a.bin.0", "OK"), ("a.bin.2", "OK"), ("b.bin.0", "OK"), ("b.bin.2", "OK"),
                   ("b.bin.5", "OK"))
        + finish("[backup files deleted, exiting]"),
        stdin="--\n\n",
        files={**SOURCES, **ORIGINAL, "a.bin.0": "0123", "a.bin.2": "xxxx", "b.bin.0": "67",
               "b.bin.2": "yy", "b.bin.5": "zz"},
        expect_files={"a.bin": "AAAA", "b.bin": "BB", TARGET: GAME, "a.bin.0": None,
                      "a.bin.2": None, "b.bin.0": None, "b.bin.2": None, "b.bin.5": None},
    ),
    # One backup cannot be deleted: its line says "fail", the others still go.
    run_case(
        "delete all with an undeletable backup",
        check_pass(check("a.bin", 4, 0, "OK"), check("ro{/}b.bin", 2, 6, "OK"))
        + offer_commit(6, 0) + batch_echo("--") + delete_warning(batch=True)
        + deleting(("a.bin.0", "OK"), ("a.bin.3", "OK"), ("ro{/}b.bin.0", "fail"))
        + fail("not all backup files were deleted!", batch=True),
        batch="--",
        files={"defs.txt": "0 a.bin\n6 ro{/}b.bin\n", "a.bin": "AAAA", "ro/b.bin": "BB",
               **ORIGINAL, "a.bin.0": "0123", "a.bin.3": "3333", "ro/b.bin.0": "67"},
        setup=lambda ctx: make_undeletable(ctx, "ro/b.bin.0"),
        expect_files={"a.bin.0": None, "a.bin.3": None, "ro/b.bin.0": "67", "a.bin": "AAAA"},
    ),
    memholder_run(
        "delete all on a process target",
        mem_checks("OK", "OK") + offer_commit(6, 0) + batch_echo("--")
        + delete_warning(batch=True)
        + deleting(("a.bin.0", "OK"), ("a.bin.7", "OK"), ("b.bin.0", "OK"))
        + finish("[backup files deleted, exiting]"),
        memory=MEM,
        batch="--",
        files={**MEM_FILES, "a.bin.0": "0123", "b.bin.0": "67", "a.bin.7": "7"},
        expect_files={"a.bin.0": None, "a.bin.7": None, "b.bin.0": None},
    ),
]

# --------------------------------------------------------------------------------------------
# Test

TEST_CASES = [
    # Right after a commit the target holds the sources: both differ from backup 0. The rescan
    # then finds nothing to do, and ENTER ends the run.
    run_case(
        "+0 after a commit",
        file_checks("equal", "equal") + no_changes(0) + PROMPT + EMPTY
        + tests(("a.bin.0", 4, "OK"), ("b.bin.0", 2, "OK")) + EMPTY
        + test_summary(0, equal=False)
        + file_checks("equal", "equal") + no_changes(0) + PROMPT + EMPTY + finish(NOTHING_TO_DO),
        stdin="+0\n\n",
        files={**SOURCES, **ORIGINAL},
        setup=earlier_runs("*"),
        expect_files={TARGET: PATCHED, "a.bin.0": "0123", "b.bin.0": "67"},
    ),
    command_case(
        "+0 after a restore, batch", "+0", (0,),
        tests(("a.bin.0", 4, "equal"), ("b.bin.0", 2, "equal")) + EMPTY
        + finish("Target is equal to backup 0, exiting."),
        {},
        setup=earlier_runs("*", "0"),
        expect_files={TARGET: GAME},
    ),
    memholder_run(
        "+0 after a commit, process target, batch",
        mem_checks("equal", "equal") + no_changes(0) + batch_echo("+0") + EMPTY
        + tests(("a.bin.0", 4, "OK"), ("b.bin.0", 2, "OK")) + EMPTY
        + finish("Target is different than backup 0, exiting."),
        memory=PATCHED,
        earlier=("*",),
        batch="+0",
        files=MEM_FILES,
        expect_files={"a.bin.0": "0123", "b.bin.0": "67"},
    ),
    memholder_run(
        "+0 after a restore, process target",
        mem_checks("OK", "OK") + offer_commit(6, 0) + PROMPT + EMPTY
        + tests(("a.bin.0", 4, "equal"), ("b.bin.0", 2, "equal")) + EMPTY
        + test_summary(0, equal=True)
        + mem_checks("OK", "OK") + offer_commit(6, 0) + PROMPT
        + commit(("a.bin", "{D0}"), ("b.bin", "{D6}"), batch=False),
        memory=PATCHED,
        earlier=("*", "0"),
        stdin="+0\n\n",
        files=MEM_FILES,
        exit_code=1,
    ),
    # A backup that reaches into memory the process does not have (the first page is never
    # mapped): the test stops. The source is empty, so the check pass reads nothing there.
    memholder_run(
        "+0 reading unreadable process memory",
        check_pass(check("e.bin", 0, 16, "skipped")) + no_changes(0) + batch_echo("+0") + EMPTY
        + tests(("e.bin.0", 4, "memory reading failed")) + fail("testing FAILED!", batch=True),
        offset="16",
        batch="+0",
        files={"mem.bin": MEM, "defs.txt": "0 e.bin\n", "e.bin": "", "e.bin.0": "0123"},
    ),
    # Empty backups are skipped and leave the verdict; a backup shorter than its source cannot
    # hold the source's bytes and differs, though its bytes match the target's.
    command_case(
        "+4 with an empty and a short backup, batch", "+4", (4,),
        tests(("a.bin.4", 0, "skipped"), ("b.bin.4", 1, "OK")) + EMPTY
        + finish("Target is different than backup 4, exiting."),
        {"a.bin.4": "", "b.bin.4": "6"},
    ),
    # A backup longer than its source is read whole from the target; this one reaches past the
    # end of the target file.
    command_case(
        "+1 with a backup longer than the rest of the target file", "+1", (1,),
        tests(("a.bin.1", 4, "equal"), ("b.bin.1", 5, "")) + fail("testing FAILED!", batch=True),
        {"a.bin.1": "0123", "b.bin.1": "6789x"},
    ),
]

# --------------------------------------------------------------------------------------------
# Copy

ONLY_COPY_0 = ('{LightRed}WARNING: {LightMagenta}backup 0 holds the only copy of bytes that the '
               'target no longer holds! Press ENTER to replace it, "n" to cancel...\n{Default}')
ONLY_COPY_SOURCES = ('{LightRed}WARNING: {LightMagenta}the source files hold the only copy of bytes '
                     'that the target no longer holds! Press ENTER to replace them, "n" to '
                     'cancel...\n{Default}')
# Backup 0 holds bytes that neither the target nor another backup holds; backup 1 differs.
ONLY_IN_0 = {"a.bin.0": "wxyz", "b.bin.0": "wx", "a.bin.1": "1111", "b.bin.1": "11"}


def says_only_copy(said: bool):
    """A check that standard error mentions the only copy, or does not."""
    def check_stderr(ctx, result):
        assert ("only copy" in result.stderr) == said, result.stderr
    return check_stderr


COPY_CASES = [
    # The first copy creates backup 3; the second finds it equal, and its summary stays on one
    # line with "rescanning files again:". The target already holds the sources.
    run_case(
        "+-3 twice",
        file_checks("equal", "equal") + no_changes() + PROMPT + EMPTY
        + copy_heading("Copy source files to backup 3...")
        + copies(("a.bin", 4, "OK"), ("b.bin", 2, "OK")) + EMPTY + copy_summary(copied=True)
        + file_checks("equal", "equal") + no_changes(3) + PROMPT + EMPTY
        + copy_heading("Copy source files to backup 3...")
        + copies(("a.bin", 4, "equal"), ("b.bin", 2, "equal")) + EMPTY
        + copy_summary(copied=False)
        + file_checks("equal", "equal") + no_changes(3) + PROMPT + EMPTY + finish(NOTHING_TO_DO),
        stdin="+-3\n+-3\n\n",
        files={**SOURCES, TARGET: PATCHED},
        expect_files={"a.bin.3": "AAAA", "b.bin.3": "BB"},
    ),
    # Backup 6 into the sources: the warning waits for a line; the rescan compares the new
    # sources, which backup 6 made equal to the target.
    run_case(
        "+6- with its warning",
        file_checks("OK", "OK") + offer_commit(6, 6) + PROMPT + EMPTY
        + replace_warning(batch=False) + copy_heading("Copy backup 6 to source files...")
        + ONLY_COPY_SOURCES
        + copies(("a.bin.6", 4, "OK"), ("b.bin.6", 2, "OK")) + EMPTY + copy_summary(copied=True)
        + file_checks("equal", "equal") + no_changes(6) + PROMPT + EMPTY + finish(NOTHING_TO_DO),
        stdin="+6-\nyes\n\n\n",
        files={**SOURCES, **ORIGINAL, "a.bin.6": "0123", "b.bin.6": "67"},
        expect_files={"a.bin": "0123", "b.bin": "67", "a.bin.6": "0123", TARGET: GAME},
    ),
    command_case(
        "+6- batch", "+6-", (6,),
        replace_warning(batch=True) + copy_heading("Copy backup 6 to source files...")
        + copies(("a.bin.6", 4, "equal"), ("b.bin.6", 2, "OK")) + EMPTY
        + finish("Succefully copied, exiting."),
        {"a.bin.6": "AAAA", "b.bin.6": "67"},
        expect_files={"a.bin": "AAAA", "b.bin": "67"},
    ),
    # Destinations of another size are made anew with exactly the source's size; an origin
    # longer than the source gives only its first bytes.
    command_case(
        "+12 into destinations of another size, batch", "+12", (1, 2),
        copy_heading("Copy backup 1 to 2...")
        + copies(("a.bin.1", 4, "OK"), ("b.bin.1", 2, "OK")) + EMPTY
        + finish("Succefully copied, exiting."),
        {"a.bin.1": "11112222", "b.bin.1": "11", "a.bin.2": "old", "b.bin.2": "much older"},
        expect_files={"a.bin.2": "1111", "b.bin.2": "11", "a.bin.1": "11112222"},
    ),
    command_case(
        "+-3 onto an equal backup, batch", "+-3", (3,),
        copy_heading("Copy source files to backup 3...")
        + copies(("a.bin", 4, "equal"), ("b.bin", 2, "equal")) + EMPTY
        + finish("No changes made, exiting:"),
        {"a.bin.3": "AAAA", "b.bin.3": "BB"},
        expect_files={"a.bin.3": "AAAA", "b.bin.3": "BB"},
    ),
    # An empty source is skipped; its backup is still created, empty.
    run_case(
        "+-3 with an empty source, batch",
        check_pass(check("a.bin", 4, 0, "OK"), check("e.bin", 0, 6, "skipped"))
        + offer_commit(4) + batch_echo("+-3") + EMPTY
        + copy_heading("Copy source files to backup 3...")
        + copies(("a.bin", 4, "OK"), ("e.bin", 0, "skipped")) + EMPTY
        + finish("Succefully copied, exiting."),
        batch="+-3",
        files={"defs.txt": "0 a.bin\n6 e.bin\n", "a.bin": "AAAA", "e.bin": "", **ORIGINAL},
        expect_files={"a.bin.3": "AAAA", "e.bin.3": ""},
    ),
    # An origin shorter than its source (backup 1 made before the source grew) fails before
    # anything is copied: every destination keeps its bytes, also backup 0 and the sources.
    command_case(
        "+12 from a too-short origin", "+12", (1, 2),
        copy_heading("Copy backup 1 to 2...") + fail("copying FAILED!", batch=True),
        {"a.bin.1": "1", "b.bin.1": "11", "a.bin.2": "keep this", "b.bin.2": "22"},
        expect_files={"a.bin.2": "keep this", "b.bin.2": "22"},
    ),
    command_case(
        "+10 from a too-short origin of the second source", "+10", (0, 1),
        copy_heading("Copy backup 1 to 0...") + fail("copying FAILED!", batch=True),
        {"a.bin.1": "1111", "b.bin.1": "1", "a.bin.0": "0000", "b.bin.0": "00"},
        expect_files={"a.bin.0": "0000", "b.bin.0": "00", "a.bin.0.tmp": None},
    ),
    command_case(
        "+1- with a too-short origin", "+1-", (1,),
        replace_warning(batch=True) + copy_heading("Copy backup 1 to source files...")
        + fail("copying FAILED!", batch=True),
        {"a.bin.1": "1111", "b.bin.1": "1"},
        expect_files={**SOURCES, "a.bin.tmp": None},
    ),
    # A destination that another program holds cannot be prepared: nothing is copied, and no
    # destination is left behind for the source before it (a failed "+13" leaves no ".3").
    command_case(
        "+12 into a destination held by another program", "+12", (1,),
        copy_heading("Copy backup 1 to 2...")
        + fail('failed to handle "b.bin.1"(/.2)', batch=True),
        {"a.bin.1": "1111", "b.bin.1": "11", "b.bin.2": "22"},
        setup=hold("b.bin.2"),
        expect_files={"a.bin.2": None, "b.bin.2": "22"},
    ),
    # Replacing a backup or the sources that hold the only copy of their bytes: asked once more
    # when typed ("n" cancels before anything changes), said on standard error in a batch run.
    run_case(
        "+10 over the only copy, n cancels",
        file_checks("OK", "OK") + offer_commit(6, 0, 1) + PROMPT + EMPTY
        + copy_heading("Copy backup 1 to 0...") + ONLY_COPY_0
        + finish("Cancelled, nothing changed."),
        stdin="+10\nn\n",
        files={**SOURCES, **ORIGINAL, **ONLY_IN_0},
        expect_files={**ONLY_IN_0, "a.bin.0.tmp": None},
    ),
    run_case(
        "+1- over the sources, the only copy, n cancels",
        file_checks("OK", "OK") + offer_commit(6, 0, 1) + PROMPT + EMPTY
        + replace_warning(batch=False) + copy_heading("Copy backup 1 to source files...")
        + ONLY_COPY_SOURCES + finish("Cancelled, nothing changed."),
        stdin="+1-\n\nn\n",
        files={**SOURCES, **ORIGINAL, **ONLY_IN_0},
        expect_files={**SOURCES, **ONLY_IN_0, "a.bin.tmp": None},
    ),
    command_case(
        "+10 over the only copy, batch", "+10", (0, 1),
        copy_heading("Copy backup 1 to 0...")
        + copies(("a.bin.1", 4, "OK"), ("b.bin.1", 2, "OK")) + EMPTY
        + finish("Succefully copied, exiting."),
        ONLY_IN_0,
        expect_files={"a.bin.0": "1111", "b.bin.0": "11"},
        check=says_only_copy(True),
    ),
    # Backup 2 holds what backup 0 holds, and the sources what the target holds: no question.
    command_case(
        "+12 over bytes that backup 0 also holds, batch", "+12", (0, 1, 2),
        copy_heading("Copy backup 1 to 2...")
        + copies(("a.bin.1", 4, "OK"), ("b.bin.1", 2, "OK")) + EMPTY
        + finish("Succefully copied, exiting."),
        {**ONLY_IN_0, "a.bin.2": "wxyz", "b.bin.2": "wx"},
        expect_files={"a.bin.2": "1111", "b.bin.2": "11"},
        check=says_only_copy(False),
    ),
    run_case(
        "+1- over sources that the target holds, batch",
        file_checks("equal", "equal") + no_changes(1) + batch_echo("+1-") + EMPTY
        + replace_warning(batch=True) + copy_heading("Copy backup 1 to source files...")
        + copies(("a.bin.1", 4, "OK"), ("b.bin.1", 2, "OK")) + EMPTY
        + finish("Succefully copied, exiting."),
        batch="+1-",
        files={**SOURCES, TARGET: PATCHED, "a.bin.1": "1111", "b.bin.1": "11"},
        expect_files={"a.bin": "1111", "b.bin": "11"},
        check=says_only_copy(False),
    ),
    memholder_run(
        "+-0 on a process target, batch",
        mem_checks("OK", "OK") + offer_commit(6) + batch_echo("+-0") + EMPTY
        + copy_heading("Copy source files to backup 0...")
        + copies(("a.bin", 4, "OK"), ("b.bin", 2, "OK")) + EMPTY
        + finish("Succefully copied, exiting."),
        memory=MEM,
        batch="+-0",
        files={**MEM_FILES, "a.bin.0": "old"},
        expect_files={"a.bin.0": "AAAA", "b.bin.0": "BB"},
    ),
]

# --------------------------------------------------------------------------------------------
# Two patches

# Patch 1 holds one.bin and two.bin at 0 and 6; patch 2 holds eno.bin and owt.bin there.
TWO = {"p1.txt": "0 one.bin\n6 two.bin\n", "p2.txt": "0 eno.bin\n6 owt.bin\n",
       "one.bin": "1111", "two.bin": "22", "eno.bin": "EEEE", "owt.bin": "OO"}
TWO_PATCHES = {"patch": "p1.txt", "second": "p2.txt"}  # the arguments of a two-patch run
FIRST_IN = "1111452289"
SECOND_IN = "EEEE45OO89"
PAIR_1 = ("one.bin", "eno.bin")
PAIR_2 = ("two.bin", "owt.bin")


def two_checks(first: str, second: str, base=0, base6=6) -> str:
    return check_pass(check(PAIR_1, 4, base, first), check(PAIR_2, 2, base6, second))


OFFER_FIRST = ("{LightGreen}=== Press ENTER to commit {LightCyan}the first"
               "{LightGreen} patch! ===\n\n{Default}")
OFFER_SECOND = ("{LightGreen}=== Press ENTER to commit {Yellow}the second"
                "{LightGreen} patch! ===\n\n{Default}")
CHOOSE = '{Yellow}=== Type "1" or "2" to select only one patch ===\n\n{Default}'
DIFFERENT_FOR_BOTH = warning("Target is different for both patches", empty_line=True)

TWO_COMMIT = (("one.bin", 0), ("two.bin", 6))
# The second patch committed: its sources' bytes are written and named, while backup 0 still goes
# beside the first patch's sources.
TWO_COMMIT_SECOND = (("eno.bin", 0), ("owt.bin", 6))

TWO_PATCH_CASES = [
    # The target holds the second patch: the first is offered and committed whatever is typed.
    run_case(
        "two patches, target holds the second",
        two_checks("second", "second") + OFFER_FIRST + PROMPT + backups_line()
        + commit(*TWO_COMMIT, batch=False),
        **TWO_PATCHES,
        stdin="2\n\n",
        files={**TWO, TARGET: SECOND_IN},
        exit_code=1,
        expect_files={TARGET: FIRST_IN, "one.bin.0": "EEEE", "two.bin.0": "OO",
                      "eno.bin.0": None, "owt.bin.0": None},
    ),
    # The target holds the first patch: any batch request commits the second, and its backup
    # goes under the first patch's names.
    run_case(
        "two patches, target holds the first, batch x",
        two_checks("first", "first") + OFFER_SECOND + batch_echo("x") + backups_line()
        + commit(*TWO_COMMIT_SECOND, batch=True),
        **TWO_PATCHES,
        batch="x",
        files={**TWO, TARGET: FIRST_IN},
        exit_code=1,
        expect_files={TARGET: SECOND_IN, "one.bin.0": "1111", "two.bin.0": "22",
                      "eno.bin.0": None, "owt.bin.0": None},
    ),
] + [
    # The batch answers "n" and "no" decline the offer as typed ones do.
    run_case(
        f"two patches, target holds the first, batch {answer}",
        two_checks("first", "first") + OFFER_SECOND + batch_echo(answer)
        + finish("Cancelled, nothing changed."),
        **TWO_PATCHES,
        batch=answer,
        files={**TWO, TARGET: FIRST_IN},
        expect_files={TARGET: FIRST_IN, "one.bin.0": None, "two.bin.0": None},
    )
    for answer in ("n", "no")
] + [
    # Neither patch in the target: ENTER and "*" are refused; "2" in quotes chooses the second.
    # Backups of an earlier run are listed, and backup 0, the only copy of its bytes, is
    # replaced after one more ENTER.
    run_case(
        "two patches, target holds neither, quoted answer",
        two_checks("none", "none") + DIFFERENT_FOR_BOTH + CHOOSE
        + PROMPT + wrong_input("") + PROMPT + wrong_input("") + PROMPT
        + backups_line(0)
        + new_backup(0) + ONLY_COPY_0
        + "".join(write(name, address) for name, address in TWO_COMMIT_SECOND)
        + finish(PATCHING_DONE, batch=False),
        **TWO_PATCHES,
        stdin='\n*\n"2"\n\n\n',
        files={**TWO, **ORIGINAL, "one.bin.0": "old", "two.bin.0": "ol"},
        exit_code=1,
        expect_files={TARGET: SECOND_IN, "one.bin.0": "0123", "two.bin.0": "67",
                      "eno.bin.0": None},
    ),
    run_case(
        "two patches, mixed target, wrong batch input",
        two_checks("first", "second") + DIFFERENT_FOR_BOTH + CHOOSE + batch_echo("3")
        + fail(WRONG_BATCH_INPUT, batch=True),
        **TWO_PATCHES,
        batch="3",
        files={**TWO, TARGET: "111145OO89"},
        expect_files={TARGET: "111145OO89", "one.bin.0": None},
    ),
    # The input ends before a choice is made: the run ends instead of asking for ever.
    run_case(
        "two patches, mixed target, input ends",
        two_checks("first", "second") + DIFFERENT_FOR_BOTH + CHOOSE + PROMPT + wrong_input("3")
        + PROMPT + fail("No input, exiting!", batch=False),
        **TWO_PATCHES,
        stdin="3\n",
        files={**TWO, TARGET: "111145OO89"},
        expect_files={TARGET: "111145OO89", "one.bin.0": None},
    ),
    # The last answer has no line end: it is refused like any other before the run ends.
    run_case(
        "two patches, mixed target, input ends without a line end",
        two_checks("first", "second") + DIFFERENT_FOR_BOTH + CHOOSE + PROMPT + wrong_input("3")
        + PROMPT + fail("No input, exiting!", batch=False),
        **TWO_PATCHES,
        stdin="3",
        files={**TWO, TARGET: "111145OO89"},
        expect_files={TARGET: "111145OO89", "one.bin.0": None},
    ),
    # The last line's two sources are equal: the other warning, and "1" is typed.
    run_case(
        "two patches, last sources equal",
        two_checks("none", "equal")
        + warning("Some sources from two patches are equal", empty_line=True) + CHOOSE + PROMPT
        + backups_line() + commit(*TWO_COMMIT, batch=False),
        **TWO_PATCHES,
        stdin="1\n\n",
        files={**TWO, "owt.bin": "22", **ORIGINAL},
        exit_code=1,
        expect_files={TARGET: FIRST_IN, "one.bin.0": "0123", "two.bin.0": "67"},
    ),
    run_case(
        "two patches, every source empty",
        check_pass(check(PAIR_1, 0, 0, "skipped")) + fail("ASSERT", batch=True),
        **TWO_PATCHES,
        batch="1",
        files={"p1.txt": "0 one.bin\n", "p2.txt": "0 eno.bin\n", "one.bin": "", "eno.bin": "",
               **ORIGINAL},
    ),
    # On a process: the target holds neither patch; batch "2" commits the second patch.
    memholder_run(
        "two patches on a process target, batch 2",
        two_checks("none", "none", "{D0}", "{D6}") + DIFFERENT_FOR_BOTH + CHOOSE
        + batch_echo("2") + backups_line()
        + commit(("eno.bin", "{D0}"), ("owt.bin", "{D6}"), batch=True),
        **TWO_PATCHES,
        memory=SECOND_IN,
        batch="2",
        files={**TWO, "mem.bin": MEM},
        exit_code=1,
        expect_files={"one.bin.0": "0123", "two.bin.0": "67", "eno.bin.0": None},
    ),
]

# The warnings before "--" and before a copy into the sources: "n" or "no" keeps everything, the
# end of the input answers nothing.
DELETE_ALL_FILES = {**SOURCES, **ORIGINAL, "a.bin.0": "0123", "b.bin.0": "67"}
COPY_FILES = {**SOURCES, **ORIGINAL, "a.bin.6": "0123", "b.bin.6": "67"}
DECLINE_CASES = [
    run_case(
        f"delete all declined with {answer!r}",
        file_checks("OK", "OK") + offer_commit(6, 0) + PROMPT + delete_warning(batch=False)
        + ending,
        stdin=f"--\n{answer}\n" if answer is not None else "--\n",
        files=DELETE_ALL_FILES,
        expect_files=DELETE_ALL_FILES,
    )
    for answer, ending in (("n", finish("Cancelled, nothing changed.")),
                           (" No ", finish("Cancelled, nothing changed.")),
                           (None, fail("No input, exiting!")))
] + [
    run_case(
        f"+6- declined with {answer!r}",
        file_checks("OK", "OK") + offer_commit(6, 6) + PROMPT + EMPTY
        + replace_warning(batch=False) + ending,
        stdin=f"+6-\n{answer}\n" if answer is not None else "+6-\n",
        files=COPY_FILES,
        expect_files=COPY_FILES,
    )
    for answer, ending in (("NO", finish("Cancelled, nothing changed.")),
                           (None, fail("No input, exiting!")))
]

CASES = DELETE_CASES + TEST_CASES + COPY_CASES + TWO_PATCH_CASES + DECLINE_CASES
