#!/usr/bin/env python3
"""End-to-end runner: runs the real programs on real files and compares whole transcripts.

Usage:
  e2e.py --flavour linux|wine|i686 --bin-dir DIR [--bin-dir DIR ...] [--helpers-dir DIR]
         [--cases cases_startup.py ...] [--filter SUBSTRING] [--keep] [--jobs N]

A case module (cases_<topic>.py beside this file) defines CASES, a list of Case objects. Each case
runs in a fresh temporary working directory holding its `files`; the transcript on standard output
is compared exactly with `expect` after the tags below are expanded:

  {LightGreen} {LightCyan} {LightRed} {LightMagenta} {Yellow} {White} {Default}
      one SetColor call each: the SGR sequence in the colour run, nothing in plain runs
  {/}    the flavour's directory separator
  {CWD}  the working directory as the program sees it (Z:\\... under wine)
  {LF}   a bare line feed inside a message, never turned into "\\r\\n"
  any other {NAME} that a setup hook puts into ctx.subs

The i686 flavour runs the 32-bit Linux build, natively where the kernel runs 32-bit code, else
through its runner (--runner: qemu-i386): the patcher's cases on a target file, as the linux
flavour runs them; process targets are left out, since a process under qemu is not laid out as a
native one.

Cases run --jobs at a time (default $E2E_JOBS, else 4), each in its own working directory, with
its own helpers and on its own copy of the Case; the results are printed in the order of the
cases. With E2E_TIMES set, a report follows them: every run's seconds, longest first, split into
setup, program and check, and the sum beside the module's wall clock.

A "\\n" in `expect` is one line end ("\\r\\n" under wine). Unknown {...} stay as they are.
The program's standard input holds `stdin` and then ends, so a program that waits for ENTER
goes on at once when a case gives no input; a run that takes longer than its timeout is killed.
Standard library only.
"""

from __future__ import annotations

import argparse
import concurrent.futures
import copy
import dataclasses
import difflib
import fcntl
import glob
import importlib.util
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
from typing import Callable, Optional, Union

FLAVOURS = ("linux", "wine")

SGR = {
    "LightGreen": "\x1b[92m",
    "LightCyan": "\x1b[96m",
    "LightRed": "\x1b[91m",
    "LightMagenta": "\x1b[95m",
    "Yellow": "\x1b[93m",
    "White": "\x1b[97m",
    "Default": "\x1b[0m",
}

# Per program run; a stuck program is killed after this many seconds.
DEFAULT_TIMEOUT = {"linux": 20.0, "wine": 60.0}
# Cases run at the same time: most of a case's time is spent waiting (the programs' own pauses, a
# helper getting ready), not computing.
DEFAULT_JOBS = 4
# The first wine start in a fresh prefix builds the prefix.
WINE_PREFIX_TIMEOUT = 600.0

FileContent = Union[str, bytes, None]


@dataclasses.dataclass
class Case:
    name: str
    program: str  # "Tavrolinde" or "Oskavendrile" (or a helper's name)
    args: list = dataclasses.field(default_factory=list)
    stdin: str = ""
    env: dict = dataclasses.field(default_factory=dict)
    files: dict = dataclasses.field(default_factory=dict)
    expect: Optional[str] = ""  # None: standard output is left to `check`
    exit_code: Optional[int] = 0  # None: left to `check`
    expect_files: dict = dataclasses.field(default_factory=dict)
    colour: Optional[bool] = None  # default: True for Tavrolinde, False otherwise
    setup: Optional[Callable] = None  # setup(ctx), before the program starts
    check: Optional[Callable] = None  # check(ctx, result), after it ended; assert or raise
    flavours: tuple = FLAVOURS
    machines: tuple = ("x86", "x64")  # the Windows machines whose programs it runs under wine
    timeout: Optional[float] = None  # seconds; default per flavour

    def wants_colour(self) -> bool:
        if self.colour is None:
            return self.program == "Tavrolinde"
        return self.colour


