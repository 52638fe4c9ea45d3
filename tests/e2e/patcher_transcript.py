"""Tavrolinde's transcript, piece by piece, and the hooks that its end-to-end cases share.

Each builder returns one piece of output as the program prints it, with the colour tags of
e2e.py; the case modules (cases_*.py) join them into whole transcripts. The runner's folder is
the first entry of sys.path (Python puts a script's folder there), so case modules import this
one by name wherever the runner is started from.
"""

import shutil
import subprocess

from e2e import Case, CaseFailure

# --------------------------------------------------------------------------------------------
# The start of a run

BANNER = "{LightRed}\n\t\t\t\tTavrolinde {Yellow}v1.0{White}, {LightGreen}Zubrovaniel!\n{Default}"
EMPTY = "\n{Default}"  # a lone EndLine
TARGET = "t{/}game.bin"  # the usual target file
TARGET_FULL = "{CWD}{/}t{/}game.bin"


def header(label: str, value: str) -> str:
    return "{White}" + label + '\t"{Yellow}' + value + '{White}"\n{Default}'


def batch_line(request: str) -> str:
    return "{White}Batch request:\t{Yellow}" + request + "\n{Default}"


def opening(patch: str = "defs.txt", offset: str = "0", target: str = TARGET, batch: str = "",
            forced: bool = False, second: str = "") -> str:
    """The banner and the header lines up to "Target: ". batch: the batch request, if any;
    forced: the "*name*" form, which has no patch line; second: the second patch of two."""
    text = BANNER + (batch_line(batch) if batch else "")
    if second:
        text += header("Patch 1: ", patch) + header("Patch 2: ", second)
    elif not forced:
        text += header("Patch:  ", patch)
    return text + header("Offset: ", offset) + header("Target: ", target)


def file_line(path: str) -> str:
    return "\n{White}FILE: {LightGreen}" + path + "\n{Default}"


def process_line(name: str, pid: str = "{PID}") -> str:
    return '\n{White}PROCESS: {LightGreen}"' + name + '" (' + pid + ")\n{Default}"


def start(target: str = TARGET, **opening_args) -> str:
    """The opening and the line that names the target found: TARGET is the file, any other
    target the memholder process named by its id."""
    found = file_line(TARGET_FULL) if target == TARGET else process_line("{PID}")
    return opening(target=target, **opening_args) + found


def not_writable(what: str) -> str:
    """The warning of a target that can be read but not written; the run goes on."""
    return ("\n{LightMagenta}ERROR: {LightRed}" + what
            + "{LightCyan} pathing this target is impossible!\n{Default}")


WRITE_DENIED = not_writable("write access denied,")  # a file
WRITING_DENIED = not_writable("writing access denied,")  # a process

# --------------------------------------------------------------------------------------------
# The check pass

VERDICT_COLOURS = {"OK": "LightGreen", "equal": "Yellow", "skipped": "LightMagenta",
                   "overlap": "LightCyan", "first": "LightGreen", "second": "Yellow",
                   "none": "LightMagenta"}


def check(source, size: int, address, verdict: str) -> str:
    """One "Check:" line. source: a source's name, or in a two-patch run the pair of names
    (patch 1's, patch 2's), where "equal" (the two sources alike) is light red. A verdict not in
    the table is a target routine's own message, in light red."""
    names = source if isinstance(source, tuple) else (source,)
    colour = VERDICT_COLOURS.get(verdict, "LightRed")
    if len(names) == 2 and verdict == "equal":
        colour = "LightRed"
    return ("{LightCyan}   Check: {White}" + "/".join('"' + name + '"' for name in names)
            + " (size: " + str(size) + ") to " + str(address) + " - {Default}{" + colour + "}"
            + verdict + "\n{Default}")


def check_pass(*lines: str) -> str:
    return EMPTY + "".join(lines) + EMPTY


# --------------------------------------------------------------------------------------------
# The prompt

PROMPT = "{LightGreen}>> {Default}"


def backups_line(*numbers) -> str:
    if not numbers:
        return "{Yellow}No previous backups found\n{Default}" + EMPTY
    listed = ",".join('"' + str(n) + '"' for n in numbers)
    return ("{LightCyan}Found backups: {White}" + str(len(numbers)) + " (" + listed + ")\n{Default}"
            + EMPTY)


def white_lines(*lines) -> str:
    return "".join("{White}\t" + line + "\n{Default}" for line in lines)


