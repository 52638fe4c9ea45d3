#!/usr/bin/env python3
"""The drop targets of the Windows bundle under Wine's cmd, each called as Explorer calls it when
a file is dropped onto it: with the dropped file's full path as its argument, from another folder.

- Oskavendrile.bat: an emulator's executable dropped onto it is looked for by its file name, the
  address is shown, and the window waits for a key.
- Tavrolinde.bat: a patch data file dropped onto it is applied from that file's folder to the
  target typed at its question: a file (offset 0), or a running emulator, whose RAM the locator
  finds for the offset; then the window waits for a key. Without an argument (a double click on
  the batch file) it says what to drop, and ENTER alone at the question ends without a patch.

The programs and the batch files are put side by side in one folder, as the bundle holds them.
The patch lies in a folder whose name holds a blank and characters that cmd treats specially.

Usage: drop_target_test.py WINE LOCATOR_DIR PATCHER_DIR HELPERS_DIR WINEPREFIX BATCH_DIR
BATCH_DIR holds Tavrolinde.bat; LOCATOR_DIR Oskavendrile.exe and Oskavendrile.bat.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

from e2e import SKIPPED, FlavourUnavailable, WineFlavour, run_program, windows_path
from patcher_transcript import REBUILDING_DONE

wine, locator_dir, patcher_dir, helpers_dir, prefix, batch_dir = sys.argv[1:7]
flavour = WineFlavour([patcher_dir, locator_dir, helpers_dir], None, prefix, wine)
env = flavour.environment(False, {})
STEP_TIMEOUT = 120
# The emulator's name, with a blank and a character that cmd treats specially; none that another
# test of the same Wine prefix runs (the recipes' ePSXe.exe), which the patcher might find first.
EMULATOR = "Emu 3&4.exe"
PROBE = b"\xDE\xC0\x17\x5A"
EXAMPLES = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__)))), "examples")


class Failure(Exception):
    pass


class Window:
    """A batch file running in cmd, read as it writes and answered line by line, each answer sent
    once the text it answers has appeared (Wine's `set /p` takes everything that waits in a
    pipe, so the answers cannot all be sent at once)."""

    def __init__(self, batch: str, argument: list, folder: str):
        self.process = subprocess.Popen([wine, "cmd", "/c", windows_path(batch)] + argument,
                                        cwd=folder, env=env, stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                        start_new_session=True)
        self.text = ""
        self.lock = threading.Lock()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self) -> None:
        while True:
            chunk = os.read(self.process.stdout.fileno(), 4096)
            if not chunk:
                return
            with self.lock:
                self.text += chunk.decode("latin-1").replace("\r\n", "\n")

    def shown(self) -> str:
        with self.lock:
            return self.text

    def answer(self, after: str, line: str) -> None:
        deadline = time.monotonic() + STEP_TIMEOUT
        while after not in self.shown():
            if time.monotonic() > deadline or self.process.poll() is not None:
                raise Failure(f"{after!r} did not appear; the window shows:\n{self.shown()}")
            time.sleep(0.05)
        self.process.stdin.write((line + "\r\n").encode())
        self.process.stdin.flush()

    def close(self) -> str:
        try:
            self.process.stdin.close()
            self.process.wait(timeout=STEP_TIMEOUT)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.reader.join(timeout=10)
        return self.shown()


def start_emulator(path: str, markers: bool) -> tuple:
    """The fake emulator at `path`; returns the process and the address of its RAM."""
    process = subprocess.Popen([wine, path] + ([] if markers else ["--no-markers"]), env=env,
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                               start_new_session=True)
    line = process.stdout.readline().strip()
    match = re.fullmatch(r"pid=(\d+) start=(\d+)", line)
    if not match:
        process.kill()
        raise Failure(f"the fake emulator said {line!r}")
    process.pid_in_wine = match.group(1)
    return process, int(match.group(2))


def stop(process: subprocess.Popen) -> None:
    try:
        process.stdin.close()
        process.wait(timeout=20)
    except (OSError, subprocess.TimeoutExpired):
        process.kill()
        process.wait()


def formatted(address: int) -> str:
    return f"0x{address:08X}" if address < 2**32 else f"0x{address:016X}"


def probe_word(folder: str, pid: str, start: int) -> bytes:
    """The 4 bytes at the probe offset of the emulator's RAM, read back by a rebuild (-0)."""
    with open(os.path.join(folder, "readback.txt"), "w") as patch:
        patch.write("100000h readback.bin\n")
    with open(os.path.join(folder, "readback.bin"), "wb") as source:
        source.write(b"\0" * 4)
    result = run_program([wine, os.path.join(folder, "Tavrolinde.exe"), "readback.txt",
                          str(start), pid, "-0"], folder, env, b"", STEP_TIMEOUT)
    if REBUILDING_DONE not in result.stdout:
        raise Failure(f"the probe word could not be read back: {result.stdout!r} "
                      f"{result.stderr!r}")
    with open(os.path.join(folder, "readback.bin"), "rb") as source:
        return source.read()


