"""Oskavendrile beyond one pair of markers: RAM mapped from one memory file at several addresses
(mirrors count as one), a private copy beside them (a duplicate, listed by --all), the search by
the game's own code with --exe (a PS-X EXE, an ISO image, a raw BIN image and its .cue, all made
here; a .cue without its .bin and a compressed image refused), an emulator that keeps the game's
file or text in its memory beside the RAM (never the answer), and the explanations on standard
error, while standard output keeps the result lines alone.

mirrored_emulator prints "pid=<id> views=<a>,<b>,... copy=<address or 0>" once its RAM is ready.
"""

import os

from cases_locator import exit_code, formatted
from e2e import Case, CaseFailure
from psx_images import boot_disc, distinct_text, iso_image, psx_exe, raw_image

PREFIX = "Oskavendrile: "
LOAD_ADDRESS = 0x80018000
TEXT = distinct_text(0x6000)
EXE = psx_exe(LOAD_ADDRESS, TEXT)
ISO = iso_image(boot_disc(EXE))


def hexadecimal(address: int) -> str:
    return formatted(address, 2)


def expect_exit(ctx, result_address: int) -> None:
    """The exit code of a found address: exact on Linux; under wine only its low byte reaches us,
    and a low byte of 0 (as the 64 KiB-aligned views have) does not come through as 0, so there
    a found address needs a nonzero exit code (see found_exit_checked)."""
    if ctx.flavour == "linux" or result_address == 0:
        ctx.case.exit_code = exit_code(result_address, ctx.flavour)
    else:
        ctx.case.exit_code = None
        ctx.subs["FOUND"] = "1"


def found_exit_checked(check):
    def checked(ctx, result) -> None:
        if ctx.subs.get("FOUND"):
            assert result.exit_code != 0, "a found address exited with 0"
        if check:
            check(ctx, result)

    return checked


def start_mirrored(ctx, args: list) -> dict:
    line = ctx.start("mirrored_emulator", args).read_line()
    fields = dict(field.split("=", 1) for field in line.split())
    if set(fields) != {"pid", "views", "copy"}:
        raise CaseFailure(f"unexpected line from mirrored_emulator: {line!r}")
    views = [int(view) for view in fields["views"].split(",")]
    ctx.subs["PID"] = fields["pid"]
    return {"views": views, "copy": int(fields["copy"])}


def explained(*wanted):
    """A check: each wanted text (with {NAME} substitutions) is in an explanation line."""

    def check(ctx, result) -> None:
        lines = [line for line in result.stderr.splitlines() if line.startswith(PREFIX)]
        for text in wanted:
            text = text.format(**ctx.subs)
            assert any(text in line for line in lines), f"no explanation with {text!r} in {lines!r}"

    return check


def found_in_views(views: int, option: int = 2, emulator_args=()):
    def setup(ctx) -> None:
        ram = start_mirrored(ctx, [str(views), *emulator_args])
        lowest = min(ram["views"])
        ctx.subs["RESULT"] = formatted(lowest, option)
        ctx.subs["LOWEST"] = hexadecimal(lowest)
        ctx.subs["VIEWS"] = str(views)
        expect_exit(ctx, lowest)

    return setup


def with_copy(list_all: bool, option: int):
    def setup(ctx) -> None:
        ram = start_mirrored(ctx, ["3", "--copy"])
        lowest = min(ram["views"])
        lines = []
        for address in sorted(ram["views"] + [ram["copy"]]):
            note = "copy" if address in (lowest, ram["copy"]) else "mirror of " + formatted(lowest, option)
            lines.append(formatted(address, option) + "\t" + note + "\n")
        ctx.subs["LISTING"] = "".join(lines)
        ctx.case.exit_code = 4 if list_all else 0

    return setup


GAME_CUE = 'FILE "game.bin" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n'


def exe_setup(ctx) -> None:
    for name, data in (("game.exe", EXE), ("game.iso", ISO), ("game.bin", raw_image(ISO)),
                       ("game.cue", GAME_CUE.encode())):
        with open(ctx.path(name), "wb") as handle:
            handle.write(data)
    ram = start_mirrored(ctx, ["1", "--exe", "game.exe"])
    ctx.subs["RESULT"] = hexadecimal(ram["views"][0])
    ctx.subs["TEXT_AT"] = hexadecimal(ram["views"][0] + (LOAD_ADDRESS & 0x1FFFFF))
    expect_exit(ctx, ram["views"][0])