@dataclasses.dataclass
class Result:
    exit_code: int
    stdout: str  # decoded as latin-1: one character per byte
    stderr: str
    timed_out: bool


class CaseFailure(Exception):
    pass


class CaseSkipped(Exception):
    """Raised by a setup hook when this machine cannot provide what the case needs; the runner
    reports the case as skipped with the reason."""


# ---------------------------------------------------------------------------------------------
# Text expansion


_TAG = re.compile(r"\{([A-Za-z_][A-Za-z0-9_]*|/)\}")


def expand(text: str, subs: dict) -> str:
    """Replaces {NAME} by subs[NAME] where NAME is known; leaves other braces alone."""

    def replace(match: re.Match) -> str:
        key = match.group(1)
        return str(subs[key]) if key in subs else match.group(0)

    return _TAG.sub(replace, text)


def expand_transcript(text: str, subs: dict, colour: bool, line_end: str) -> str:
    colours = {name: (code if colour else "") for name, code in SGR.items()}
    expanded = expand(text, {**subs, **colours, "LF": _BARE_LF})
    return expanded.replace("\n", line_end).replace(_BARE_LF, "\n")


# Stands for {LF} until the line ends are converted: a line feed that a message itself holds.
_BARE_LF = "\x00LF\x00"


def to_bytes(content: Union[str, bytes], subs: dict) -> bytes:
    if isinstance(content, bytes):
        return content
    return expand(content, subs).encode("latin-1")


# ---------------------------------------------------------------------------------------------
# Flavours


class Flavour:
    name = ""
    label = ""  # in the report, when it is not the name
    sep = "/"
    line_end = "\n"
    exe_suffix = ""

    def __init__(self, bin_dirs: list, timeout: Optional[float]):
        self.bin_dirs = bin_dirs
        self.timeout = timeout

    def find_program(self, program: str) -> str:
        for directory in self.bin_dirs:
            path = os.path.join(directory, program + self.exe_suffix)
            if os.path.isfile(path):
                return os.path.abspath(path)
        raise CaseFailure(f"program {program}{self.exe_suffix} not found in {self.bin_dirs}")

    def program_path(self, path: str) -> str:
        """A path on this machine as the program sees it."""
        return path

    def command(self, exe: str, args: list) -> list:
        return [exe] + list(args)

    def environment(self, colour: bool, extra: dict) -> dict:
        env = dict(os.environ)
        for name in ("NO_COLOR", "CLICOLOR_FORCE"):
            env.pop(name, None)
        if colour:
            env["CLICOLOR_FORCE"] = "1"
        env.update(extra)
        return env

    def prepare(self) -> None:
        pass

    def finish(self) -> None:
        pass

    def runs(self, case: Case) -> bool:
        """Whether the flavour runs this case at all (beyond the case's own flavours)."""
        return True


class LinuxFlavour(Flavour):
    name = "linux"


class I686Flavour(LinuxFlavour):
    """The 32-bit Linux build, each program started by the runner (a command and its first
    arguments; none to start it natively). Cases see the linux flavour."""

    def __init__(self, bin_dirs: list, timeout: Optional[float], runner: list):
        super().__init__(bin_dirs, timeout)
        self.runner = runner
        self.label = "i686, " + (os.path.basename(runner[0]) if runner else "native")

    def command(self, exe: str, args: list) -> list:
        return self.runner + [exe] + list(args)

    def runs(self, case: Case) -> bool:
        return case.program == "Tavrolinde" and len(case.args) >= 3 and \
            "/" in expand(case.args[2], {"/": "/"})


class FlavourUnavailable(Exception):
    """This machine cannot run the flavour's programs at all; the message says why."""


# Exit code of a run that this machine cannot do at all (CTest's SKIP_RETURN_CODE).
SKIPPED = 77

IMAGE_FILE_MACHINE_I386 = 0x014C
RUNS_I386_CODE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts",
                              "runs-i386-code.sh")
# Its exit codes where 32-bit x86 code runs: by the kernel itself, or by a registered interpreter.
RUNS_I386_NATIVELY = 0
RUNS_I386_THROUGH_INTERPRETER = 2


