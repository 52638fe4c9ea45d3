"""Input that is not a file: FIFOs, sockets, devices and directories named as sources, targets or
backups. Each run ends (none waits for a writer at the other end of a FIFO), refuses before it
reads from such a name, and creates nothing beside it. The reason goes to standard error.

Under wine a FIFO and a character device of this machine appear as a pipe and a character device
of the Z: drive; a socket cannot be opened at all.
"""

import os
import shutil
import socket
import subprocess

from e2e import Case, CaseSkipped
from patcher_transcript import (BANNER, PATCHING_DONE, TARGET, batch_echo, batch_line, check,
                                check_pass, fail, file_line, finish, header, new_backup,
                                offer_commit, opening, undo_at_end, write)

# Every run is a batch commit: a run that got through would change files.
REQUEST = "*"
SOURCES = {"defs.txt": "0 a.bin\n", "a.bin": "AB"}
GAME = "0123456789"


def make_fifo(relative: str):
    def setup(ctx) -> None:
        os.mkfifo(ctx.path(relative))

    return setup


def make_socket(relative: str):
    """A listening Unix socket under that name, kept open until the case ends."""

    def setup(ctx) -> None:
        server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        server.bind(ctx.path(relative))
        server.listen(1)
        undo_at_end(ctx, server.close)

    return setup


def stderr_says(*texts):
    """A check that standard error explains the refusal."""

    def check_stderr(ctx, result) -> None:
        for text in texts:
            assert text in result.stderr, f"standard error lacks {text!r}: {result.stderr!r}"

    return check_stderr


def source_refused(name: str, source: str, kind, **kwargs) -> Case:
    """A run whose patch data file names `source`, which is not a regular file: refused while
    the patch data file is read, before the offset and the target are looked at. kind: what
    standard error calls it; None where the system cannot see it at all."""
    explained = kind and stderr_says('"' + source + '" is ' + kind
                                     + "; a source must be a regular file")
    return Case(
        name=name, program="Tavrolinde", args=["defs.txt", "0", TARGET, REQUEST],
        files={"defs.txt": "0 " + source + "\n", TARGET: GAME},
        expect=BANNER + batch_line(REQUEST) + header("Patch:  ", "defs.txt")
        + fail('source file not found: "' + source + '"', batch=True),
        check=explained or None,
        expect_files={TARGET: GAME, source + ".0": None}, **kwargs)


def target_case(name: str, target: str, expect: str, **kwargs) -> Case:
    """A run on SOURCES whose target is `target`; expect: what follows the "Target: " line."""
    return Case(name=name, program="Tavrolinde", args=["defs.txt", "0", target, REQUEST],
                files=SOURCES, expect=opening(target=target, batch=REQUEST) + expect,
                **kwargs)


def target_refused(name: str, target: str, shown: str, kind: str, **kwargs) -> Case:
    """A target that exists but is no regular file or block device: refused as unreadable
    after its "FILE:" line, before any byte is read."""
    return target_case(name, target,
                       file_line(shown) + fail('can`t open target file: "' + target + '"',
                                               batch=True),
                       check=stderr_says(kind + "; a file target must be a regular file or a "
                                         "block device"),
                       expect_files={"a.bin.0": None}, **kwargs)


# --------------------------------------------------------------------------------------------
# A block device as the target: a loop device over an image file (Linux, as root)

IMAGE = "0123456789abcdef" * 64  # 1 KiB, a whole number of 512-byte sectors


def attach_loop_device(ctx) -> None:
    """Attaches disk.img to a free loop device, as {DEV}; skips where that cannot be done."""
    losetup = shutil.which("losetup") or "/usr/sbin/losetup"
    if os.geteuid() != 0 or not os.path.exists(losetup):
        raise CaseSkipped("a loop device needs root and losetup")
    attach = subprocess.run([losetup, "--find", "--show", ctx.path("disk.img")],
                            capture_output=True, text=True)
    if attach.returncode != 0:
        raise CaseSkipped("no loop device: " + attach.stderr.strip())
    device = attach.stdout.strip()
    undo_at_end(ctx, lambda: subprocess.run([losetup, "--detach", device]))
    ctx.subs["DEV"] = device


def image_patched(ctx, result) -> None:
    """The commit reached the image through the device, and the backup holds the old bytes."""
    with open(ctx.path("disk.img"), "rb") as handle:
        image = handle.read()
    assert image[:2] == b"AB" and image[2:] == IMAGE.encode()[2:], "the image was not patched"
    with open(ctx.path("a.bin.0"), "rb") as handle:
        assert handle.read() == b"01", "backup 0 does not hold the device's old bytes"


