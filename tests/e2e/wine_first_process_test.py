#!/usr/bin/env python3
"""The first program of a freshly started wineserver is found by both programs by its name.

Windows lists its idle process (id 0) first, and both programs pass over an entry of id 0; under
Wine the first entry of the list is the first program that the wineserver ran (id 32), a real
one. This test ends the wineserver of a prefix of its own, starts fake_emulator as the first
program of the new one, then finds it by name with Oskavendrile (its main RAM) and with
Tavrolinde (a rebuild that reads the RAM's first 16 bytes, the start marker, into a source).

Usage: wine_first_process_test.py WINE PROGRAMS_DIR... HELPERS_DIR WINEPREFIX
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

from e2e import SKIPPED, FlavourUnavailable, WineFlavour, wine_unavailable
from wine_server import end_wineserver

# The id that a fresh wineserver gives its first process.
FIRST_ID = 32
START_MARKER = b"!StartOfMainRAM!"
TIMEOUT = 120

wine, *program_dirs, helpers_dir, prefix = sys.argv[1:]
flavour = WineFlavour(program_dirs + [helpers_dir], None, prefix, wine)
env = flavour.environment(False, {})
passed = []
failures = []


def check(condition: bool, what: str, result: subprocess.CompletedProcess) -> None:
    print(("ok: " if condition else "FAILED: ") + what)
    (passed if condition else failures).append(what)
    if not condition:
        print(f"  exit code {result.returncode}\n  stdout: {result.stdout!r}\n"
              f"  stderr: {result.stderr!r}")


def run(program: str, args: list, cwd: str) -> subprocess.CompletedProcess:
    return subprocess.run([wine, flavour.find_program(program)] + args, cwd=cwd, env=env,
                          stdin=subprocess.DEVNULL, capture_output=True, text=True,
                          timeout=TIMEOUT)


def main() -> int:
    reason = wine_unavailable(wine, flavour.find_program("Oskavendrile"))
    if reason:
        print(f"SKIP: {reason}")
        return SKIPPED
    flavour._create_prefix()
    end_wineserver(wine, env)
    work = tempfile.mkdtemp(prefix="first")
    emulator = subprocess.Popen([wine, flavour.find_program("fake_emulator")], env=env,
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                                start_new_session=True)
    try:
        line = emulator.stdout.readline().strip()
        match = re.fullmatch(r"pid=(\d+) start=(\d+)", line)
        if not match:
            print(f"FAILED: fake_emulator said {line!r}")
            return 1
        if int(match.group(1)) != FIRST_ID:
            print(f"FAILED: fake_emulator has the id {match.group(1)}, not {FIRST_ID}: it is not "
                  "the first program of a fresh wineserver, so this test shows nothing")
            return 1
        start = int(match.group(2))
        digits = 8 if start <= 0xFFFFFFFF else 16
        name = "fake_emulator.exe"

        located = run("Oskavendrile", [name], work)
        lines = located.stdout.replace("\r\n", "\n").splitlines()
        check(lines == [f"0x{start:0{digits}X}"],
              f"Oskavendrile {name} prints the address of the first program's main RAM",
              located)
        check(f"main RAM found at 0x{start:0{digits}X}" in located.stderr,
              "Oskavendrile says where it found the RAM", located)

        with open(os.path.join(work, "start.bin"), "wb") as source:
            source.write(b"-" * len(START_MARKER))
        with open(os.path.join(work, "patch.txt"), "w") as patch:
            patch.write("0 start.bin\n")
        rebuilt = run("Tavrolinde", ["patch.txt", str(start), name, "-0"], work)
        with open(os.path.join(work, "start.bin"), "rb") as source:
            read_back = source.read()
        check(rebuilt.returncode == 0 and "Patch rebuilding done" in rebuilt.stdout
              and read_back == START_MARKER,
              f"Tavrolinde patch.txt {start} {name} -0 reads the first program's RAM "
              f"(start.bin holds {read_back!r})", rebuilt)
        print(f"{len(passed)} passed, {len(failures)} failed")
        return 1 if failures else 0
    finally:
        try:
            emulator.stdin.close()
            emulator.wait(timeout=30)
        except (OSError, subprocess.TimeoutExpired):
            emulator.kill()
        end_wineserver(wine, env)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    try:
        sys.exit(main())
    except FlavourUnavailable as reason:
        print(f"SKIP: {reason}")
        sys.exit(SKIPPED)