def windows_machine(exe: str) -> str:
    """The machine of a Windows executable, "x86" or "x64", from its PE header."""
    with open(exe, "rb") as image:
        data = image.read(4096)
    header = int.from_bytes(data[0x3C:0x40], "little")
    machine = int.from_bytes(data[header + 4:header + 6], "little")
    return "x86" if machine == IMAGE_FILE_MACHINE_I386 else "x64"


def wine_unavailable(wine: str, exe: str) -> Optional[str]:
    """Why this machine cannot run the Windows executable under this wine, or None when it can.

    A 32-bit program needs 32-bit x86 code to run here: Wine runs it in a 32-bit process of this
    machine (and even Wine's WoW64 mode switches the CPU to 32-bit code). The kernel runs such
    code itself, or through qemu-i386 registered with binfmt_misc (scripts/register-qemu-i386.sh).
    """
    if windows_machine(exe) == "x86":
        probe = subprocess.run([RUNS_I386_CODE], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                               text=True, check=False)
        if probe.returncode not in (RUNS_I386_NATIVELY, RUNS_I386_THROUGH_INTERPRETER):
            return (probe.stdout.strip() + " and no qemu-i386 is registered for it: the Windows"
                    " x86 programs cannot run under Wine here (scripts/install-deps.sh all"
                    " registers it)")
    if not (os.path.isfile(wine) and os.access(wine, os.X_OK)) and not shutil.which(wine):
        return f"no Wine loader {wine} (for x86 programs: the package wine32:i386)"
    return None


class WineFlavour(Flavour):
    name = "wine"
    sep = "\\"
    line_end = "\r\n"
    exe_suffix = ".exe"

    def __init__(self, bin_dirs: list, timeout: Optional[float], prefix: str, wine: str):
        super().__init__(bin_dirs, timeout)
        self.prefix = os.path.abspath(prefix)
        self.wine = wine
        # "x86" or "x64", as the programs under test are built.
        self.machine = windows_machine(self._program_under_test())
        self.label = "wine " + self.machine

    def _program_under_test(self) -> str:
        try:
            return self.find_program("Tavrolinde")
        except CaseFailure:
            return self.find_program("Oskavendrile")

    def program_path(self, path: str) -> str:
        return windows_path(path)

    def command(self, exe: str, args: list) -> list:
        return [self.wine, exe] + list(args)

    def environment(self, colour: bool, extra: dict) -> dict:
        env = super().environment(False, {})
        env["WINEDEBUG"] = "-all"
        env["WINEPREFIX"] = self.prefix
        env.pop("DISPLAY", None)  # console programs only; never open a window
        env.update(extra)
        return env

    def runs(self, case: Case) -> bool:
        return self.machine in case.machines

    def prepare(self) -> None:
        reason = wine_unavailable(self.wine, self._program_under_test())
        if reason:
            raise FlavourUnavailable(reason)
        self._create_prefix()
        self._start_anchor()

    def _create_prefix(self) -> None:
        """Creates the prefix once; parallel runners wait for each other on a lock file.

        A prefix made before the Wine loaders of this machine changed is made anew: one that
        64-bit Wine alone created fails for every program once 32-bit Wine is installed
        ("could not load kernel32.dll")."""
        os.makedirs(os.path.dirname(self.prefix) or ".", exist_ok=True)
        stamp_path = os.path.join(self.prefix, WINE_LOADERS_STAMP)
        with open(self.prefix + ".lock", "w") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            if os.path.exists(os.path.join(self.prefix, "system.reg")):
                if _read_text(stamp_path) == self._loaders():
                    return
                self._run_wineserver("-k")
                shutil.rmtree(self.prefix, ignore_errors=True)
            subprocess.run(
                [self.wine, "wineboot", "--init"],
                env=self.environment(False, {}),
                stdin=subprocess.DEVNULL,
                stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL,
                timeout=WINE_PREFIX_TIMEOUT,
            )
            self._run_wineserver("-w")
            with open(stamp_path, "w") as stamp:
                stamp.write(self._loaders())

    def _loaders(self) -> str:
        """The Wine loaders beside the one in use, each with its modification time."""
        folder = os.path.dirname(os.path.realpath(shutil.which(self.wine) or self.wine))
        lines = []
        for name in sorted(os.listdir(folder)):
            if name.startswith("wine"):
                lines.append(f"{name} {os.stat(os.path.join(folder, name)).st_mtime_ns}\n")
        return "".join(lines)

    def _run_wineserver(self, option: str) -> None:
        """Runs the wineserver beside the Wine loader (else the one on PATH) for the prefix."""
        folder = os.path.dirname(shutil.which(self.wine) or self.wine)
        search = folder + os.pathsep + os.environ.get("PATH", "")
        wineserver = shutil.which("wineserver", path=search)
        if wineserver:
            subprocess.run([wineserver, option], env=self.environment(False, {}),
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           timeout=WINE_PREFIX_TIMEOUT, check=False)

    def _start_anchor(self) -> None:
        """Keeps one process of ours alive for the whole run, so that the prefix's wineserver
        runs from the first case to the last instead of ending and starting again between them.
        """
        try:
            anchor = self.find_program("memholder")
        except CaseFailure:
            return
        for _ in range(3):  # a start that wine lost is tried again
            self._anchor = subprocess.Popen(
                self.command(anchor, []), env=self.environment(False, {}),
                stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                start_new_session=True)
            if self._anchor.stdout.readline():  # it is listed once it has spoken
                return
            _kill_group(self._anchor)

    def finish(self) -> None:
        anchor = getattr(self, "_anchor", None)
        if anchor is None:
            return
        try:
            anchor.stdin.close()
            anchor.wait(timeout=30)
        except (OSError, subprocess.TimeoutExpired):
            _kill_group(anchor)


