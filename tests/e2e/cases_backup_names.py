"""Backup names that reach a file the run was given: the target, a source, a patch data file.

A backup is the source's name and ".0" to ".9"; that name may be the target ("game.bin.0"
beside the source "game.bin"), another source ("a.bin.0" beside "a.bin"), a patch data file
("defs.0" beside the source "defs"), or a hard link to one of them. Every command that writes or
deletes backups (commit, copy, delete) refuses such a run before it touches a file: each case
checks that every file keeps its bytes.
"""

import os

from e2e import Case
from patcher_transcript import (BANNER, EMPTY, backups_line, batch_echo, check, check_pass, fail,
                                file_line, header, new_backup, offer_commit)

GAME = "0123456789"


def refused(name: str, request: str, files: dict, checks: str, prompt: str, message: str,
            patch: str = "defs.txt", target: str = "t{/}game.bin", before: str = "",
            **kwargs) -> Case:
    """A batch run with `request` that ends with `message` before touching anything.
    checks: the "Check:" lines; prompt: what the prompt shows before the request; before: what
    the command prints before it refuses."""
    patches = patch if isinstance(patch, str) else patch[0] + "*" + patch[1]
    heads = (header("Patch:  ", patch) if isinstance(patch, str)
             else header("Patch 1: ", patch[0]) + header("Patch 2: ", patch[1]))
    return Case(
        name=name, program="Tavrolinde", args=[patches, "0", target, request], files=files,
        expect=BANNER + "{White}Batch request:\t{Yellow}" + request + "\n{Default}" + heads
        + header("Offset: ", "0") + header("Target: ", target)
        + file_line("{CWD}{/}" + target) + check_pass(checks) + prompt + before
        + fail(message, batch=True),
        expect_files=files, **kwargs)


def hard_link(existing: str, link: str):
    def setup(ctx) -> None:
        os.link(ctx.path(existing), ctx.path(link))

    return setup


def symbolic_link(existing: str, link: str):
    def setup(ctx) -> None:
        os.symlink(ctx.path(existing), ctx.path(link))

    return setup


# The target is the source's backup 0: "--" would delete it, a commit with backup 0 overwrite it.
# (Names of the 8.3 form, whose short form under wine is the name itself.)
TARGET_IS_BACKUP = {"defs.txt": "0 t{/}game\n", "t/game": "AB", "t/game.0": GAME}
TARGET_CHECKS = check("t{/}game", 2, 0, "OK")
# The second source is the first one's backup 0, and equal to the target, so no stream holds it.
# With backup 1 of both, "--" is offered.
SOURCE_IS_BACKUP = {"defs.txt": "0 a.bin\n4 a.bin.0\n", "a.bin": "AB", "a.bin.0": "45",
                    "a.bin.1": "01", "a.bin.0.1": "45", "t/game.bin": GAME}
SOURCE_CHECKS = check("a.bin", 2, 0, "OK") + check("a.bin.0", 2, 4, "equal")
# The patch data file is the source's backup 0.
PATCH_IS_BACKUP = {"defs.0": "0 defs\n", "defs": "AB", "t/game.bin": GAME}
PATCH_CHECKS = check("defs", 2, 0, "OK")
# Two patches: the second one's source, and the second patch data file, are backups 0.
SECOND_SOURCE_IS_BACKUP = {"p1.txt": "0 one.bin\n", "p2.txt": "0 one.bin.0\n", "one.bin": "01",
                           "one.bin.0": "AB", "t/game.bin": GAME}
SECOND_PATCH_IS_BACKUP = {"x.txt": "0 x\n", "x.0": "0 y\n", "x": "01", "y": "AB",
                          "t/game.bin": GAME}
# A hard link (or a symbolic one) to the target under the name of a backup.
LINKED = {"defs.txt": "0 a.bin\n", "a.bin": "AB", "t/game.bin": GAME}
LINKED_CHECKS = check("a.bin", 2, 0, "OK")

TARGET_MESSAGE = 'the backup file is also the target file "t{/}game.0"'
OFFER_FIRST = ("{LightGreen}=== Press ENTER to commit {LightCyan}the first"
               "{LightGreen} patch! ===\n\n{Default}")
OFFER_SECOND = ("{LightGreen}=== Press ENTER to commit {Yellow}the second"
                "{LightGreen} patch! ===\n\n{Default}")