def exe_case(file: str) -> Case:
    return Case(
        name=f"--exe {file}: found by the game's code, part of its data changed",
        program="Oskavendrile",
        args=["--exe", file, "{PID}"],
        expect="{RESULT}\n",
        setup=exe_setup,
        check=found_exit_checked(explained("main RAM found at {RESULT}")),
    )


def start_caching(ctx, args: list) -> dict:
    """caching_emulator with game.exe: the RAM, and the RAM start its cached copy implies."""
    with open(ctx.path("game.exe"), "wb") as handle:
        handle.write(EXE)
    line = ctx.start("caching_emulator", ["game.exe", *args]).read_line()
    fields = dict(field.split("=", 1) for field in line.split())
    if set(fields) != {"pid", "ram", "copy"}:
        raise CaseFailure(f"unexpected line from caching_emulator: {line!r}")
    ctx.subs["PID"] = fields["pid"]
    ctx.subs["COPY"] = hexadecimal(int(fields["copy"]))
    return {"ram": int(fields["ram"]), "copy": int(fields["copy"])}


def cached(args: list, list_all: bool = False):
    """The RAM is the answer while the game runs (0 before it has run); --all notes each place."""
    copy_note = "copy" if "--text-only" in args else "copy of the file"

    def setup(ctx) -> None:
        places = start_caching(ctx, args)
        started = "--not-started" not in args
        result = places["ram"] if started else 0
        ctx.subs["RESULT"] = hexadecimal(result)
        notes = {places["copy"]: copy_note}
        if started:
            notes[places["ram"]] = "main RAM"
        ctx.subs["LISTING"] = "".join(f"{hexadecimal(address)}\t{notes[address]}\n"
                                      for address in sorted(notes))
        if list_all:
            ctx.case.exit_code = len(notes)
        else:
            expect_exit(ctx, result)

    return setup


def cached_case(what: str, args: list, explanation: str) -> list:
    return [
        Case(
            name=f"--exe, {what}",
            program="Oskavendrile",
            args=["--exe", "game.exe", "{PID}"],
            expect="{RESULT}\n",
            setup=cached(args),
            check=found_exit_checked(explained(explanation)),
        ),
        Case(
            name=f"--all --exe, {what}: each place with its note",
            program="Oskavendrile",
            args=["--all", "--exe", "game.exe", "{PID}"],
            expect="{LISTING}",
            setup=cached(args, list_all=True),
        ),
    ]


def unreadable_setup(ctx) -> None:
    line = ctx.start("fake_emulator", ["--unreadable-region"]).read_line()
    fields = dict(field.split("=", 1) for field in line.split())
    ctx.subs["PID"] = fields["pid"]
    ctx.subs["RESULT"] = formatted(int(fields["start"]), 1)
    expect_exit(ctx, int(fields["start"]))


def fallback_check(ctx, result) -> None:
    """Whatever the last listed process holds, standard output has the Part's lines only."""
    lines = result.stdout.splitlines()
    assert lines and all(line == "Err!" for line in lines[:-1]), f"output {result.stdout!r}"
    assert lines[-1].startswith("0x") and len(lines[-1]) in (10, 18), f"result {lines[-1]!r}"
    found = int(lines[-1], 16)
    if ctx.flavour == "linux" or found == 0:
        assert result.exit_code == exit_code(found, ctx.flavour), "exit code"
    else:
        assert result.exit_code != 0, "a found address exited with 0"
    explained('no process matched "mirrored_emulatorr": scanning the last listed process, ',
              "the closest listed names: mirrored_emulator")(ctx, result)