# In a prefix: the Wine loaders that were there when it was made (see _create_prefix).
WINE_LOADERS_STAMP = "wine-loaders.txt"


def _read_text(path: str) -> Optional[str]:
    try:
        with open(path) as handle:
            return handle.read()
    except OSError:
        return None


def windows_path(path: str) -> str:
    """The Z: drive form under which wine shows a path of this machine."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


# ---------------------------------------------------------------------------------------------
# Processes


def _kill_group(process: subprocess.Popen) -> None:
    try:
        os.killpg(process.pid, signal.SIGKILL)
    except (ProcessLookupError, PermissionError):
        pass
    try:
        process.kill()
    except OSError:
        pass


# What wine says when a process starts just as the wineserver of the prefix shuts down: the
# process dies before the program in it runs, and the same start succeeds when tried again.
WINE_START_FAILURE = "wine client error"


def _start_lost_by_wine(command: list, result: Result) -> bool:
    """A start that wine lost: its message (WINE_START_FAILURE), or, seen once on a busy machine,
    exit code 1 with no word on either stream, which neither program ever ends with."""
    if result.stdout or "wine" not in os.path.basename(command[0]):
        return False
    return WINE_START_FAILURE in result.stderr or (not result.stderr and result.exit_code == 1)


def run_program(command: list, cwd: str, env: dict, stdin: bytes, timeout: float) -> Result:
    """Runs a program to its end; a start that wine lost is tried once more."""
    result = _run_once(command, cwd, env, stdin, timeout)
    if _start_lost_by_wine(command, result):
        result = _run_once(command, cwd, env, stdin, timeout)
    return result


def _run_once(command: list, cwd: str, env: dict, stdin: bytes, timeout: float) -> Result:
    """Runs a program to its end. Its standard streams are files, not pipes: background processes
    that inherit them (wine starts some) cannot keep the run waiting for an end of file."""
    with tempfile.TemporaryFile() as stdin_file, tempfile.TemporaryFile() as out_file, \
            tempfile.TemporaryFile() as err_file:
        stdin_file.write(stdin)
        stdin_file.seek(0)
        process = subprocess.Popen(
            command,
            cwd=cwd,
            env=env,
            stdin=stdin_file,
            stdout=out_file,
            stderr=err_file,
            start_new_session=True,  # so that a stuck program and its children die together
        )
        timed_out = False
        try:
            process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            timed_out = True
            _kill_group(process)
            process.wait()
        out_file.seek(0)
        err_file.seek(0)
        out, err = out_file.read(), err_file.read()
    return Result(process.returncode, out.decode("latin-1"), err.decode("latin-1"), timed_out)


class Helper:
    """A program started by a hook that keeps running beside the program under test."""

    def __init__(self, start: Callable[[], subprocess.Popen], timeout: float, retry_start: bool):
        self._start = start
        self.process = start()
        self.timeout = timeout
        # Under wine a start can be lost (see WINE_START_FAILURE): the helper then ends without a
        # word before its first line, and is started once more.
        self._retry_start = retry_start

    @property
    def pid(self) -> int:
        """The host process id (under wine that of the wine process, not the Windows id)."""
        return self.process.pid

    def read_line(self, timeout: Optional[float] = None) -> str:
        """The next line the helper prints, without its line end; fails after the timeout."""
        box: list = []

        def read() -> None:
            box.append(self.process.stdout.readline())

        reader = threading.Thread(target=read, daemon=True)
        reader.start()
        reader.join(self.timeout if timeout is None else timeout)
        if not box:
            self.stop()
            raise CaseFailure("helper printed no line in time")
        line = box[0].decode("latin-1")
        if not line and self._retry_start:
            self._retry_start = False
            self.stop()
            self.process = self._start()
            return self.read_line(timeout)
        self._retry_start = False
        if not line:
            raise CaseFailure("helper ended without printing a line")
        return line.rstrip("\r\n")

    def write(self, text: str) -> None:
        self.process.stdin.write(text.encode("latin-1"))
        self.process.stdin.flush()

    def running(self) -> bool:
        return self.process.poll() is None

    def stop(self) -> None:
        if self.process.poll() is None:
            _kill_group(self.process)
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            pass
        for stream in (self.process.stdin, self.process.stdout):
            try:
                stream.close()
            except OSError:
                pass


class Context:
    """What hooks see: the working directory, the flavour, the programs and the substitutions."""

    def __init__(self, case: Case, flavour: Flavour, workdir: str, colour: bool):
        self.case = case
        self.flavour = flavour.name  # "linux" or "wine"
        self.machine = getattr(flavour, "machine", None)  # under wine: "x86" or "x64"
        self.sep = flavour.sep
        self.colour = colour
        self.workdir = workdir  # the working directory on this machine
        self.cwd = flavour.program_path(workdir)  # as the program sees it
        self.subs = {"/": flavour.sep, "CWD": self.cwd}
        self.helpers: list = []
        self._flavour = flavour

    def exe(self, program: str) -> str:
        """The path of a program's executable on this machine."""
        return self._flavour.find_program(program)

    def program_path(self, path: str) -> str:
        """A path on this machine as the programs see it (Z:\\... under wine)."""
        return self._flavour.program_path(path)

    def run_batch(self, lines: list, timeout: Optional[float] = None) -> str:
        """Under wine: runs a batch file of these lines in the working directory with wine's
        cmd; returns its standard output with "\n" line ends."""
        batch = os.path.join(self.workdir, "run.bat")
        with open(batch, "w", newline="\r\n") as handle:
            handle.write("".join(expand(line, self.subs) + "\n" for line in lines))
        flavour = self._flavour
        result = run_program(flavour.command("cmd", ["/c", "run.bat"]), self.workdir,
                             flavour.environment(False, {}), b"",
                             timeout or case_timeout(self.case, flavour))
        if result.timed_out:
            raise CaseFailure("the batch file timed out")
        return result.stdout.replace("\r\n", "\n")

    def path(self, relative: str) -> str:
        """A file of the working directory, on this machine."""
        return os.path.join(self.workdir, expand(relative, {"/": "/"}))

    def start(self, program: str, args: Optional[list] = None, cwd: Optional[str] = None,
              env: Optional[dict] = None, timeout: Optional[float] = None) -> Helper:
        """Starts a helper (under wine for the wine flavour) with a stdin pipe; stopped at the end."""
        command = self._flavour.command(self.exe(program), [expand(a, self.subs) for a in args or []])

        def start() -> subprocess.Popen:
            return subprocess.Popen(
                command,
                cwd=cwd or self.workdir,
                env=self._flavour.environment(False, env or {}),
                stdin=subprocess.PIPE,
                stdout=subprocess.PIPE,
                stderr=subprocess.DEVNULL,
                start_new_session=True,
            )

        helper = Helper(start, timeout or case_timeout(self.case, self._flavour),
                        retry_start=self._flavour.name == "wine")
        self.helpers.append(helper)
        return helper

    def stop_helpers(self) -> None:
        for helper in self.helpers:
            helper.stop()
        self.helpers = []


