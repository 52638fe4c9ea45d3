#!/usr/bin/env python3
"""Live patch of KESTUL.EXE running in a real PlayStation emulator (pcsxr, headless under xvfb-run).

The locator must find the emulated RAM, by process name and by process id; the patcher then commits a
4-byte patch of the probe word at RAM offset 0x100000, the program's echo word shows that the emulated CPU
read it, a rebuild reads it back and a restore of backup 0 puts the original bytes back.
With --cd, the emulator boots KESTUL.ISO instead; the test then checks that the markers appear and that
the screen flashes green and blue. With --exe-files, the locator's search by code (--exe) with each of the
given files (KESTUL.EXE, KESTUL.ISO) must give the address that the markers give.
With --no-markers the program (TALLY.EXE) writes no markers: the locator must find the RAM by the
program's code alone, the program's heartbeat must beat there, and the live patch follows as above.

Exit codes: 0 passed, 1 failed, 77 skipped (emulator, X server or memory access not available here).
Usage: live_patch_test.py --kestul KESTUL.EXE|KESTUL.ISO|TALLY.EXE [--cd] [--no-markers]
                          [--exe-files FILE...] --locator Oskavendrile --patcher Tavrolinde
"""

import argparse
import ctypes
import fcntl
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

SKIPPED = 77
PCSXR = "/usr/games/pcsxr"
PLUGIN_FOLDERS = ("/usr/lib/x86_64-linux-gnu/psemu", "/usr/lib/games/psemu", "/usr/lib/psemu")
PLUGINS = {"Gpu": "libpeopsxgl.so", "Spu": "libDFSound.so", "Cdr": "libDFCdrom.so",
           "Pad1": "libDFInput.so", "Pad2": "libDFInput.so", "Sio1": "libBladeSio1.so"}
START_MARKER = b"!StartOfMainRAM!"
END_MARKER = b"!!EndOfMainRAM!!"
RAM_SIZE = 0x200000
PROBE_OFFSET = 0x100000
ECHO_OFFSET = 0x100004
HEARTBEAT_OFFSET = 0x100008
PATCH = bytes.fromhex("DEC0175A")
SCREEN_WIDTH, SCREEN_HEIGHT = 640, 480
LOCK_FILE = os.path.join(tempfile.gettempdir(), "kestul-emulator-test.lock")
LOCK_WAIT = 60
BUDGET = 100  # seconds from the emulator's start to its stop; the wait for the lock comes before
START_WAIT = 30
MARKER_WAIT = 45
ECHO_WAIT = 10
FLASH_WAIT = 10
TOOL_TIMEOUT = 60  # a sanitizer build of the locator needs a while for the emulator's few hundred MiB


class Skip(Exception):
    pass


class Failure(Exception):
    pass


class Budget:
    """Caps every wait so that the whole emulator run stays within BUDGET seconds."""
    end = None

    @classmethod
    def start(cls):
        cls.end = time.monotonic() + BUDGET

    @classmethod
    def limit(cls, seconds):
        left = cls.end - time.monotonic()
        if left <= 0:
            raise Failure(f"the test ran out of its {BUDGET} s")
        return min(seconds, left)


class Stopped(Exception):
    """A signal asked the test to stop; the emulator is still cleaned up."""


def raise_stopped(signum, _frame):
    for other in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(other, signal.SIG_IGN)  # let the clean-up run to its end
    raise Stopped(f"stopped by signal {signum}")


# --- Processes --------------------------------------------------------------------------------------

def output_tail(log, path, title):
    """The last lines of a process's output, for a failure message."""
    log.flush()
    with open(path, "rb") as output:
        text = output.read()[-2000:].decode(errors="replace").strip()
    return f"\n--- {title} output ---\n{text}" if text else ""


def parent_of(pid):
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return int(stat.read().rsplit(")", 1)[1].split()[1])
    except (OSError, IndexError, ValueError):
        return None


