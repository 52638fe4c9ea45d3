"""Oskavendrile: the help, the usage complaint, and the search for the emulated main RAM in a
running fake_emulator helper, found by process id or by executable name, in every format.

fake_emulator prints "pid=<id> start=<address>" once its markers are in place; the expected
line is formatted from that address here. The exit code is the address where the platform
carries it whole: under wine the Windows exit code reaches us cut to its low byte (1 where that
byte is 0), and on Linux a found address exits with 1.
"""

import os
import shutil

from e2e import Case, CaseFailure

HELP = (
    "\n"
    "Oskavendrile v1.1, Zubrovaniel!\n"
    "A tool for getting real address of game RAM from\n"
    "                      any PlayStation1 emulator.   Usage:\n"
    '1) Load "KESTUL.EXE" ( / .PSX / .BIN / .ISO ) in your emulator and run it;\n'
    "2) You should see green-blue screen flashing in the game window;\n"
    "3) Pause emulation if you can. Or don`t do it;\n"
    "4) Drag and drop emulator`s executable to Oskavendrile.bat!\n"
    "\n"
    "      Command-line options:\n"
    "Oskavendrile.exe [name | pid] [/type]\n"
    '"name/pid" = executable name or processID of emulator.\n'
    "                   (default probably is the last created process)\n"
    '"type" = /0 for decimal, others for hexadecimal:\n'
    " = /1 will add zeroes at beginning to make 8 digits;\n"
    " = /2 will add 0x and zeroes; [default]\n"
    " = /3 will add $ and zeroes;\n"
    ' = /4 will add "h" at the end and zeroes;\n'
    " Use /-1, /-2, /-3, /-4 accordingly to NOT add leading zeroes.\n"
    "\n"
    "Program will print result to the standard output,\n"
    "Result will be zero if game RAM isn`t found.\n"
    "Also, result is returned as the program exit code (%errorlevel%)\n"
    "\n"
    "Oskavendrile.exe [name | pid] [/type] [--all] [--exe FILE]\n"
    '"--exe FILE" = find game RAM by the game`s own code while it runs, no\n'
    "               KESTUL.EXE needed: FILE is the game`s executable (PS-X EXE)\n"
    "               or its CD image (.ISO, or .BIN of 2352-byte sectors);\n"
    '"--all" = print every place found, one per line with a note after a tab;\n'
    "          the exit code is then the number of places.\n"
    "Explanations (why nothing was found, and where) go to the standard error.\n"
)

WRONG_USAGE = "Wrong usage. Try /? for help\n"


def formatted(result: int, option: int) -> str:
    """The result as the locator prints it with the format option."""
    if option == 0:
        return str(result)
    digits = ("%08X" if result <= 0xFFFFFFFF else "%016X") % result
    if option < 0:
        digits = digits.lstrip("0") or "0"
    return {1: "{}", 2: "0x{}", 3: "${}", 4: "{}h"}[abs(option)].format(digits)


def exit_code(result: int, flavour: str) -> int:
    if result == 0:
        return 0
    if flavour == "linux" or result > 0xFFFFFFFF:
        return 1
    # wine passes the low byte of the Windows exit code on, and 1 for a code whose low byte is 0
    return (result & 0xFF) or 1


def renamed_emulator(ctx) -> str:
    """A copy of fake_emulator under a name of this case's own, so that no other emulator that
    runs at the same time answers to it. Returns its path without the executable suffix."""
    source = ctx.exe("fake_emulator")
    stem = "ePSXe" + os.urandom(2).hex()[:3]
    suffix = ".exe" if ctx.flavour == "wine" else ""
    shutil.copy2(source, ctx.path(stem + suffix))
    return ctx.path(stem)