# ---------------------------------------------------------------------------------------------
# Running cases


def case_timeout(case: Case, flavour: Flavour) -> float:
    if case.timeout is not None:
        return case.timeout
    if flavour.timeout is not None:
        return flavour.timeout
    return DEFAULT_TIMEOUT[flavour.name]


def write_files(workdir: str, files: dict, subs: dict) -> None:
    for relative, content in files.items():
        path = os.path.join(workdir, expand(relative, {"/": "/"}))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as handle:
            handle.write(to_bytes(content, subs))


def check_files(workdir: str, expected: dict, subs: dict) -> list:
    problems = []
    for relative, content in expected.items():
        path = os.path.join(workdir, expand(relative, {"/": "/"}))
        if content is None:
            if os.path.exists(path):
                problems.append(f"file {relative} should not exist")
            continue
        if not os.path.isfile(path):
            problems.append(f"file {relative} is missing")
            continue
        with open(path, "rb") as handle:
            actual = handle.read()
        wanted = to_bytes(content, subs)
        if actual != wanted:
            problems.append(f"file {relative} differs:\n  expected {wanted!r}\n  actual   {actual!r}")
    return problems


def transcript_diff(expected: str, actual: str) -> str:
    lines = difflib.unified_diff(
        expected.splitlines(keepends=True),
        actual.splitlines(keepends=True),
        "expected",
        "actual",
        lineterm="",
    )
    return "\n".join(repr(line) if not line.startswith(("---", "+++", "@@")) else line
                     for line in lines)


