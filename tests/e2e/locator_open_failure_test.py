#!/usr/bin/env python3
"""The locator run as another user than the emulator's: the process cannot be opened, standard
output has the zero result alone, and standard error says why and what to do.

Needs root (to start the locator as the user nobody beside an emulator of root's); 77 (skipped)
otherwise. Usage: locator_open_failure_test.py Oskavendrile mirrored_emulator
"""

import os
import shutil
import subprocess
import sys

SKIPPED = 77
NOBODY = "65534"


def main() -> int:
    locator, emulator = (os.path.abspath(path) for path in sys.argv[1:3])
    if os.geteuid() != 0 or shutil.which("setpriv") is None:
        print("SKIPPED: needs root and setpriv to run the locator as another user")
        return SKIPPED
    helper = subprocess.Popen([emulator, "1"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    try:
        pid = helper.stdout.readline().decode().split()[0].split("=")[1]
        # Another user cannot read the executable's link: the process list gives the command name.
        with open(f"/proc/{pid}/comm") as comm:
            name = comm.read().strip()
        run = subprocess.run(["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}",
                              "--clear-groups", locator, pid],
                             capture_output=True, text=True, timeout=60, cwd="/")
    finally:
        helper.stdin.close()
        helper.wait(timeout=30)
    problems = []
    if run.stdout != "0x00000000\n" or run.returncode != 0:
        problems.append(f"output {run.stdout!r}, exit code {run.returncode}")
    expected = [
        f"Oskavendrile: cannot open {name} (id {pid}) to read its memory: "
        "Permission denied",
        "Oskavendrile: run it as the same user as the emulator, with kernel.yama.ptrace_scope at 0 "
        'or with the capability cap_sys_ptrace (see the README, "On Linux: permission to read '
        'another process")',
    ]
    if run.stderr.splitlines() != expected:
        problems.append(f"standard error {run.stderr!r}")
    for problem in problems:
        print("FAIL: " + problem)
    if not problems:
        print("PASS: a process that cannot be opened is explained on standard error")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