CASES = [
    Case(
        name="RAM mapped twice from one memory file: found at the lowest view",
        program="Oskavendrile",
        args=["{PID}"],
        expect="{RESULT}\n",
        setup=found_in_views(2),
        check=found_exit_checked(explained("the start marker found 2 times",
                                           "mirrors of one memory", "main RAM found at {LOWEST}",
                                           "with 1 mirror")),
    ),
    Case(
        name="RAM mapped three times: found at the lowest view, format /-4",
        program="Oskavendrile",
        args=["{PID}", "/-4"],
        expect="{RESULT}\n",
        setup=found_in_views(3, -4),
        check=found_exit_checked(explained("the end marker found 3 times",
                                           "mirrors of one memory")),
    ),
    Case(
        name="three views and a private copy: a duplicate, not found",
        program="Oskavendrile",
        args=["{PID}"],
        expect="0x00000000\n",
        setup=with_copy(False, 2),
        check=explained("the start marker found 4 times",
                        "2 memories that are not provably the same"),
    ),
    Case(
        name="three views and a private copy: --all lists them with their notes",
        program="Oskavendrile",
        args=["{PID}", "--all", "/-2"],
        expect="{LISTING}",
        setup=with_copy(True, -2),
    ),
    exe_case("game.exe"),
    exe_case("game.iso"),
    exe_case("game.bin"),
    exe_case("game.cue"),
    Case(
        name="--exe with a .cue whose .bin is missing: what to do on standard error, no search",
        program="Oskavendrile",
        args=["--exe", "lost.cue", "/0"],
        files={"lost.cue": GAME_CUE.replace("game.bin", "lost bin.bin")},
        expect="0\n",
        check=explained('"lost.cue": the image "lost bin.bin" that the cue sheet names cannot be '
                        "opened: ", "keep the .bin beside its .cue"),
    ),
    Case(
        name="--exe with a compressed image: what to do on standard error, no search",
        program="Oskavendrile",
        args=["--exe", "game.ecm", "/0"],
        files={"game.ecm": "ECM\0" + "x" * 100},
        expect="0\n",
        check=explained('"game.ecm": "game.ecm" is an ECM-compressed image: restore the .bin '
                        "first (unecm)"),
    ),
    *cached_case("the emulator keeps the whole file beside the RAM: the RAM", [],
                 "a copy of the file (its header or disc sectors in front of the text), not the "
                 "RAM: {COPY}"),
    *cached_case("the emulator keeps the file's text beside the RAM: the RAM", ["--text-only"],
                 "without the console's kernel call gates at RAM 0xA0, 0xB0 and 0xC0, a copy: "
                 "{COPY}"),
    *cached_case("the game has not run, only the cached file holds its code: 0", ["--not-started"],
                 "the game's code was found in copies only"),
    *cached_case("the game has not run, only the cached text holds its code: 0",
                 ["--not-started", "--text-only"], "the game's code was found in copies only"),
    Case(
        name="--exe with a truncated PS-X EXE: the reason on standard error, no search",
        program="Oskavendrile",
        args=["--exe", "cut.exe", "/0"],
        files={"cut.exe": EXE[:0x1000]},
        expect="0\n",
        check=explained('"cut.exe": truncated: the header announces 24576 bytes of text, the '
                        "file holds 2048"),
    ),
    Case(
        name="--exe with a file that is no game",
        program="Oskavendrile",
        args=["--exe", "notes.txt"],
        files={"notes.txt": "not a game\n"},
        expect="0x00000000\n",
        check=explained('"notes.txt": neither a PlayStation executable'),
    ),
    Case(
        name="--exe without a file: wrong usage",
        program="Oskavendrile",
        args=["emu.exe", "--exe"],
        expect="Wrong usage. Try /? for help\n",
    ),
    Case(
        name="explained: a region that cannot be read",
        program="Oskavendrile",
        args=["{PID}", "/1"],
        expect="Err!\n{RESULT}\n",
        setup=unreadable_setup,
        check=found_exit_checked(explained("Err!: the region 0x",
                                           "could not be read in full (0 of 3145728 bytes)",
                                           "main RAM found at")),
        flavours=("linux",),  # wine reads past page protection
    ),
    Case(
        name="explained: no process matched the name, the fallback and the closest names",
        program="Oskavendrile",
        args=["mirrored_emulatorr"],
        expect=None,
        exit_code=None,
        setup=lambda ctx: start_mirrored(ctx, ["1"]),
        check=fallback_check,
    ),
]