def expect(condition: bool, message: str, shown: str) -> None:
    if not condition:
        raise Failure(f"{message}; the window showed:\n{shown}")


def read(path: str) -> bytes:
    with open(path, "rb") as file:
        return file.read()


def patched_example() -> bytes:
    target = bytearray(read(os.path.join(EXAMPLES, "game.bin")))
    for line in read(os.path.join(EXAMPLES, "patch.txt")).decode().splitlines():
        offset, source = line.split()
        data = read(os.path.join(EXAMPLES, source))
        target[int(offset):int(offset) + len(data)] = data
    return bytes(target)


# ---------------------------------------------------------------------------------------------
# The cases: each gets a fresh folder with the bundle's top (programs, batch files), the patch's
# folder (a copy of examples/) and an unrelated current folder.


def emulator_dropped(work: str, bundle: str, elsewhere: str, patch_dir: str) -> None:
    emulator_dir = os.path.join(work, "my emu")
    os.makedirs(emulator_dir)
    emulator = os.path.join(emulator_dir, "Emu 1&2.exe")
    shutil.copy(os.path.join(helpers_dir, "fake_emulator.exe"), emulator)
    process, start = start_emulator(emulator, True)
    try:
        window = Window(os.path.join(bundle, "Oskavendrile.bat"), [windows_path(emulator)],
                        elsewhere)
        window.answer("Press any key", "")
        shown = window.close()
    finally:
        stop(process)
    expect(formatted(start) in shown.split("\n"), f"the address {formatted(start)} not shown",
           shown)


def patch_dropped_for_a_file(typed):
    """`typed(patch_dir)`: the target's answer, as the user types it."""

    def run(work: str, bundle: str, elsewhere: str, patch_dir: str) -> None:
        window = Window(os.path.join(bundle, "Tavrolinde.bat"),
                        [windows_path(os.path.join(patch_dir, "patch.txt"))], elsewhere)
        window.answer("Target: ", typed(patch_dir))
        window.answer("=== Press ENTER to commit", "")
        window.answer("press ENTER to exit", "")
        window.answer("Press any key", "")
        shown = window.close()
        expect("Patching done" in shown, "not committed", shown)
        expect('Offset: \t"0"' in shown, "the offset of a file is not 0", shown)
        expect(read(os.path.join(patch_dir, "game.bin")) == patched_example(),
               "game.bin does not hold the patch", shown)
        expect(os.path.isfile(os.path.join(patch_dir, "patch", "hp.bin.0")),
               "no backup 0 beside the patch's sources", shown)

    return run


def patch_dropped_for_an_emulator(markers: bool):
    def run(work: str, bundle: str, elsewhere: str, patch_dir: str) -> None:
        with open(os.path.join(patch_dir, "probe.bin"), "wb") as probe:
            probe.write(PROBE)
        with open(os.path.join(patch_dir, "mypatch.txt"), "w", newline="\r\n") as patch:
            patch.write("100000h probe.bin\n")
        emulator = os.path.join(work, "emu", EMULATOR)
        os.makedirs(os.path.dirname(emulator))
        shutil.copy(os.path.join(helpers_dir, "fake_emulator.exe"), emulator)
        process, start = start_emulator(emulator, markers)
        try:
            window = Window(os.path.join(bundle, "Tavrolinde.bat"),
                            [windows_path(os.path.join(patch_dir, "mypatch.txt"))], elsewhere)
            window.answer("Target: ", EMULATOR)
            if markers:
                window.answer("=== Press ENTER to commit", "")
                window.answer("press ENTER to exit", "")
            window.answer("Press any key", "")
            shown = window.close()
            word = probe_word(bundle, process.pid_in_wine, start)
        finally:
            stop(process)
        if markers:
            expect(f"The emulator's RAM starts at {formatted(start)}." in shown,
                   "the locator's address not shown", shown)
            expect(f'Offset: \t"{formatted(start)}"' in shown, "not patched at the RAM", shown)
            expect("Patching done" in shown, "not committed", shown)
            expect(word == PROBE, f"the probe word holds {word.hex()}", shown)
        else:
            expect("The emulator's RAM was not found" in shown, "no word of the failure", shown)
            expect("Offset: \t" not in shown, "the patcher ran without an address", shown)
            expect(word == b"\0" * 4, f"the probe word holds {word.hex()}", shown)

    return run