def executable_name(pid):
    try:
        return os.path.basename(os.readlink(f"/proc/{pid}/exe")).removesuffix(" (deleted)")
    except OSError:
        return None


def children_of(pid):
    return [int(entry) for entry in os.listdir("/proc")
            if entry.isdigit() and parent_of(int(entry)) == pid]


def child_named(parent, name):
    return next((pid for pid in children_of(parent) if executable_name(pid) == name), None)


def adopt_orphans():
    """xvfb-run exits without waiting for Xvfb; as subreaper this test inherits and reaps it."""
    PR_SET_CHILD_SUBREAPER = 36
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)


def reap_children(wait):
    deadline = time.monotonic() + wait
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid == 0:
            if time.monotonic() > deadline:
                return
            time.sleep(0.05)


def stop_process(pid, name):
    """Ends one process that this test started, by its id, once it still is what we started."""
    if pid is None or executable_name(pid) != name:
        return
    for sig, wait in ((signal.SIGTERM, 5.0), (signal.SIGKILL, 5.0)):
        try:
            os.kill(pid, sig)
        except ProcessLookupError:
            return
        deadline = time.monotonic() + wait
        while time.monotonic() < deadline:
            if executable_name(pid) != name:
                return
            time.sleep(0.05)


# --- Emulated memory -------------------------------------------------------------------------------

def readable_regions(pid):
    with open(f"/proc/{pid}/maps") as maps:
        for line in maps:
            fields = line.split()
            low, high = (int(part, 16) for part in fields[0].split("-"))
            if fields[1].startswith("r") and high - low >= RAM_SIZE:
                yield low, high


def find_ram(pid):
    """Our own scan, independent of the locator: the start address when both markers bound 2 MiB."""
    found = {START_MARKER: [], END_MARKER: []}
    with open(f"/proc/{pid}/mem", "rb", buffering=0) as memory:
        for low, high in readable_regions(pid):
            try:
                data = os.pread(memory.fileno(), high - low, low)
            except OSError:
                continue
            for marker, places in found.items():
                places.extend(low + match.start() for match in re.finditer(re.escape(marker), data))
    starts, ends = found[START_MARKER], found[END_MARKER]
    if len(starts) == 1 and len(ends) == 1 and ends[0] - starts[0] == RAM_SIZE - 16:
        return starts[0]
    return None


def read_ram(pid, address, size):
    with open(f"/proc/{pid}/mem", "rb", buffering=0) as memory:
        return os.pread(memory.fileno(), size, address)


def ram_word(pid, address):
    return struct.unpack("<I", read_ram(pid, address, 4))[0]


# --- The emulator -----------------------------------------------------------------------------------

def plugin_folder():
    for folder in PLUGIN_FOLDERS:
        if all(os.path.isfile(os.path.join(folder, plugin)) for plugin in PLUGINS.values()):
            return folder
    raise Skip("no psemu plugin folder with " + ", ".join(sorted(set(PLUGINS.values())))
               + " (Debian package pcsxr)")


def require_tools(kestul):
    if not os.path.isfile(kestul):
        raise Skip(f"{kestul} was not built (needs mipsel-linux-gnu-gcc and genisoimage)")
    missing = [tool for tool in (PCSXR, "xvfb-run", "Xvfb", "xauth") if shutil.which(tool) is None]
    if missing:
        raise Skip("missing " + ", ".join(missing) + " (Debian packages pcsxr, xvfb, xauth)")


def write_config(home, plugins):
    settings = {"Bios": "HLE", **PLUGINS, "PluginsDir": plugins + "/", "Net": "Disabled"}
    os.makedirs(os.path.join(home, ".pcsxr"))
    with open(os.path.join(home, ".pcsxr", "pcsxr.cfg"), "w") as config:
        config.writelines(f"{key} = {value}\n" for key, value in settings.items())