def offer_commit(change_bytes: int, *backups) -> str:
    """What a single-patch run shows before its prompt when the target differs: the backups
    found, the offer to commit, and the help, which names more commands when there are backups."""
    text = (backups_line(*backups) + "{LightGreen}=== Press ENTER to commit the patch (bytes: "
            + str(change_bytes) + ") with auto backup 0 ===\n\n{Default}")
    lines = ['To set a new name for the backup: type any of "-1", "-2" , ... , "-9"']
    if backups:
        lines += ['Also you can type "0" "1" , "2" ... , "9" to restore from other backup',
                  'Type "--" to delete all backups and exit; also you can manage with "+"']
    lines += ['If you need to refresh the patch from an actual data, type "-0"']
    return text + white_lines(*lines)


def no_changes(*backups) -> str:
    """The same when nothing differs: the help is only there when there are backups."""
    text = (backups_line(*backups)
            + "{LightMagenta}=== No changes to be made, press ENTER to exit ===\n\n{Default}")
    if backups:
        text += white_lines(
            'You can type "0", "1", "2" ... , "9" to restore an existing backup',
            "To copy one backup to another, use the following syntax:",
            'Type "+XY" to copy from X to Y; use "-" to refer the source patch files',
            'For example "+01", "+58", "+-3", "+6-"; type "+X" to test memory for X')
    return text


def batch_echo(request: str) -> str:
    """The prompt answered with the batch request."""
    return PROMPT + "{LightGreen}" + request + "\t\t{Yellow}[batch input]\n{Default}"


def wrong_input(answer: str) -> str:
    return ('{LightRed}Wrong input: {LightMagenta}"{Yellow}' + answer
            + '{LightMagenta}", try again!\n\n{Default}')


def warning(text: str, empty_line: bool = False) -> str:
    """A "WARNING:" line, with an empty line after it if asked."""
    line_end = "\n\n" if empty_line else "\n"
    return "{LightRed}WARNING: {LightMagenta}" + text + line_end + "{Default}"


def auto_continue(colour: str) -> str:
    return "{" + colour + "}[auto continue]\n{Default}"


def confirmation(text: str, batch: bool, auto_colour: str = "LightCyan") -> str:
    """A warning that any line answers; a batch run answers it itself."""
    return warning(text) + (auto_continue(auto_colour) if batch else "")


# --------------------------------------------------------------------------------------------
# Commit, restore and the other loops over the sources

def item_line(label: str, description: str, verdict: str = "OK",
              label_colour: str = "LightCyan") -> str:
    """One line of a loop over the sources: the label, the white description, then the verdict:
    "OK" light green, "equal" yellow, any other light red. Without a verdict the line stops
    there (the loop failed on that item)."""
    text = "{" + label_colour + "}" + label + "{White}" + description + "{Default}"
    if not verdict:
        return text
    colour = {"OK": "LightGreen", "equal": "Yellow"}.get(verdict, "LightRed")
    return text + "{" + colour + "}" + verdict + "\n{Default}"


def write(name: str, at, verdict: str = "OK") -> str:
    return item_line("   Write: ", '"' + name + '" to ' + str(at) + "  - ", verdict)


def backup(name: str, at) -> str:
    return item_line("   Backup: ", '"' + name + '" from ' + str(at) + "  - ")


def load(name: str, at, verdict: str) -> str:
    return item_line("   Load: ", '"' + name + '" to ' + str(at) + "  - ", verdict)


def save(at, name: str) -> str:
    return item_line("   Save: ", str(at) + ' to "' + name + '" - ')


def new_backup(number: int) -> str:
    return EMPTY + EMPTY + "{Yellow}New backup name: {White}" + str(number) + "\n{Default}" + EMPTY


def restoring(number: int) -> str:
    return (EMPTY + EMPTY + "{LightGreen}Restoring from backup: " + str(number) + "\n{Default}"
            + EMPTY)


# --------------------------------------------------------------------------------------------
# The end of a run

PATCHING_DONE = "Patching done, press ENTER to exit..."
RESTORING_DONE = "Backup restoring done, press ENTER to exit..."
NOTHING_TO_CHANGE = "Nothing to change, press ENTER to exit..."
REBUILDING_DONE = "Patch rebuilding done, press ENTER to exit..."
NOTHING_TO_DO = "[nothing to do, exiting]"
WRONG_BATCH_INPUT = "Wrong batch input, exiting!"


def finish(message: str, batch: bool = False) -> str:
    """A good end; a batch run does not wait for ENTER."""
    text = "\n{Yellow}" + message + "\n\n{Default}"
    return text + ("{LightCyan}[auto exit]\n{Default}" if batch else "")


def fail(message: str, batch: bool = False) -> str:
    """An error that ends the run; a batch run does not wait for ENTER."""
    text = "\n\n\n{LightRed}Error: {LightMagenta}" + message + "\n\n{Default}"
    if batch:
        return text + "{LightCyan}[auto exit]\n{Default}"
    return text + "{Yellow}(press ENTER to exit)\n{Default}"