def make_short_dir(parent: str, stem: str) -> str:
    """A new directory whose name is a valid 8.3 name, so its short form is the name itself."""
    for _ in range(1000):
        path = os.path.join(parent, stem + os.urandom(4).hex()[: 8 - len(stem)])
        try:
            os.mkdir(path)
            return path
        except FileExistsError:
            continue
    raise OSError(f"cannot create a directory in {parent}")


class Timings:
    """Where one run of a case spent its time, in seconds: the setup (files and hook), the
    program under test, and the checks after it (the check hook included)."""

    def __init__(self) -> None:
        self.phases: dict = {}
        self._mark = time.monotonic()

    def lap(self, phase: str) -> None:
        now = time.monotonic()
        self.phases[phase] = self.phases.get(phase, 0.0) + now - self._mark
        self._mark = now

    def total(self) -> float:
        return sum(self.phases.values())


def run_case(case: Case, flavour: Flavour, colour: bool, root: str, keep: bool,
             timings: Optional[Timings] = None) -> list:
    """Runs one case once; returns the list of problems (empty when it passed).

    The run works on a copy of the case, since setup hooks may fill in its expectations: runs of
    the same case at the same time (plain and colour) must not see each other's."""
    case = copy.copy(case)
    timings = timings or Timings()
    workdir = make_short_dir(root, "c")
    ctx = Context(case, flavour, workdir, colour)
    problems: list = []
    try:
        write_files(workdir, case.files, ctx.subs)
        if case.setup:
            case.setup(ctx)
        timings.lap("setup")
        exe = flavour.find_program(case.program)
        args = [expand(arg, ctx.subs) for arg in case.args]
        result = run_program(
            flavour.command(exe, args),
            workdir,
            flavour.environment(colour, {k: expand(v, ctx.subs) for k, v in case.env.items()}),
            expand(case.stdin, ctx.subs).encode("latin-1"),
            case_timeout(case, flavour),
        )
        timings.lap("program")
        if result.timed_out:
            problems.append(f"timed out after {case_timeout(case, flavour)} s (killed)")
        expected = expand_transcript(case.expect or "", ctx.subs, colour, flavour.line_end)
        if case.expect is not None and result.stdout != expected:
            problems.append("transcript differs:\n" + transcript_diff(expected, result.stdout))
        if not result.timed_out and case.exit_code is not None and \
                result.exit_code != case.exit_code:
            problems.append(f"exit code {result.exit_code}, expected {case.exit_code}")
        problems += check_files(workdir, case.expect_files, ctx.subs)
        if case.check:
            case.check(ctx, result)
        if problems and result.stderr.strip():
            problems.append("stderr:\n" + result.stderr.rstrip())
    except CaseSkipped:
        raise
    except CaseFailure as failure:
        problems.append(str(failure))
    except AssertionError as failure:
        problems.append(f"check failed: {failure}")
    except Exception as failure:  # a broken case must not stop the others
        problems.append(f"{type(failure).__name__}: {failure}")
    finally:
        ctx.stop_helpers()
        if not keep:
            shutil.rmtree(workdir, ignore_errors=True)
        timings.lap("check")
    if keep:
        problems = problems and problems + [f"working directory kept: {workdir}"]
    return problems