def nothing_typed(work: str, bundle: str, elsewhere: str, patch_dir: str) -> None:
    window = Window(os.path.join(bundle, "Tavrolinde.bat"),
                    [windows_path(os.path.join(patch_dir, "patch.txt"))], elsewhere)
    window.answer("Target: ", "")
    window.answer("Press any key", "")
    shown = window.close()
    expect("Offset: \t" not in shown, "the patcher ran without a target", shown)
    expect("Oskavendrile: " not in shown, "the locator ran without a target", shown)
    expect(read(os.path.join(patch_dir, "game.bin")) == read(os.path.join(EXAMPLES, "game.bin")),
           "game.bin changed", shown)


def nothing_dropped(work: str, bundle: str, elsewhere: str, patch_dir: str) -> None:
    window = Window(os.path.join(bundle, "Tavrolinde.bat"), [], elsewhere)
    window.answer("Press any key", "")
    shown = window.close()
    expect("Drop a patch data file onto Tavrolinde.bat." in shown, "no word of what to drop",
           shown)
    expect("Target: " not in shown, "asked for a target without a patch", shown)


CASES = [
    ("Oskavendrile.bat: an emulator's executable dropped", emulator_dropped),
    ("Tavrolinde.bat: a patch for a file dropped, .\\game.bin typed",
     patch_dropped_for_a_file(lambda patch_dir: ".\\game.bin")),
    # Explorer types a file dragged into the window as its full path in quotes.
    ("Tavrolinde.bat: a patch for a file dropped, the file dragged into the window",
     patch_dropped_for_a_file(
         lambda patch_dir: '"' + windows_path(os.path.join(patch_dir, "game.bin")) + '"')),
    ("Tavrolinde.bat: a patch dropped, a running emulator typed",
     patch_dropped_for_an_emulator(True)),
    ("Tavrolinde.bat: a patch dropped, an emulator without the RAM's markers typed",
     patch_dropped_for_an_emulator(False)),
    ("Tavrolinde.bat: a patch dropped, ENTER alone typed", nothing_typed),
    ("Tavrolinde.bat: opened without a file", nothing_dropped),
]


def prepare_case(work: str) -> tuple:
    bundle = os.path.join(work, "bundle")
    os.makedirs(bundle)
    for folder, name in ((patcher_dir, "Tavrolinde.exe"), (locator_dir, "Oskavendrile.exe"),
                         (locator_dir, "Oskavendrile.bat"), (batch_dir, "Tavrolinde.bat")):
        shutil.copy(os.path.join(folder, name), bundle)
    patch_dir = os.path.join(work, "my patch &1")
    shutil.copytree(EXAMPLES, patch_dir)
    elsewhere = os.path.join(work, "elsewhere")
    os.makedirs(elsewhere)
    return bundle, elsewhere, patch_dir


def main() -> int:
    try:
        flavour.prepare()  # the prefix, and an anchor process that keeps its wineserver running
    except FlavourUnavailable as reason:
        print(f"SKIP: {reason}")
        return SKIPPED
    root = tempfile.mkdtemp(prefix="drop")
    passed = failed = 0
    try:
        for index, (label, case) in enumerate(CASES):
            work = os.path.join(root, str(index))
            bundle, elsewhere, patch_dir = prepare_case(work)
            try:
                case(work, bundle, elsewhere, patch_dir)
                passed += 1
                print(f"PASS {label}")
            except (Failure, subprocess.TimeoutExpired, OSError) as failure:
                failed += 1
                print(f"FAIL {label}: {failure}")
            sys.stdout.flush()
    finally:
        flavour.finish()
        shutil.rmtree(root, ignore_errors=True)
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
