"""Names in any language: a target, sources, backups and an --exe image with Japanese names and
blanks, given on the command line and in patch data files saved as UTF-8, UTF-8 with a byte-order
mark, UTF-16 in either byte order with its mark (as Notepad's "Unicode" writes it: the mark, then
little endian with CRLF line ends) and (on a Japanese Windows) Shift-JIS; names beyond both code
pages (Cyrillic, an emoji) in a UTF-8 and a UTF-16 file.

Under wine each case runs once with the Japanese code page (932, LC_ALL=ja_JP.UTF-8) and once with
the Western one (1252, LC_ALL=en_US.UTF-8). Standard output goes to a file, so it comes in the
code page, where a character the code page cannot hold is "?"; on Linux names are bytes, here
UTF-8. Each workflow case commits, copies, tests, restores and rebuilds, and compares every file
byte for byte after each step.
"""

import os
import pty
import re
import select
import subprocess
import time

from e2e import _kill_group
from e2e import Case, CaseSkipped, run_program
from cases_locate import EXE, ISO, expect_exit, found_exit_checked, start_mirrored
from cases_locator import formatted
from patcher_transcript import PATCHING_DONE, RESTORING_DONE, REBUILDING_DONE

CODE_PAGES = {"932": ("ja_JP.UTF-8", "cp932"), "1252": ("en_US.UTF-8", "cp1252")}

TARGET_DIR = "ゲーム 集"
TARGET = TARGET_DIR + "/データ.bin"
SOURCE_DIR = "パッチ 集"
# ソ and 表 end in a backslash byte in Shift-JIS (0x83 0x5C, 0x95 0x5C).
SOURCES = [(4, SOURCE_DIR + "/体力.bin", b"HPHP"), (20, SOURCE_DIR + "/ソフト 表.bin", b"LEVEL!")]
BEYOND = [(4, SOURCE_DIR + "/Кириллица.bin", b"CYRL"), (20, "🎮 игра.bin", b"EMOJI!")]
PATCH_FILE = "パッチ.txt"
ORIGINAL = bytes(range(64))


def patched(sources) -> bytes:
    data = bytearray(ORIGINAL)
    for offset, _, content in sources:
        data[offset:offset + len(content)] = content
    return bytes(data)


def original_of(offset: int, content: bytes) -> bytes:
    return ORIGINAL[offset:offset + len(content)]


def on_host(ctx, name: str) -> str:
    return ctx.path(name)


def shown(ctx, name: str) -> str:
    """A name as the program writes it to a file (decoded as latin-1, as the runner reads it)."""
    encoding = ctx.subs.get("OUTPUT_ENCODING", "utf-8")
    shown_bytes = b""
    for character in name:
        try:
            shown_bytes += character.encode(encoding)
        except UnicodeEncodeError:
            # Windows writes "?" for each UTF-16 unit: two for a character beyond U+FFFF.
            shown_bytes += b"??" if ord(character) > 0xFFFF else b"?"
    return shown_bytes.decode("latin-1")


def windows_form(ctx, name: str) -> str:
    return name.replace("/", "\\") if ctx.flavour == "wine" else name


def run(ctx, args: list) -> object:
    flavour = ctx._flavour
    command = flavour.command(flavour.find_program("Tavrolinde"), args)
    env = flavour.environment(False, ctx.case.env)
    result = run_program(command, ctx.workdir, env, b"", 60.0)
    assert not result.timed_out, f"Tavrolinde {args} timed out"
    return result


def read(ctx, name: str) -> bytes:
    with open(on_host(ctx, name), "rb") as handle:
        return handle.read()


def expect_bytes(ctx, name: str, wanted: bytes, step: str) -> None:
    actual = read(ctx, name)
    assert actual == wanted, f"after {step}: {name} holds {actual!r}, expected {wanted!r}"


def write_files(ctx, sources, encoding: str) -> None:
    for directory in (TARGET_DIR, SOURCE_DIR):
        os.makedirs(on_host(ctx, directory), exist_ok=True)
    with open(on_host(ctx, TARGET), "wb") as handle:
        handle.write(ORIGINAL)
    lines = []
    for offset, name, content in sources:
        with open(on_host(ctx, name), "wb") as handle:
            handle.write(content)
        lines.append(f"{offset} {windows_form(ctx, name)}\r\n")
    text = "".join(lines)
    if encoding.startswith("utf-16"):
        text = "\ufeff" + text  # the byte-order mark, in the byte order that follows
    with open(on_host(ctx, PATCH_FILE), "wb") as handle:
        handle.write(text.encode(encoding))


LONG_PATH = "Tavrolinde: the target file's path in full (FILE: gives its short form): "