CASES = [
    # The three reported runs: each used to hang for ever, or to create /dev/urandom.0.
    target_refused("a FIFO as the target", "t{/}pipe", "{CWD}{/}t{/}pipe", "is a FIFO (named pipe)",
                   setup=lambda ctx: (os.makedirs(ctx.path("t")), make_fifo("t/pipe")(ctx)),
                   flavours=("linux",)),
    # Wine does not show a FIFO as an existing file.
    target_case("a FIFO as the target", "t{/}pipe", fail('target file not found "t{/}pipe"',
                                                          batch=True),
                setup=lambda ctx: (os.makedirs(ctx.path("t")), make_fifo("t/pipe")(ctx)),
                expect_files={"a.bin.0": None}, flavours=("wine",)),
    source_refused("a FIFO as a source", "pipe.bin", "a FIFO (named pipe)",
                   setup=make_fifo("pipe.bin")),
    source_refused("/dev/urandom as a source", "/dev/urandom", "a character device",
                   flavours=("linux",)),
    source_refused("/dev/urandom as a source", "Z:\\dev\\urandom", "a character device",
                   flavours=("wine",)),
    source_refused("the NUL device as a source", "NUL", "a character device",
                   flavours=("wine",)),
    source_refused("a socket as a source", "sock.bin", "a socket", setup=make_socket("sock.bin"),
                   flavours=("linux",)),
    # Wine cannot open a socket: no such file.
    source_refused("a socket as a source", "sock.bin", None, setup=make_socket("sock.bin"),
                   flavours=("wine",)),
    # A patch data file that is a FIFO is never read.
    Case(name="a FIFO as the patch data file", program="Tavrolinde",
         args=["pipe.txt", "0", TARGET, REQUEST], setup=make_fifo("pipe.txt"),
         expect=BANNER + batch_line(REQUEST) + header("Patch:  ", "pipe.txt")
         + fail("can`t open patch data file", batch=True), flavours=("linux",)),
    Case(name="a FIFO as the patch data file", program="Tavrolinde",
         args=["pipe.txt", "0", TARGET, REQUEST], setup=make_fifo("pipe.txt"),
         expect=BANNER + batch_line(REQUEST) + header("Patch:  ", "pipe.txt")
         + fail("patch data file not found", batch=True), flavours=("wine",)),
    # Other targets that are no files.
    target_case("a directory as the target", ".{/}dir",
                fail('target file not found ".{/}dir"', batch=True),
                setup=lambda ctx: os.makedirs(ctx.path("dir")), expect_files={"a.bin.0": None}),
    target_refused("a character device as the target", "/dev/zero", "/dev/zero",
                   "is a character device", flavours=("linux",)),
    target_refused("a socket as the target", ".{/}sock", "{CWD}{/}sock", "is a socket",
                   setup=make_socket("sock"), flavours=("linux",)),
    # A backup that is no regular file is no backup: not listed, and a commit will not write it.
    Case(name="a FIFO under the backup's name", program="Tavrolinde",
         args=["defs.txt", "0", TARGET, REQUEST], files={**SOURCES, TARGET: GAME},
         setup=make_fifo("a.bin.0"),
         expect=opening(batch=REQUEST) + file_line("{CWD}{/}t{/}game.bin")
         + check_pass(check("a.bin", 2, 0, "OK")) + offer_commit(2) + batch_echo(REQUEST)
         + new_backup(0) + fail('can`t open backup file for writing: "a.bin.0"', batch=True),
         expect_files={TARGET: GAME}, flavours=("linux",)),
    Case(name="a FIFO under the name of the backup to restore", program="Tavrolinde",
         args=["defs.txt", "0", TARGET, "3"], files={**SOURCES, TARGET: GAME},
         setup=make_fifo("a.bin.3"),
         expect=opening(batch="3") + file_line("{CWD}{/}t{/}game.bin")
         + check_pass(check("a.bin", 2, 0, "OK")) + offer_commit(2) + batch_echo("3")
         + fail("Backup not found: 3, exiting.", batch=True),
         expect_files={TARGET: GAME}, flavours=("linux",)),
    # A whole disk is a legitimate target.
    Case(name="a block device as the target", program="Tavrolinde",
         args=["defs.txt", "0", "{DEV}", REQUEST], files={**SOURCES, "disk.img": IMAGE},
         setup=attach_loop_device,
         expect=opening(target="{DEV}", batch=REQUEST) + file_line("{DEV}")
         + check_pass(check("a.bin", 2, 0, "OK")) + offer_commit(2) + batch_echo(REQUEST)
         + new_backup(0) + write("a.bin", 0) + finish(PATCHING_DONE, batch=True),
         exit_code=1, check=image_patched, flavours=("linux",)),
]