def emulator_setup(option: int, emulator_args=(), by_name=False, found=True):
    """Starts the emulator and puts its id ({PID}), the name to search for ({NAME}: the copy's
    name with A to Z in upper case) and the expected line ({RESULT}) into the substitutions.
    The emulator's helper is ctx.emulator."""

    def setup(ctx) -> None:
        program = renamed_emulator(ctx) if by_name else "fake_emulator"
        ctx.emulator = ctx.start(program, list(emulator_args))
        line = ctx.emulator.read_line()
        fields = dict(field.split("=", 1) for field in line.split())
        if set(fields) != {"pid", "start"}:
            raise CaseFailure(f"unexpected line from fake_emulator: {line!r}")
        result = int(fields["start"]) if found else 0
        ctx.subs["PID"] = fields["pid"]
        ctx.subs["NAME"] = (os.path.basename(program) + (".exe" if ctx.flavour == "wine" else "")).upper()
        ctx.subs["RESULT"] = formatted(result, option)
        ctx.case.exit_code = exit_code(result, ctx.flavour)

    return setup


def resident_mib(pid: int) -> float:
    """The resident memory of a process (VmRSS of /proc/PID/status), in MiB."""
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    raise CaseFailure(f"no VmRSS for process {pid}")


def watching_resident_memory(setup):
    """The setup, then the emulator's resident memory noted for growth_at_most."""

    def watched(ctx) -> None:
        setup(ctx)
        ctx.resident_before = resident_mib(ctx.emulator.pid)

    return watched


def growth_at_most(mib: float):
    """A check: the emulator's resident memory grew by no more than `mib` during the run."""

    def check(ctx, result) -> None:
        growth = resident_mib(ctx.emulator.pid) - ctx.resident_before
        assert growth <= mib, f"the emulator's resident memory grew by {growth:.1f} MiB"

    return check


def errorlevel_check(low: int, high: int, errorlevel):
    """A check: the found address lies in [low, high), and cmd's %errorlevel% after the run is
    errorlevel(address). Under wine only the exit code's low byte reaches this machine; cmd sees
    the whole 32-bit exit code, signed."""

    def check(ctx, result) -> None:
        address = int(ctx.subs["RESULT"], 16)
        assert low <= address < high, f"the RAM at 0x{address:X}, not in [0x{low:X}, 0x{high:X})"
        shown = ctx.run_batch(['@"{EXE}" {PID} >nul', "@echo %errorlevel%"]).strip()
        assert shown == str(errorlevel(address)), f"errorlevel {shown}, not {errorlevel(address)}"

    return check


def errorlevel_case(machine: str, placement: str, emulator_args: list, low: int, high: int,
                    errorlevel) -> Case:
    def setup(ctx) -> None:
        emulator_setup(2, emulator_args)(ctx)
        ctx.subs["EXE"] = ctx.program_path(ctx.exe("Oskavendrile"))

    return Case(
        name=f"{machine} program, the RAM {placement}: the address and its exit code",
        program="Oskavendrile",
        args=["{PID}"],
        expect="{RESULT}\n",
        setup=setup,
        check=errorlevel_check(low, high, errorlevel),
        flavours=("wine",),
        machines=(machine,),
    )


# The exit code that carries a found address, where x86 and x64 programs differ: a 32-bit program
# (large address aware) has addresses up to 4 GiB and exits with all 32 bits of one, which cmd
# shows negative from 2 GiB on; a 64-bit program's address above 4 GiB does not fit, so it exits
# with 1. fake_emulator's --at-top puts the RAM at the highest free addresses.
ERRORLEVEL_ROWS = [
    ("x86", "below 2 GiB", [], 0x10000, 2**31, lambda address: address),
    ("x86", "at or above 2 GiB", ["--at-top"], 2**31, 2**32, lambda address: address - 2**32),
    ("x64", "above 4 GiB", ["--at-top"], 2**32, 2**64, lambda address: 1),
]


def format_case(option: int) -> Case:
    args = ["{PID}"] if option == 2 else ["{PID}", f"/{option}"]
    return Case(
        name=f"found by process id, format /{option}",
        program="Oskavendrile",
        args=args,
        expect="{RESULT}\n",
        setup=emulator_setup(option),
    )