CASES = [
    # The target's name is a backup name of the source.
    refused("target is backup 0: delete all", "--", TARGET_IS_BACKUP, TARGET_CHECKS,
            offer_commit(2, 0) + batch_echo("--"), TARGET_MESSAGE, target="t{/}game.0"),
    refused("target is backup 0: commit", "*", TARGET_IS_BACKUP, TARGET_CHECKS,
            offer_commit(2, 0) + batch_echo("*"), TARGET_MESSAGE, target="t{/}game.0",
            before=new_backup(0)),
    refused("target is backup 0: copy from the sources", "+-0", TARGET_IS_BACKUP, TARGET_CHECKS,
            offer_commit(2, 0) + batch_echo("+-0"), TARGET_MESSAGE, target="t{/}game.0",
            before=EMPTY),
    # The reported run, with its long names (whose short forms under wine are not the names).
    refused("target game.bin.0 beside the source game.bin: delete all", "--",
            {"defs.txt": "0 t{/}game.bin\n", "t/game.bin": "AB", "t/game.bin.0": GAME},
            check("t{/}game.bin", 2, 0, "OK"), offer_commit(2, 0) + batch_echo("--"),
            'the backup file is also the target file "t{/}game.bin.0"',
            target="t{/}game.bin.0", flavours=("linux",)),
    # A source's name is another source's backup name.
    refused("source is backup 0: commit", "*", SOURCE_IS_BACKUP, SOURCE_CHECKS,
            offer_commit(2, 1) + batch_echo("*"),
            'the backup file is also a source file "a.bin.0"', before=new_backup(0)),
    refused("source is backup 0: delete all", "--", SOURCE_IS_BACKUP, SOURCE_CHECKS,
            offer_commit(2, 1) + batch_echo("--"),
            'the backup file is also a source file "a.bin.0"'),
    refused("source is backup 0: copy backup 1 to 0", "+10", SOURCE_IS_BACKUP, SOURCE_CHECKS,
            offer_commit(2, 1) + batch_echo("+10"),
            'the backup file is also a source file "a.bin.0"', before=EMPTY),
    # The patch data file's name is a backup name of its source.
    refused("patch data file is backup 0: commit", "*", PATCH_IS_BACKUP, PATCH_CHECKS,
            offer_commit(2, 0) + batch_echo("*"),
            'the backup file is also a patch data file "defs.0"', patch="defs.0",
            before=new_backup(0)),
    refused("patch data file is backup 0: copy from the sources", "+-0", PATCH_IS_BACKUP,
            PATCH_CHECKS, offer_commit(2, 0) + batch_echo("+-0"),
            'the backup file is also a patch data file "defs.0"', patch="defs.0", before=EMPTY),
    refused("patch data file is backup 0: delete all", "--", PATCH_IS_BACKUP, PATCH_CHECKS,
            offer_commit(2, 0) + batch_echo("--"),
            'the backup file is also a patch data file "defs.0"', patch="defs.0"),
    # Two patches: the target holds the first, so the batch commits the second with backup 0.
    refused("second patch's source is backup 0: commit", "x", SECOND_SOURCE_IS_BACKUP,
            check(("one.bin", "one.bin.0"), 2, 0, "first"),
            OFFER_SECOND + batch_echo("x") + backups_line(0),
            'the backup file is also a source file "one.bin.0"', patch=("p1.txt", "p2.txt"),
            before=new_backup(0)),
    refused("second patch data file is backup 0: commit", "x", SECOND_PATCH_IS_BACKUP,
            check(("x", "y"), 2, 0, "first"), OFFER_SECOND + batch_echo("x") + backups_line(0),
            'the backup file is also a patch data file "x.0"', patch=("x.txt", "x.0"),
            before=new_backup(0)),
    # Links to the target under a backup's name.
    refused("hard link to the target as backup 3: commit", "-3", LINKED, LINKED_CHECKS,
            offer_commit(2, 3) + batch_echo("-3"),
            'the backup file is also the target file "a.bin.3"', before=new_backup(3),
            setup=hard_link("t/game.bin", "a.bin.3")),
    refused("symbolic link to the target as backup 9: commit", "-9", LINKED, LINKED_CHECKS,
            offer_commit(2, 9) + batch_echo("-9"),
            'the backup file is also the target file "a.bin.9"', before=new_backup(9),
            setup=symbolic_link("t/game.bin", "a.bin.9"), flavours=("linux",)),
]