def load_cases(module_path: str) -> list:
    name = os.path.splitext(os.path.basename(module_path))[0]
    module_spec = importlib.util.spec_from_file_location(name, module_path)
    module = importlib.util.module_from_spec(module_spec)
    module_spec.loader.exec_module(module)
    return list(getattr(module, "CASES"))


def case_modules(selected: list) -> list:
    here = os.path.dirname(os.path.abspath(__file__))
    if not selected:
        return sorted(glob.glob(os.path.join(here, "cases_*.py")))
    return [m if os.path.isabs(m) or os.path.exists(m) else os.path.join(here, m) for m in selected]


def make_flavour(args: argparse.Namespace) -> Flavour:
    bin_dirs = list(args.bin_dir or []) + list(args.helpers_dir or [])
    if args.flavour == "linux":
        return LinuxFlavour(bin_dirs, args.timeout)
    if args.flavour == "i686":
        return I686Flavour(bin_dirs, args.timeout, shlex.split(args.runner))
    prefix = args.wine_prefix or os.environ.get("WINEPREFIX") or os.path.join(
        args.bin_dir[0] if args.bin_dir else ".", "wineprefix")
    return WineFlavour(bin_dirs, args.timeout, prefix, args.wine or shutil.which("wine") or "wine")


def main(argv: Optional[list] = None) -> int:
    # Case modules say "from e2e import Case": let them find this very module.
    sys.modules.setdefault("e2e", sys.modules[__name__])
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--flavour", choices=FLAVOURS + ("i686",), required=True)
    parser.add_argument("--bin-dir", action="append", help="where the programs are (repeatable)")
    parser.add_argument("--helpers-dir", action="append", help="where the helpers are (repeatable)")
    parser.add_argument("--cases", nargs="+", default=[], help="case modules (default: all)")
    parser.add_argument("--filter", default="", help="only cases whose name contains this")
    parser.add_argument("--wine-prefix", help="default: $WINEPREFIX, else <first bin dir>/wineprefix")
    parser.add_argument("--wine", help="the wine launcher (default: wine on PATH)")
    parser.add_argument("--runner", default="",
                        help="i686: the command that starts a 32-bit program, as one string "
                             "(default: none, the program runs natively)")
    parser.add_argument("--timeout", type=float, help="seconds per program run")
    parser.add_argument("--keep", action="store_true", help="keep the working directories")
    parser.add_argument("--jobs", type=int, default=int(os.environ.get("E2E_JOBS", DEFAULT_JOBS)),
                        help="cases run at the same time (default: $E2E_JOBS, else "
                             f"{DEFAULT_JOBS})")
    args = parser.parse_args(argv)

    flavour = make_flavour(args)
    try:
        flavour.prepare()
    except FlavourUnavailable as reason:
        print(f"SKIP every case [{flavour.label or flavour.name}]: {reason}")
        return SKIPPED
    # Short directory names keep 8.3 forms equal to the long ones under wine.
    root = make_short_dir(os.path.realpath(tempfile.gettempdir()), "e2e")
    started = time.monotonic()
    try:
        outcomes = run_all(selected_runs(args, flavour), flavour, root, args)
    finally:
        flavour.finish()
        if not args.keep:
            shutil.rmtree(root, ignore_errors=True)
    if os.environ.get(TIMES_VARIABLE):
        print_timings(outcomes, time.monotonic() - started, args.jobs)
    passed = sum(1 for outcome in outcomes if outcome.problems == [])
    failed = sum(1 for outcome in outcomes if outcome.problems)
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


