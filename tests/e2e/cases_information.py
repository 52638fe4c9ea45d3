"""What a user asks before the first real run: the patcher's usage text and both programs'
versions, and a terminal that cannot show colours (TERM=dumb).

A help or version request is the one argument of Tavrolinde; with any other argument beside it
the short command line is refused as always. The answers are plain text (the colour runs of
these cases see no colour either) and end with exit code 0 without reading anything.
"""

import os
import pty
import select
import subprocess

from e2e import Case, CaseFailure
from patcher_transcript import fail
from project_version import project_version

VERSION = project_version()

USAGE = (
    "Tavrolinde " + VERSION + ": applies a patch to a file or to a running process's memory.\n"
    "\n"
    "Usage: Tavrolinde patch offset target [answer]\n"
    "\n"
    '  patch   the patch data file: one line "offset source-file" per source\n'
    "          *patch*   forced mode: writes every source and keeps no backups\n"
    "          one*two   toggles between two alternative patches\n"
    "  offset  added to each offset (decimal, or hexadecimal: 1A0h, $1A0, 0x1A0)\n"
    '  target  a file, as a path with "{/}" in it (.{/}game.bin),\n'
    "          or a running process: its executable name or process id\n"
    '  answer  answers the prompt, for scripts ("*" stands for ENTER)\n'
    "\n"
    "Options, anywhere on the command line:\n"
    "  --dry-run  checks, then, instead of the prompt, shows for each source that\n"
    "             differs the target address of its first differing byte and up\n"
    '             to 16 bytes from there, old -> new ("Change:"); writes nothing\n'
    "  --disc     the target is a CD image (.cue, .bin or .iso): offsets count the\n"
    "             disc's data bytes, and the offset (or a line's\n"
    '             "DATA/FILE.BIN:offset") may name a file on it\n'
    "  --export FILE, --from N, --description TEXT, --import FILE DIR\n"
    '             patch files (below; a first value may also follow "=", as in\n'
    "             --export=FILE); not with --dry-run\n"
    "\n"
    "Commands at the prompt (backups are the files source.0 to source.9):\n"
    "  ENTER   commit the patch, keeping the target's bytes in backup 0\n"
    "  -N      commit the patch, keeping them in backup N (1 to 9)\n"
    "  N       restore backup N (0 to 9) into the target\n"
    "  -0      rebuild the source files from the target\n"
    "  +N      test backup N against the target\n"
    '  +NM     copy backup N to backup M ("-" for N or M: the source files)\n'
    "  --      delete all backups\n"
    "\n"
    "Patch files, written without a question:\n"
    "  Tavrolinde patch offset target --export FILE [--from N] [--description TEXT]\n"
    "          writes FILE, a PPF 3.0 (.ppf, with undo data) or an IPS (.ips),\n"
    "          that turns the target as backup N (0 unless given) holds it\n"
    "          into the target as it is now\n"
    "  Tavrolinde --import FILE DIR\n"
    "          turns a PPF, an IPS or a list of cheat codes into a patch run from DIR\n"
    "          (a new or empty folder): patch.txt, its sources and, from a PPF 3.0's\n"
    "          undo data, each source's backup 0\n"
    "\n"
    "Exit code: 1 after a completed commit, 0 otherwise; --export and --import:\n"
    "0 when the file or folder is written, 2 when refused.\n"
    "More: USER_GUIDE.md, installed with the programs ({DOC}).\n"
)


def doc_folder(ctx) -> None:
    """{DOC}: where the bundle puts the documents, below its top folder: doc\\ in the Windows
    zip, share/doc/tavrolinde (the Debian package's name) in the Linux tarball and .deb."""
    ctx.subs["DOC"] = "doc\\" if ctx.flavour == "wine" else "share/doc/tavrolinde"


UNFINISHED = "This is an unfinished version of Tavrolinde program"


def run_on_terminal(command: list, cwd: str, term: str) -> bytes:
    """Runs the command with a pseudo-terminal as its standard streams and TERM set; answers
    one ENTER and returns everything it wrote."""
    env = {k: v for k, v in os.environ.items() if k not in ("NO_COLOR", "CLICOLOR_FORCE")}
    env["TERM"] = term
    controller, terminal = pty.openpty()
    process = subprocess.Popen(command, cwd=cwd, env=env, stdin=terminal, stdout=terminal,
                               stderr=terminal, start_new_session=True)
    os.close(terminal)
    os.write(controller, b"\n")
    output = b""
    try:
        while True:
            ready, _, _ = select.select([controller], [], [], 20)
            if not ready:
                raise CaseFailure(f"no end of output with TERM={term}")
            try:
                chunk = os.read(controller, 4096)
            except OSError:  # the terminal closed: the program has ended
                break
            if not chunk:
                break
            output += chunk
    finally:
        os.close(controller)
        process.wait(timeout=20)
    return output


def colours_follow_term(ctx, result) -> None:
    """The same run on a terminal: colour with an ordinary TERM, plain text with TERM=dumb."""
    exe = ctx.exe("Tavrolinde")
    coloured = run_on_terminal([exe], ctx.workdir, "xterm")
    assert b"\x1b[91mError: " in coloured, f"no colours with TERM=xterm: {coloured!r}"
    plain = run_on_terminal([exe], ctx.workdir, "dumb")
    assert b"\x1b" not in plain, f"escape sequences with TERM=dumb: {plain!r}"
    assert b"Error: " + UNFINISHED.encode() in plain, plain


def usage_case(request: str) -> Case:
    return Case(name="patcher usage on " + request, program="Tavrolinde", args=[request],
                stdin="never read\n", expect=USAGE, setup=doc_folder)


CASES = [
    *(usage_case(request) for request in ("--help", "-h", "/?")),
    Case(name="patcher version", program="Tavrolinde", args=["--version"],
         expect="Tavrolinde " + VERSION + "\n"),
    # Only as the one argument: beside others it is a patch data file name.
    Case(name="patcher help request with a second argument", program="Tavrolinde",
         args=["--help", "0"], expect=fail(UNFINISHED)),
    # The long options are no arguments: beside them a request is still the only one.
    Case(name="patcher help request among the long options", program="Tavrolinde",
         args=["--dry-run", "--help", "--disc"], stdin="never read\n", expect=USAGE,
         setup=doc_folder),
    Case(name="patcher version after a long option", program="Tavrolinde",
         args=["--disc", "--version"], expect="Tavrolinde " + VERSION + "\n"),
    Case(name="locator version", program="Oskavendrile", args=["--version"],
         expect="Oskavendrile " + VERSION + "\n"),
    Case(name="locator version after a name and a format", program="Oskavendrile",
         args=["emu.exe", "/0", "--version"], expect="Oskavendrile " + VERSION + "\n"),
    Case(name="TERM=dumb: no colours on a terminal", program="Tavrolinde", args=[],
         env={"TERM": "dumb"}, colour=False, expect=fail(UNFINISHED), check=colours_follow_term,
         flavours=("linux",)),
]