class Emulator:
    """pcsxr under xvfb-run; pcsxr and Xvfb are children of the xvfb-run script."""

    def __init__(self, home, kestul, from_cd):
        self.log_path = os.path.join(home, "emulator.log")
        self.log = open(self.log_path, "wb")
        self.screen_path = os.path.join(home, "Xvfb_screen0")  # Xvfb keeps its screen there
        # SDL would otherwise ignore SIGTERM and want a sound device.
        environment = dict(os.environ, HOME=home, SDL_AUDIODRIVER="dummy", SDL_NO_SIGNAL_HANDLERS="1")
        server = f"-screen 0 {SCREEN_WIDTH}x{SCREEN_HEIGHT}x24 -fbdir {home}"
        if from_cd:
            boot = ["-cdfile", kestul]
        else:
            # Indirect GLX leaves OpenGL to Xvfb: Mesa's software renderer (over 200 MiB of mappings)
            # stays out of the process that the locator reads, which a sanitizer build of the locator
            # needs a while for. The picture then stays black; the CD boot test looks at the screen.
            environment["LIBGL_ALWAYS_INDIRECT"] = "1"
            server += " +iglx"
            boot = [kestul]
        command = ["xvfb-run", "-a", "-s", server, PCSXR, "-nogui", *boot]
        self.runner = subprocess.Popen(command, env=environment,
                                       cwd=home, stdin=subprocess.DEVNULL, stdout=self.log,
                                       stderr=subprocess.STDOUT, start_new_session=True)
        self.pid = None
        self.x_server = None

    def find_children(self):
        deadline = time.monotonic() + Budget.limit(START_WAIT)
        while time.monotonic() < deadline and self.runner.poll() is None:
            self.x_server = self.x_server or child_named(self.runner.pid, "Xvfb")
            self.pid = self.pid or child_named(self.runner.pid, "pcsxr")
            if self.pid and self.x_server:
                return
            time.sleep(0.1)
        raise Failure(f"pcsxr did not start under xvfb-run within {START_WAIT} s{self.log_tail()}")

    def require_alive(self):
        if executable_name(self.pid) != "pcsxr":
            raise Failure(f"pcsxr (pid {self.pid}) has ended{self.log_tail()}")

    def log_tail(self):
        return output_tail(self.log, self.log_path, "emulator")

    def stop(self):
        began = time.monotonic()
        # Still a zombie child of ours until reaped, xvfb-run keeps the ids of pcsxr and Xvfb its own.
        pcsxr = self.pid or child_named(self.runner.pid, "pcsxr")
        x_server = self.x_server or child_named(self.runner.pid, "Xvfb")
        stop_process(pcsxr, "pcsxr")
        try:
            self.runner.wait(timeout=5)  # xvfb-run ends Xvfb itself once pcsxr is gone
        except subprocess.TimeoutExpired:
            pass
        stop_process(x_server, "Xvfb")
        if self.runner.poll() is None:
            self.runner.kill()
        self.runner.wait()
        reap_children(wait=2)
        self.log.close()
        print(f"emulator stopped in {time.monotonic() - began:.1f} s", flush=True)
        left = children_of(os.getpid())
        if left:
            raise Failure(f"processes left behind: {left}")


def require_memory_access(pid):
    """The locator and patcher are no ancestors of the emulator; see whether such a process may read it."""
    probe = subprocess.run([sys.executable, "-c", f"open('/proc/{pid}/mem', 'rb')"],
                           capture_output=True, text=True, timeout=Budget.limit(TOOL_TIMEOUT))
    if probe.returncode != 0:
        raise Skip("this system does not let one process read another's memory "
                   "(kernel.yama.ptrace_scope, or missing CAP_SYS_PTRACE): "
                   + probe.stderr.strip().splitlines()[-1])