# Set (to anything but empty) to print where each case's time went after the results.
TIMES_VARIABLE = "E2E_TIMES"


@dataclasses.dataclass
class Outcome:
    label: str
    problems: Optional[list]  # None: skipped
    skip_reason: str
    timings: Timings


def selected_runs(args: argparse.Namespace, flavour: Flavour) -> list:
    """The runs of the selected cases on this flavour, in order: (label, case, colour)."""
    runs = []
    for module in case_modules(args.cases):
        for case in load_cases(module):
            if args.filter not in case.name or flavour.name not in case.flavours \
                    or not flavour.runs(case):
                continue
            modes = [False, True] if case.wants_colour() and flavour.name == "linux" else [False]
            for colour in modes:
                label = f"{case.name} [{flavour.label or flavour.name}{', colour' if colour else ''}]"
                runs.append((label, case, colour))
    return runs


def run_all(runs: list, flavour: Flavour, root: str, args: argparse.Namespace) -> list:
    """Runs the cases, `args.jobs` at a time, each in its own working directory; reports each
    in the order of the cases as soon as it and those before it have ended."""

    def run_one(label: str, case: Case, colour: bool) -> Outcome:
        timings = Timings()
        try:
            problems = run_case(case, flavour, colour, root, args.keep, timings)
        except CaseSkipped as reason:
            return Outcome(label, None, str(reason), timings)
        return Outcome(label, problems, "", timings)

    outcomes = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        futures = [pool.submit(run_one, *run) for run in runs]
        for future in futures:
            outcome = future.result()
            report(outcome)
            outcomes.append(outcome)
    return outcomes


def report(outcome: Outcome) -> None:
    if outcome.problems is None:
        print(f"SKIP {outcome.label}: {outcome.skip_reason}")
    elif outcome.problems:
        print(f"FAIL {outcome.label}")
        for problem in outcome.problems:
            print("  " + problem.replace("\n", "\n  "))
    else:
        print(f"PASS {outcome.label}")
    sys.stdout.flush()


def print_timings(outcomes: list, wall_clock: float, jobs: int) -> None:
    """Every run's time, longest first, split into its phases; then the sum beside the wall
    clock, which shows how well the runs overlapped."""
    print(f"TIMES (seconds; {jobs} at a time)")
    for outcome in sorted(outcomes, key=lambda outcome: -outcome.timings.total()):
        phases = ", ".join(f"{name} {seconds:.2f}"
                           for name, seconds in outcome.timings.phases.items())
        print(f"  {outcome.timings.total():6.2f}  {outcome.label} ({phases})")
    total = sum(outcome.timings.total() for outcome in outcomes)
    print(f"  {len(outcomes)} runs: {total:.2f} s in all, {wall_clock:.2f} s of wall clock")


if __name__ == "__main__":
    sys.exit(main())
