#!/usr/bin/env python3
"""Oskavendrile --wait, natively or under Wine: an emulator started after the locator is found,
one that never starts is given up at the time, and Ctrl+C (SIGINT; under Wine the console's
Ctrl+C event, into which Wine turns it) ends the wait at once with "not found".

Each emulator is a copy of fake_emulator under a name of its own, so that nothing else that runs
answers to it.

Usage: locator_wait_test.py OSKAVENDRILE FAKE_EMULATOR [--wine WINE WINEPREFIX]
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from cases_locator import exit_code, formatted
from e2e import SKIPPED, FlavourUnavailable, WineFlavour

SEARCHING_AGAIN = "searching again every 0.5 s"
# How long a run may take beyond its wait: a start under Wine (through qemu for x86) is slow.
SLACK = 20.0

locator, fake_emulator = (os.path.abspath(path) for path in sys.argv[1:3])
wine = sys.argv[4] if len(sys.argv) > 3 and sys.argv[3] == "--wine" else None
flavour = None
if wine:
    flavour = WineFlavour([os.path.dirname(locator), os.path.dirname(fake_emulator)], None,
                          sys.argv[5], wine)
env = flavour.environment(False, {}) if flavour else dict(os.environ)
suffix = ".exe" if wine else ""
work = tempfile.mkdtemp(prefix="wait")
passed = []
failures = []


def command(program: str, args: list) -> list:
    return ([wine] if wine else []) + [program] + args


def emulator_named(stem: str) -> str:
    """A copy of fake_emulator under a name of this run's own; returns the name to search for."""
    name = stem + os.urandom(3).hex() + suffix
    shutil.copy2(fake_emulator, os.path.join(work, name))
    return name


class Locator:
    """A locator run in the background, its standard error read line by line."""

    def __init__(self, args: list):
        self.began = time.monotonic()
        self.process = subprocess.Popen(command(locator, args), cwd=work, env=env,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True,
                                        start_new_session=True)
        self.stderr = []

    def wait_for_explanation(self, text: str) -> bool:
        """Reads standard error until a line holds the text; False at its end."""
        for line in self.process.stderr:
            self.stderr.append(line.rstrip("\r\n"))
            if text in line:
                return True
        return False

    def finish(self, timeout: float) -> tuple:
        """(exit code, standard output with "\\n" line ends, seconds since the start)."""
        try:
            out, err = self.process.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            out, err = self.process.communicate()
        self.stderr += err.replace("\r\n", "\n").splitlines()
        return self.process.returncode, out.replace("\r\n", "\n"), time.monotonic() - self.began


def check(condition: bool, what: str, details: str = "") -> None:
    print(("ok: " if condition else "FAILED: ") + what)
    (passed if condition else failures).append(what)
    if not condition and details:
        print("  " + details.replace("\n", "\n  "))


def outcome(code: int, out: str, seconds: float, run: Locator) -> str:
    return (f"exit code {code} after {seconds:.1f} s\nstdout: {out!r}\nstderr:\n" +
            "\n".join(run.stderr))


def started_after_the_locator() -> None:
    name = emulator_named("late")
    run = Locator([name, "--wait=60", "/0"])
    if not run.wait_for_explanation(SEARCHING_AGAIN):
        code, out, seconds = run.finish(5)
        check(False, "the locator waits for an emulator that is not there yet",
              outcome(code, out, seconds, run))
        return
    emulator = subprocess.Popen(command(os.path.join(work, name), []), cwd=work, env=env,
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                                start_new_session=True)
    try:
        fields = dict(f.split("=", 1) for f in emulator.stdout.readline().split())
        start = int(fields["start"])
        code, out, seconds = run.finish(60 + SLACK)
        expected_code = exit_code(start, flavour.name if flavour else "linux")
        check(out == formatted(start, 0) + "\n" and code == expected_code
              and any(line.startswith("Oskavendrile: found after") for line in run.stderr),
              "an emulator started after the locator is found", outcome(code, out, seconds, run))
    finally:
        emulator.stdin.close()
        emulator.wait(timeout=30)


def never_started() -> None:
    name = emulator_named("never")
    run = Locator([name, "--wait=2"])
    code, out, seconds = run.finish(2 + SLACK)
    # How many searches fit into the 2 s depends on how long each takes.
    check(out == "0x00000000\n" and code == 0 and 2.0 <= seconds < 2 + SLACK
          and run.stderr[-1:] != [] and
          run.stderr[-1].startswith("Oskavendrile: not found within 2 s ("),
          "an emulator that never starts: not found once the 2 s are up",
          outcome(code, out, seconds, run))


def interrupted() -> None:
    name = emulator_named("stopped")
    run = Locator([name, "--wait=60"])
    waiting = run.wait_for_explanation(SEARCHING_AGAIN)
    sent = time.monotonic()
    run.process.send_signal(signal.SIGINT)
    code, out, _ = run.finish(SLACK)
    after = time.monotonic() - sent
    check(waiting and out == "0x00000000\n" and code == 0 and after < 5
          and any("Ctrl+C ended the wait" in line for line in run.stderr),
          f"Ctrl+C ends the wait at once ({after:.1f} s) with nothing found",
          outcome(code, out, after, run))


def main() -> int:
    if flavour:
        try:
            flavour.prepare()
        except FlavourUnavailable as reason:
            print(f"SKIP: {reason}")
            return SKIPPED
    try:
        started_after_the_locator()
        never_started()
        interrupted()
    finally:
        if flavour:
            flavour.finish()
        shutil.rmtree(work, ignore_errors=True)
    print(f"{len(passed)} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