def wait_for_ram(emulator):
    deadline = time.monotonic() + Budget.limit(MARKER_WAIT)
    while time.monotonic() < deadline:
        emulator.require_alive()
        address = find_ram(emulator.pid)
        if address is not None:
            return address
        time.sleep(0.25)
    raise Failure(f"KESTUL.EXE did not write its markers within {MARKER_WAIT} s{emulator.log_tail()}")


# --- The screen --------------------------------------------------------------------------------------

def screen_colour(path):
    """'green', 'blue' or None: the colour of the whole emulator window in Xvfb's XWD screen file."""
    with open(path, "rb") as screen:
        data = screen.read()
    fields = struct.unpack_from(">25I", data)
    header_size, width, height, byte_order = fields[0], fields[4], fields[5], fields[7]
    bits_per_pixel, bytes_per_line = fields[11], fields[12]
    red_mask, green_mask, blue_mask, colours = fields[14], fields[15], fields[16], fields[19]
    if bits_per_pixel != 32:
        raise Failure(f"unexpected Xvfb screen format: {bits_per_pixel} bits per pixel")
    pixels = header_size + colours * 12
    seen = set()
    for y in range(height // 8, height, height // 4):
        for x in range(width // 8, width, width // 4):
            offset = pixels + y * bytes_per_line + x * 4
            value = int.from_bytes(data[offset:offset + 4], "big" if byte_order else "little")
            seen.add(tuple(bool(value & mask) for mask in (red_mask, green_mask, blue_mask)))
    return {(False, True, False): "green", (False, False, True): "blue"}.get(seen.pop()) \
        if len(seen) == 1 else None


def wait_for_flashing(emulator):
    """The help text promises a screen that flashes between green and blue."""
    seen = set()
    deadline = time.monotonic() + Budget.limit(FLASH_WAIT)
    while time.monotonic() < deadline:
        seen.add(screen_colour(emulator.screen_path))
        if {"green", "blue"} <= seen:
            return
        time.sleep(0.1)
    raise Failure(f"the screen did not flash green and blue within {FLASH_WAIT} s; seen: {seen}")


# --- The programs under test -----------------------------------------------------------------------

def run_tool(command, cwd):
    print("$ " + " ".join(command), flush=True)
    began = time.monotonic()
    timeout = Budget.limit(TOOL_TIMEOUT)
    try:
        result = subprocess.run(command, cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True,
                                text=True, errors="replace", timeout=timeout)
    except subprocess.TimeoutExpired:
        raise Failure(f"{command[0]} did not end within {timeout:.0f} s") from None
    except OSError as error:
        raise Failure(f"cannot run {command[0]}: {error}") from None
    print(result.stdout + result.stderr, end="", flush=True)
    print(f"[exit code {result.returncode}, {time.monotonic() - began:.1f} s]", flush=True)
    return result


def expect(condition, message):
    if not condition:
        raise Failure(message)


def expect_exit(result, code):
    expect(result.returncode == code, f"exit code {result.returncode}, expected {code}")


def hexadecimal_result(address):
    return f"0x{address:08X}" if address <= 0xFFFFFFFF else f"0x{address:016X}"


def expect_located(result, expected_line):
    lines = result.stdout.splitlines()
    expect(lines and lines[-1] == expected_line,
           f"the locator printed {result.stdout!r}, expected the line {expected_line!r}")
    expect(all(line == "Err!" for line in lines[:-1]), "unexpected output before the result line")
    expect_exit(result, 1)  # a found address does not fit into a Linux exit status


def expect_lines(result, lines):
    output = result.stdout.splitlines()
    for line in lines:
        expect(line in output, f"the patcher did not print the line {line!r}")


def wait_for_echo(pid, ram, value):
    """The guest copies the probe word into the echo word; wait until it has, with a beating heart."""
    heartbeat = ram_word(pid, ram + HEARTBEAT_OFFSET)
    deadline = time.monotonic() + Budget.limit(ECHO_WAIT)
    while time.monotonic() < deadline:
        echo = read_ram(pid, ram + ECHO_OFFSET, 4)
        beating = ram_word(pid, ram + HEARTBEAT_OFFSET) != heartbeat
        if echo == value and beating:
            return
        time.sleep(0.05)
    raise Failure(f"after {ECHO_WAIT} s the echo word shows {echo.hex()}, expected {value.hex()}"
                  + ("" if beating else ", and the heartbeat stands still"))


def read_file(path):
    with open(path, "rb") as file:
        return file.read()


def write_file(path, data):
    with open(path, "wb") as file:
        file.write(data)


def check_locator(locator, emulator, ram, work):
    by_name = run_tool([locator, "pcsxr"], work)
    expect_located(by_name, hexadecimal_result(ram))
    by_pid = run_tool([locator, str(emulator.pid), "/0"], work)
    expect_located(by_pid, str(ram))
    return by_name.stdout.splitlines()[-1]


def check_exe_search(locator, ram, files, work):
    """The search by code gives the address that the markers give."""
    for file in files:
        expect_located(run_tool([locator, "--exe", file, "pcsxr"], work), hexadecimal_result(ram))


def locate_by_code(locator, emulator, program, work):
    """The RAM of a program without markers, found by the locator's search by code once the program
    runs; our own check: the program's heartbeat beats there."""
    deadline = time.monotonic() + Budget.limit(MARKER_WAIT)
    while True:
        emulator.require_alive()
        result = run_tool([locator, "--exe", program, str(emulator.pid)], work)
        line = result.stdout.splitlines()[-1] if result.stdout else ""
        if line not in ("", "0x00000000"):
            break
        if time.monotonic() > deadline:
            raise Failure(f"the locator did not find {program} within {MARKER_WAIT} s"
                          f"{emulator.log_tail()}")
        time.sleep(0.5)
    expect_located(result, line)
    ram = int(line, 16)
    heartbeat = ram_word(emulator.pid, ram + HEARTBEAT_OFFSET)
    deadline = time.monotonic() + Budget.limit(ECHO_WAIT)
    while ram_word(emulator.pid, ram + HEARTBEAT_OFFSET) == heartbeat:
        if time.monotonic() > deadline:
            raise Failure(f"no heartbeat at the RAM the locator found, 0x{ram:X}")
        time.sleep(0.05)
    return ram, line


def check_patcher(patcher, emulator, ram, offset_text, work, name="pcsxr"):
    """Commit, rebuild (by the process name) and restore of the probe word, each seen by the guest."""
    pid = emulator.pid
    probe_address = ram + PROBE_OFFSET
    original = read_ram(pid, probe_address, 4)
    expect(original != PATCH, "the probe word already holds the patch")
    write_file(os.path.join(work, "probe.bin"), PATCH)
    write_file(os.path.join(work, "patch.txt"), b"100000h probe.bin\n")

    commit = run_tool([patcher, "patch.txt", offset_text, str(pid), "*"], work)
    expect_exit(commit, 1)
    expect_lines(commit, [f'   Write: "probe.bin" to {probe_address}  - OK',
                          "Patching done, press ENTER to exit..."])
    expect(read_file(os.path.join(work, "probe.bin.0")) == original,
           "backup 0 does not hold the original probe word")
    expect(read_ram(pid, probe_address, 4) == PATCH, "the probe word does not hold the patch")
    wait_for_echo(pid, ram, PATCH)

    write_file(os.path.join(work, "probe.bin"), bytes(4))
    rebuild = run_tool([patcher, "patch.txt", offset_text, name, "-0"], work)
    expect_exit(rebuild, 0)
    expect_lines(rebuild, [f'   Save: {probe_address} to "probe.bin" - OK',
                           "Patch rebuilding done, press ENTER to exit..."])
    expect(read_file(os.path.join(work, "probe.bin")) == PATCH,
           "the rebuild did not read the patch back from the emulator")

    restore = run_tool([patcher, "patch.txt", offset_text, str(pid), "0"], work)
    expect_exit(restore, 0)
    expect_lines(restore, [f'   Load: "probe.bin.0" to {probe_address}  - OK',
                           "Backup restoring done, press ENTER to exit..."])
    expect(read_ram(pid, probe_address, 4) == original, "the restore did not bring back the probe word")
    wait_for_echo(pid, ram, original)


def acquire_lock(lock_file=LOCK_FILE):
    """One test at a time on this machine for each emulator: the locator's by-name lookup takes the
    newest process of that name."""
    lock = open(lock_file, "a")
    deadline = time.monotonic() + LOCK_WAIT
    while True:
        try:
            fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
            return lock
        except BlockingIOError:
            if time.monotonic() > deadline:
                raise Failure(f"another emulator test held {lock_file} for {LOCK_WAIT} s") from None
            time.sleep(0.5)


def run(args):
    require_tools(args.kestul)
    plugins = plugin_folder()
    lock = acquire_lock()
    home = tempfile.mkdtemp(prefix="kestul-emulator-")
    emulator = None
    try:
        write_config(home, plugins)
        work = os.path.join(home, "work")
        os.mkdir(work)
        began = time.monotonic()
        Budget.start()
        emulator = Emulator(home, os.path.abspath(args.kestul), args.cd)
        emulator.find_children()
        print(f"pcsxr pid {emulator.pid}, Xvfb pid {emulator.x_server}", flush=True)
        require_memory_access(emulator.pid)
        if args.no_markers:
            ram, offset_text = locate_by_code(args.locator, emulator, args.kestul, work)
            print(f"found by code after {time.monotonic() - began:.1f} s; main RAM at 0x{ram:X}",
                  flush=True)
            check_patcher(args.patcher, emulator, ram, offset_text, work)
            emulator.require_alive()
            return
        ram = wait_for_ram(emulator)
        print(f"markers found after {time.monotonic() - began:.1f} s; main RAM at 0x{ram:X}", flush=True)
        check_exe_search(args.locator, ram, args.exe_files, work)
        if args.cd:
            wait_for_flashing(emulator)
            print("the screen flashes green and blue", flush=True)
        else:
            offset_text = check_locator(args.locator, emulator, ram, work)
            check_patcher(args.patcher, emulator, ram, offset_text, work)
        emulator.require_alive()
    finally:
        if emulator:
            emulator.stop()
        shutil.rmtree(home, ignore_errors=True)
        lock.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--kestul", required=True)
    parser.add_argument("--cd", action="store_true", help="boot KESTUL.ISO given as --kestul")
    parser.add_argument("--no-markers", action="store_true",
                        help="the program writes no markers: find it by its code")
    parser.add_argument("--exe-files", nargs="*", default=[],
                        help="files for the locator's --exe, which must find the markers' address")
    parser.add_argument("--locator", required=True)
    parser.add_argument("--patcher", required=True)
    args = parser.parse_args()
    args.locator, args.patcher = os.path.abspath(args.locator), os.path.abspath(args.patcher)
    args.exe_files = [os.path.abspath(file) for file in args.exe_files]
    adopt_orphans()
    what = "KESTUL.ISO boots" if args.cd else "live patch found by code" if args.no_markers \
        else "live patch"
    return run_reported(run, args, f"{what} in pcsxr")


def run_reported(run_test, args, what):
    """Runs the test, stopped cleanly by a signal; gives the exit code: 0 passed, 1 failed, 77 skipped."""
    for signum in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(signum, raise_stopped)
    began = time.monotonic()
    try:
        run_test(args)
    except Skip as reason:
        print(f"SKIPPED: {reason}")
        return SKIPPED
    except (Failure, Stopped) as reason:
        print(f"FAIL: {reason}")
        return 1
    print(f"PASS: {what} ({time.monotonic() - began:.1f} s)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