def check_long_path(ctx, result) -> None:
    """The "FILE: " line gives the short path, which Windows makes of ASCII letters for the
    Japanese folder: standard error gives the long one. On Linux both are the same path."""
    full = ctx.cwd + ctx.sep + windows_form(ctx, TARGET)
    if ctx.flavour == "wine":
        assert f"FILE: {shown(ctx, full)}" not in result.stdout, f"no short path: {result.stdout!r}"
        assert LONG_PATH + shown(ctx, full) in result.stderr, f"no long path: {result.stderr!r}"
    else:
        assert f"FILE: {shown(ctx, full)}" in result.stdout, f"FILE: line: {result.stdout!r}"
        assert LONG_PATH not in result.stderr, f"a long path on Linux: {result.stderr!r}"


def workflow(ctx, result, sources) -> None:
    """The case's own run committed; then copy, test, restore and rebuild, file by file."""
    target_arg = "." + ctx.sep + windows_form(ctx, TARGET)
    out = result.stdout
    assert result.exit_code == 1, f"commit: exit code {result.exit_code}: {out!r} {result.stderr!r}"
    assert PATCHING_DONE in out, f"commit: not done: {out!r}"
    assert f'Target: \t"{shown(ctx, target_arg)}"' in out, f"target shown wrong: {out!r}"
    for offset, name, content in sources:
        assert f'"{shown(ctx, windows_form(ctx, name))}" (size: {len(content)})' in out, \
            f"source {name} shown wrong: {out!r}"
        expect_bytes(ctx, name + ".0", original_of(offset, content), "commit")
    expect_bytes(ctx, TARGET, patched(sources), "commit")
    check_long_path(ctx, result)

    steps = [
        ("+-1", "Succefully copied, exiting.", 0),
        ("+1", "Target is equal to backup 1, exiting.", 0),
        ("0", RESTORING_DONE, 0),
        ("-0", REBUILDING_DONE, 0),
    ]
    for request, final, exit_code in steps:
        step = run(ctx, [PATCH_FILE, "0", target_arg, request])
        assert final in step.stdout and step.exit_code == exit_code, \
            f"{request}: exit {step.exit_code}: {step.stdout!r} {step.stderr!r}"
        if request == "+-1":
            for _, name, content in sources:
                expect_bytes(ctx, name + ".1", content, "copy")
        if request == "0":
            expect_bytes(ctx, TARGET, ORIGINAL, "restore")
    for offset, name, content in sources:
        expect_bytes(ctx, name, original_of(offset, content), "rebuild")


def code_page_env(flavour: str, code_page: str) -> dict:
    return {"LC_ALL": CODE_PAGES[code_page][0]} if flavour == "wine" else {}


def needs_locale(ctx) -> None:
    locale = ctx.case.env.get("LC_ALL")
    if locale and not os.path.exists("/usr/lib/locale/locale-archive") and \
            not os.path.isdir(f"/usr/lib/locale/{locale}"):
        raise CaseSkipped(f"the locale {locale} is not generated (scripts/install-deps.sh all)")


def workflow_case(label: str, flavour: str, code_page: str, encoding: str, sources) -> Case:
    def setup(ctx) -> None:
        needs_locale(ctx)
        ctx.subs["OUTPUT_ENCODING"] = CODE_PAGES[code_page][1] if flavour == "wine" else "utf-8"
        write_files(ctx, sources, encoding)
        ctx.subs["TARGET_ARG"] = "." + ctx.sep + windows_form(ctx, TARGET)

    where = f"code page {code_page}" if flavour == "wine" else "bytes"
    return Case(
        name=f"names: {label}, {where}: commit, copy, test, restore, rebuild",
        program="Tavrolinde",
        args=[PATCH_FILE, "0", "{TARGET_ARG}", "*"],
        env=code_page_env(flavour, code_page),
        colour=False,
        expect=None,
        exit_code=None,
        setup=setup,
        check=lambda ctx, result: workflow(ctx, result, sources),
        flavours=(flavour,),
    )


def exe_case(flavour: str, code_page: str) -> Case:
    image = TARGET_DIR + "/ソフト 表.iso"

    def setup(ctx) -> None:
        needs_locale(ctx)
        os.makedirs(on_host(ctx, TARGET_DIR), exist_ok=True)
        for name, data in (("game.exe", EXE), (image, ISO)):
            with open(on_host(ctx, name), "wb") as handle:
                handle.write(data)
        ram = start_mirrored(ctx, ["1", "--exe", "game.exe"])
        ctx.subs["RESULT"] = formatted(ram["views"][0], 2)
        ctx.subs["IMAGE"] = "." + ctx.sep + windows_form(ctx, image)
        expect_exit(ctx, ram["views"][0])

    where = f"code page {code_page}" if flavour == "wine" else "bytes"
    return Case(
        name=f"names: Oskavendrile --exe with a Japanese image name, {where}",
        program="Oskavendrile",
        args=["--exe", "{IMAGE}", "{PID}"],
        env=code_page_env(flavour, code_page),
        expect="{RESULT}\n",
        setup=setup,
        check=found_exit_checked(None),
        flavours=(flavour,),
    )


