#!/usr/bin/env python3
"""Oskavendrile.bat under Wine: an emulator's executable dropped onto it (its full path as the
argument) is looked for by its file name, the address is shown, and the window waits for a key.

Usage: drop_target_test.py WINE BIN_DIR HELPERS_DIR WINEPREFIX
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

from e2e import SKIPPED, FlavourUnavailable, WineFlavour, windows_path

wine, bin_dir, helpers_dir, prefix = sys.argv[1:5]
flavour = WineFlavour([bin_dir, helpers_dir], None, prefix, wine)
env = flavour.environment(False, {})


def start(exe: str) -> subprocess.Popen:
    process = subprocess.Popen([wine, exe], env=env, stdin=subprocess.PIPE,
                               stdout=subprocess.PIPE, text=True, start_new_session=True)
    process.line = process.stdout.readline().strip()
    return process


work = tempfile.mkdtemp(prefix="drop")
processes = []
try:
    flavour.prepare()  # the prefix, and an anchor process that keeps its wineserver running
except FlavourUnavailable as reason:
    shutil.rmtree(work, ignore_errors=True)
    print(f"SKIP: {reason}")
    sys.exit(SKIPPED)
try:
    # A folder with a blank and a name with characters that cmd treats specially.
    emulator_dir = os.path.join(work, "my emu")
    os.makedirs(emulator_dir)
    emulator = os.path.join(emulator_dir, "Emu 1&2.exe")
    shutil.copy(os.path.join(helpers_dir, "fake_emulator.exe"), emulator)
    fake = start(emulator)
    processes.append(fake)
    match = re.fullmatch(r"pid=(\d+) start=(\d+)", fake.line)
    if not match:
        sys.exit(f"fake emulator said {fake.line!r}")
    expected = f"0x{int(match.group(2)):08X}" if int(match.group(2)) < 2**32 else \
        f"0x{int(match.group(2)):016X}"

    batch = windows_path(os.path.join(bin_dir, "Oskavendrile.bat"))
    result = subprocess.run([wine, "cmd", "/c", batch, windows_path(emulator)], env=env,
                            input="\r\n", capture_output=True, text=True, timeout=120)
    lines = result.stdout.replace("\r\n", "\n").split("\n")
    print(result.stdout)
    if lines[0] != expected:
        sys.exit(f"expected the address {expected} first, got {lines[0]!r}")
    if "Press any key" not in result.stdout:
        sys.exit("the window did not wait for a key")
    print("1 passed, 0 failed")
finally:
    for process in processes:
        try:
            process.stdin.close()
            process.wait(timeout=20)
        except (OSError, subprocess.TimeoutExpired):
            process.kill()
    flavour.finish()
    shutil.rmtree(work, ignore_errors=True)