CASES = [
    Case(name="help on /?", program="Oskavendrile", args=["/?"], expect=HELP),
    Case(name="help on -h after a name and a format", program="Oskavendrile",
         args=["emu.exe", "/3", "-h"], expect=HELP),
    Case(name="help on a name with a question mark", program="Oskavendrile",
         args=["emu?.exe"], expect=HELP),
    Case(name="wrong usage: format 5", program="Oskavendrile", args=["/5"], expect=WRONG_USAGE),
    Case(name="wrong usage: /H", program="Oskavendrile", args=["/H"], expect=WRONG_USAGE),
    Case(name="wrong usage: two names, before a help request", program="Oskavendrile",
         args=["emu.exe", "other.exe", "/?"], expect=WRONG_USAGE),
] + [format_case(option) for option in (0, 1, 2, 3, 4, -1, -2, -3, -4)] + [
    Case(
        name="found by process id with blanks around it, format /x3",
        program="Oskavendrile",
        args=["  {PID}\t", "/x3"],
        expect="{RESULT}\n",
        setup=emulator_setup(3),
    ),
    Case(
        name="found by executable name in another letter case",
        program="Oskavendrile",
        args=["{NAME}"],
        expect="{RESULT}\n",
        setup=emulator_setup(2, by_name=True),
    ),
    Case(
        name="found by executable name, format /-0",
        program="Oskavendrile",
        args=["/-0", "{NAME}"],
        expect="{RESULT}\n",
        setup=emulator_setup(0, by_name=True),
    ),
    Case(
        name="start marker twice: not found",
        program="Oskavendrile",
        args=["{PID}", "/-3"],
        expect="$0\n",
        setup=emulator_setup(-3, ["--duplicate-start"], found=False),
    ),
    Case(
        name="a region that cannot be read: Err!, then the address",
        program="Oskavendrile",
        args=["{PID}", "/1"],
        expect="Err!\n{RESULT}\n",
        setup=emulator_setup(1, ["--unreadable-region"]),
        # Wine reads another process through its mem file, past any page protection.
        flavours=("linux",),
    ),
    Case(
        name="the RAM near the end of a region far larger than a piece",
        program="Oskavendrile",
        args=["{PID}"],
        expect="{RESULT}\n",
        setup=emulator_setup(2, ["--block-mib", "40", "--fill"]),
    ),
    Case(
        name="the RAM beside thousands of small regions",
        program="Oskavendrile",
        args=["{PID}"],
        expect="{RESULT}\n",
        setup=emulator_setup(2, ["--mappings", "4000"]),
    ),
    Case(
        name="a never-touched GiB in front of the RAM: found, and the emulator does not grow",
        program="Oskavendrile",
        args=["{PID}"],
        expect="{RESULT}\n",
        setup=watching_resident_memory(emulator_setup(2, ["--untouched-mib", "1024"])),
        check=growth_at_most(4),
        flavours=("linux",),
    ),
    Case(
        name="never-touched memory in front of the RAM: found",
        program="Oskavendrile",
        args=["{PID}"],
        expect="{RESULT}\n",
        setup=emulator_setup(2, ["--untouched-mib", "64"]),
        flavours=("wine",),
    ),
    Case(
        name="the RAM in a memory file, found in a view that the emulator never touched",
        program="Oskavendrile",
        args=["{PID}"],
        expect="{RESULT}\n",
        setup=emulator_setup(2, ["--shared-views"]),
    ),
    Case(
        name="emulator without the test program: not found",
        program="Oskavendrile",
        args=["{PID}"],
        expect="0x00000000\n",
        setup=emulator_setup(2, ["--no-markers"], found=False),
    ),
] + [errorlevel_case(*row) for row in ERRORLEVEL_ROWS]