def run_in_console(ctx, args: list) -> str:
    """Runs Tavrolinde with its standard streams on a terminal, where wine gives it a console;
    returns what the terminal showed, decoded as UTF-8 (the terminal's encoding)."""
    flavour = ctx._flavour
    command = flavour.command(flavour.find_program("Tavrolinde"), args)
    env = dict(flavour.environment(False, ctx.case.env), TERM="xterm")
    master, slave = pty.openpty()
    process = subprocess.Popen(command, cwd=ctx.workdir, env=env, stdin=slave, stdout=slave,
                               stderr=slave, start_new_session=True)
    os.close(slave)
    shown_bytes = b""
    deadline = time.monotonic() + 60
    try:
        while time.monotonic() < deadline:
            ready, _, _ = select.select([master], [], [], 1)
            if not ready:
                if process.poll() is not None:
                    break
                continue
            try:
                chunk = os.read(master, 4096)
            except OSError:  # the terminal closed with the program's end
                break
            if not chunk:
                break
            shown_bytes += chunk
    finally:
        _kill_group(process)
        process.wait()
        os.close(master)
    return shown_bytes.decode("utf-8", errors="replace")


def console_case(code_page: str) -> Case:
    """In a console the names appear as written, whatever the code page: the transcript's and
    those of an explanation on standard error."""

    def setup(ctx) -> None:
        needs_locale(ctx)
        write_files(ctx, SOURCES, "utf-8")

    def check(ctx, result) -> None:
        target_arg = "." + ctx.sep + windows_form(ctx, TARGET)
        shown_text = run_in_console(ctx, [PATCH_FILE, "0", target_arg, "1"])
        names = [PATCH_FILE, target_arg] + [windows_form(ctx, name) for _, name, _ in SOURCES]
        for name in names:
            assert name in shown_text, f"{name} not shown in the console: {shown_text!r}"
        # The console breaks the long line where the window ends.
        joined = re.sub(r"\x1b\[[0-9;?]*[A-Za-z]|[\r\n]", "", shown_text)
        full = ctx.cwd + ctx.sep + windows_form(ctx, TARGET)
        assert LONG_PATH + full in joined, f"no long path in the console: {shown_text!r}"
        shown_text = run_in_console(ctx, [PATCH_FILE, "0", "ゲーム.exe", "1"])
        wanted = 'Tavrolinde: no running process has the executable name or process id "ゲーム.exe"'
        assert wanted in shown_text, f"the explanation does not show the name: {shown_text!r}"

    return Case(
        name=f"names: written as they are to a console, code page {code_page}",
        program="Tavrolinde",
        args=["--version"],
        env=code_page_env("wine", code_page),
        expect=None,
        setup=setup,
        check=check,
        flavours=("wine",),
    )


UNICODE_ENCODINGS = [("UTF-8", "utf-8"), ("UTF-8 with a byte-order mark", "utf-8-sig"),
                     ("UTF-16 LE (Notepad's \"Unicode\")", "utf-16-le"), ("UTF-16 BE", "utf-16-be")]
# Names beyond both code pages; in UTF-16 the emoji is a surrogate pair.
BEYOND_ENCODINGS = [("UTF-8", "utf-8"), ("UTF-16 LE", "utf-16-le")]

CASES = []
for code_page in CODE_PAGES:
    encodings = list(UNICODE_ENCODINGS)
    if code_page == "932":
        encodings.append(("Shift-JIS", "cp932"))
    for label, encoding in encodings:
        CASES.append(workflow_case(label + " patch data file", "wine", code_page, encoding,
                                   SOURCES))
    for label, encoding in BEYOND_ENCODINGS:
        CASES.append(workflow_case(f"Cyrillic and an emoji in a {label} patch data file", "wine",
                                   code_page, encoding, BEYOND))
    CASES.append(exe_case("wine", code_page))
    CASES.append(console_case(code_page))
for label, encoding in UNICODE_ENCODINGS:
    CASES.append(workflow_case(label + " patch data file", "linux", "", encoding, SOURCES))
for label, encoding in BEYOND_ENCODINGS:
    CASES.append(workflow_case(f"Cyrillic and an emoji in a {label} patch data file", "linux", "",
                               encoding, BEYOND))
CASES.append(exe_case("linux", ""))