# --------------------------------------------------------------------------------------------
# Hooks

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


def commits(request: str) -> bool:
    """Whether a batch request commits: "*", or "-1" to "-9" for a named backup."""
    return request == "*" or (len(request) == 2 and request[0] == "-" and request[1] in "123456789")


def earlier_runs(*batch_requests, target: str = TARGET, offset: str = "0"):
    """A setup that runs Tavrolinde in batch use before the case, once per request (a commit
    ends with exit code 1, a restore with 0)."""

    def setup(ctx) -> None:
        for request in batch_requests:
            run_tavrolinde(ctx, ["defs.txt", offset, target, request], 1 if commits(request) else 0)

    return setup


# The addresses {D<offset>} that start_memholder provides.
MEM_OFFSETS = (0, 4, 6, 8)


def start_memholder(ctx, program: str = "memholder", options: tuple = ()) -> None:
    """Starts memholder (or a copy of it) with these options on mem.bin, whose bytes start its
    data block. Provides {PID}, {DATA} (the block's address), {NOACCESS} (a page without access)
    and {D<offset>}."""
    holder = ctx.start(program, [*options, "mem.bin"])
    fields = dict(item.split("=", 1) for item in holder.read_line().split())
    ctx.subs["PID"] = fields["pid"]
    ctx.subs["DATA"] = fields["data"]
    ctx.subs["NOACCESS"] = fields["noaccess"]
    for offset in MEM_OFFSETS:
        ctx.subs[f"D{offset}"] = str(int(fields["data"]) + offset)
    ctx.memholder = holder


def memholder_then(*batch_requests):
    """A setup that starts memholder, then runs Tavrolinde on it in batch use once per request."""

    def setup(ctx) -> None:
        start_memholder(ctx)
        earlier_runs(*batch_requests, target="{PID}", offset="{DATA}")(ctx)

    return setup


def memory_is(expected: str):
    """A check that the memholder block starts with these bytes."""

    def check_memory(ctx, result) -> None:
        ctx.memholder.write(f"dump 0 {len(expected)}\n")
        actual = ctx.memholder.read_line()
        wanted = expected.encode("latin-1").hex()
        assert actual == wanted, f"memory holds {actual}, expected {wanted}"

    return check_memory


def hold(relative: str, share: str = "exclusive", access: str = "readwrite"):
    """A setup in which the fileholder helper keeps a file open with that share mode."""

    def setup(ctx) -> None:
        line = ctx.start("fileholder", [relative, share, access]).read_line()
        if not line.endswith(" held"):
            raise CaseFailure(f"fileholder said {line!r}")

    return setup


class _Undo:
    """Put among the context's helpers, so that the runner undoes a change at the end of a case
    before it removes the working directory, whatever happened in between."""

    def __init__(self, action):
        self.action = action

    def stop(self) -> None:
        self.action()


def undo_at_end(ctx, action) -> None:
    ctx.helpers.append(_Undo(action))


def make_immutable(ctx, path: str) -> None:
    """chattr +i, for root, whom permissions do not stop; undone at the end of the case."""
    chattr = shutil.which("chattr")
    if not chattr or subprocess.run([chattr, "+i", path]).returncode != 0:
        raise CaseFailure("cannot make a file immutable (chattr +i) here")
    undo_at_end(ctx, lambda: subprocess.run([chattr, "-i", path]))


# --------------------------------------------------------------------------------------------
# Cases


def run_case(name: str, expect: str, batch: str = "", patch: str = "defs.txt", offset: str = "0",
             target: str = TARGET, forced: bool = False, second: str = "", **kwargs) -> Case:
    """A Tavrolinde run on its arguments, in batch use when there is a batch request; expect:
    what follows the start (see start)."""
    if forced:
        patches = "*" + patch + "*"
    else:
        patches = patch + "*" + second if second else patch
    args = [patches, offset, target] + ([batch] if batch else [])
    return Case(name=name, program="Tavrolinde", args=args,
                expect=start(target=target, patch=patch, offset=offset, batch=batch,
                             forced=forced, second=second) + expect,
                **kwargs)


def memholder_run(name: str, expect: str, memory=None, earlier=(), offset: str = "{DATA}",
                  **kwargs) -> Case:
    """A run on memholder after the earlier batch runs on it; memory: what its block starts with
    at the end, if that is checked."""
    check_memory = memory_is(memory) if memory is not None else None
    return run_case(name, expect, offset=offset, target="{PID}", setup=memholder_then(*earlier),
                    check=check_memory, **kwargs)
