#!/usr/bin/env python3
"""The locator and the patcher on emulators that side-load a PS-X EXE on STARTUP.ROM, headless: RetroArch
with the Beetle PSX core, and Mednafen (see retroarch_beetle.py).

Both keep a copy of the side-loaded file's text in their heap for as long as they run, so the search by
code (--exe) sees the game's code twice: in the RAM and in that copy. Scenarios:
  running     KESTUL.EXE runs (after a boot delay of 30 frames): found by name and by process id, --all
              gives one line `main RAM`, --exe gives the markers' address, and a live patch of the
              probe word is seen by the emulated CPU, rebuilt and restored.
  before-boot STARTUP.ROM has started up but waits for ever before loading KESTUL.EXE: the RAM holds the
              kernel area and no program, the heap holds the file's copy. Nothing is found (0), neither by
              the markers nor by the code, and --all --exe calls nothing the main RAM.
  by-code     TALLY.EXE (no markers) runs: --exe finds the RAM by its code, and a live patch follows.
The test's own view of the RAM needs no locator: the markers, or the kernel area that STARTUP.ROM lays
out (the call gates at 0xA0..0xCF and the call handler at 0x500) with the program's text at 0x10000.

Rows listed in WAITING_FOR_COPY_RULES are known to fail: they are reported as XFAIL and do not fail the
test; once such a row passes (XPASS), the test fails until the row is taken off the list.

Exit codes: 0 passed, 1 failed, 77 skipped (the emulator, the PlayStation programs or memory access not
available here).
Usage: side_load_test.py --emulator retroarch|mednafen --scenario running|before-boot|by-code
                         --rom STARTUP.ROM --kestul KESTUL.EXE --tally TALLY.EXE
                         --locator Oskavendrile --patcher Tavrolinde
"""

import argparse
import os
import re
import shutil
import sys
import tempfile
import time

from live_patch_test import (END_MARKER, HEARTBEAT_OFFSET, RAM_SIZE, START_MARKER, Budget, Failure,
                             Skip, acquire_lock, check_patcher, expect, expect_exit, expect_located,
                             hexadecimal_result, ram_word, read_file, read_ram, require_memory_access,
                             run_reported, run_tool)
from retroarch_beetle import EMULATORS, WAIT_FOR_EVER, Emulator, Unavailable

EXE_HEADER_SIZE = 0x800
TEXT_OFFSET = 0x10000  # the programs' load address, 0x80010000
GATES_OFFSET = 0xA0
CALL_HANDLER_OFFSET = 0x500
CALL_HANDLER = bytes.fromhex("0800e00325100000")  # jr ra; move v0, zero
# lui t0, 0x8000; addiu t0, t0, <handler>; jr t0; nop
GATE = re.compile(rb"\x00\x80\x08\x3c..\x08\x25\x08\x00\x00\x01\x00\x00\x00\x00", re.DOTALL)
RAM_WAIT = 30
HEARTBEAT_WAIT = 10

# --exe rows, by emulator, known to fail: none now that the locator tells the live RAM from a copy of
# the file (Beetle's heap copy was taken for the RAM before). A row is listed here only while a fix
# for it is on its way.
WAITING_FOR_COPY_RULES = {
    "retroarch": set(),
    "mednafen": set(),
}


class Rows:
    """Checks that may be expected to fail, by name; the rest of the test goes on after them."""

    def __init__(self, emulator):
        self.waiting = WAITING_FOR_COPY_RULES[emulator]
        self.unexpected = []

    def check(self, name, passed, detail):
        waiting = name in self.waiting
        if passed and waiting:
            print(f"XPASS: {name}: take it off WAITING_FOR_COPY_RULES", flush=True)
            self.unexpected.append(f"{name} passes but is listed in WAITING_FOR_COPY_RULES")
        elif passed:
            print(f"ok: {name}", flush=True)
        elif waiting:
            print(f"XFAIL: {name}: {detail}", flush=True)
        else:
            raise Failure(f"{name}: {detail}")

    def finish(self):
        if self.unexpected:
            raise Failure("; ".join(self.unexpected))


# --- The test's own view of the RAM ----------------------------------------------------------------

def gates_of(rom):
    """The three call gates (0xA0, 0xB0, 0xC0) as STARTUP.ROM keeps them, to be copied into RAM."""
    data = read_file(rom)
    for match in GATE.finditer(data):
        block = data[match.start():match.start() + 0x30]
        if all(GATE.fullmatch(block[index:index + 16]) for index in (0, 16, 32)):
            return block
    raise Failure(f"{rom} holds no call gates")


def occurrences(data, pattern):
    """Offsets of pattern in data (bytes.find: a regular expression crawls over zero-filled memory)."""
    offset = data.find(pattern)
    while offset >= 0:
        yield offset
        offset = data.find(pattern, offset + 1)


def writable_memory(pid):
    """(address, bytes) of each writable mapping of 2 MiB or more, where an emulator keeps its RAM;
    the rest (mostly libraries) would only make the scan slower."""
    with open(f"/proc/{pid}/maps") as maps:
        regions = [tuple(int(part, 16) for part in line.split()[0].split("-"))
                   for line in maps if line.split()[1].startswith("rw")]
    with open(f"/proc/{pid}/mem", "rb", buffering=0) as memory:
        for low, high in regions:
            if high - low < RAM_SIZE:
                continue
            try:
                yield low, os.pread(memory.fileno(), high - low, low)
            except OSError:
                continue


def marker_ram(pid):
    """The start address when both markers, once each, bound 2 MiB."""
    starts, ends = [], []
    for low, data in writable_memory(pid):
        starts += [low + offset for offset in occurrences(data, START_MARKER)]
        ends += [low + offset for offset in occurrences(data, END_MARKER)]
    if len(starts) == 1 and len(ends) == 1 and ends[0] - starts[0] == RAM_SIZE - 16:
        return starts[0]
    return None


def kernel_ram(pid, gates, text=None):
    """Start addresses where the kernel area that STARTUP.ROM lays out lies (and, with text, the
    program's text at 0x10000), with 2 MiB in the same mapping."""
    found = []
    for low, data in writable_memory(pid):
        for offset in occurrences(data, gates):
            start = offset - GATES_OFFSET
            if start < 0 or start + RAM_SIZE > len(data):
                continue
            handler = start + CALL_HANDLER_OFFSET
            if data[handler:handler + len(CALL_HANDLER)] != CALL_HANDLER:
                continue
            if text is not None and data[start + TEXT_OFFSET:start + TEXT_OFFSET + len(text)] != text:
                continue
            found.append(low + start)
    return found


def wait_for(emulator, find, what):
    """The first answer of find() other than None, asked again until RAM_WAIT has passed."""
    deadline = time.monotonic() + Budget.limit(RAM_WAIT)
    while time.monotonic() < deadline:
        require_alive(emulator)
        found = find()
        if found is not None:
            return found
        time.sleep(0.25)
    raise Failure(f"{what} within {RAM_WAIT} s{emulator.log_tail()}")


def wait_for_kernel_ram(emulator, gates, text=None):
    def one_place():
        found = kernel_ram(emulator.pid, gates, text)
        expect(len(found) < 2, f"the kernel area lies at {len(found)} places: {found}")
        return found[0] if found else None

    what = "the kernel area and the program" if text else "the kernel area"
    return wait_for(emulator, one_place, f"{what} did not appear")


def wait_for_markers(emulator):
    return wait_for(emulator, lambda: marker_ram(emulator.pid), "KESTUL.EXE did not write its markers")


def wait_for_heartbeat(pid, ram):
    """KESTUL and TALLY count their loop at 0x100008: the program runs in that RAM."""
    first = ram_word(pid, ram + HEARTBEAT_OFFSET)
    deadline = time.monotonic() + Budget.limit(HEARTBEAT_WAIT)
    while ram_word(pid, ram + HEARTBEAT_OFFSET) == first:
        if time.monotonic() > deadline:
            raise Failure(f"no heartbeat at 0x{ram:X} within {HEARTBEAT_WAIT} s")
        time.sleep(0.05)


def text_of(exe):
    return read_file(exe)[EXE_HEADER_SIZE:]


def require_alive(emulator):
    if not emulator.alive():
        raise Failure(f"{emulator.name} (pid {emulator.pid}) has ended{emulator.log_tail()}")


# --- The locator -------------------------------------------------------------------------------------

def last_line(result):
    lines = result.stdout.splitlines()
    return lines[-1] if lines else ""


def all_lines(result):
    """--all: (address, note) for every line."""
    places = []
    for line in result.stdout.splitlines():
        address, _, note = line.partition("\t")
        if address.startswith("0x"):
            places.append((int(address, 16), note))
    return places


def check_found_by_markers(locator, emulator, ram, work):
    expect_located(run_tool([locator, emulator.name], work), hexadecimal_result(ram))
    by_pid = run_tool([locator, str(emulator.pid), "/0"], work)
    expect_located(by_pid, str(ram))
    listed = run_tool([locator, "--all", emulator.name], work)
    expect(all_lines(listed) == [(ram, "main RAM")],
           f"--all printed {listed.stdout!r}, expected the one line 0x{ram:X} main RAM")
    expect_exit(listed, 1)


def check_exe_gives(rows, name, locator, exe, target, expected, work):
    result = run_tool([locator, "--exe", exe, target], work)
    wanted = hexadecimal_result(expected)
    rows.check(name, last_line(result) == wanted and result.returncode == (1 if expected else 0),
               f"printed {last_line(result)!r} with exit code {result.returncode}, expected {wanted}")
    return result


def check_all_exe_notes(rows, name, locator, exe, emulator, ram, work):
    """--all --exe: the RAM (if any) is the one place noted main RAM; every other place is a copy."""
    result = run_tool([locator, "--all", "--exe", exe, emulator.name], work)
    main = [address for address, note in all_lines(result) if note == "main RAM"]
    wanted = [ram] if ram else []
    rows.check(name, main == wanted,
               f"places noted main RAM: {[hex(address) for address in main]}, expected "
               f"{[hex(address) for address in wanted]}")


# --- Scenarios ---------------------------------------------------------------------------------------

def running(args, emulator, work, rows):
    ram = wait_for_markers(emulator)
    print(f"markers found; main RAM at 0x{ram:X}", flush=True)
    check_found_by_markers(args.locator, emulator, ram, work)
    check_exe_gives(rows, "running: --exe KESTUL.EXE gives the RAM", args.locator, args.kestul,
                    emulator.name, ram, work)
    check_all_exe_notes(rows, "running: --all --exe KESTUL.EXE notes the RAM alone as main RAM",
                        args.locator, args.kestul, emulator, ram, work)
    check_patcher(args.patcher, emulator, ram, hexadecimal_result(ram), work, emulator.name)


def before_boot(args, emulator, work, rows):
    gates = gates_of(args.rom)
    ram = wait_for_kernel_ram(emulator, gates)
    print(f"start-up done, the program not loaded; main RAM at 0x{ram:X}", flush=True)
    by_markers = run_tool([args.locator, emulator.name], work)
    expect(last_line(by_markers) == "0x00000000" and by_markers.returncode == 0,
           f"the locator found markers before any program ran: {by_markers.stdout!r}")
    check_exe_gives(rows, "before-boot: --exe KESTUL.EXE gives 0", args.locator, args.kestul,
                    str(emulator.pid), 0, work)
    check_all_exe_notes(rows, "before-boot: --all --exe KESTUL.EXE notes nothing as main RAM",
                        args.locator, args.kestul, emulator, 0, work)
    # Still before: the answers above were given while no program had run.
    expect(read_ram(emulator.pid, ram + TEXT_OFFSET, 16) != text_of(args.kestul)[:16],
           "KESTUL.EXE was loaded during the test, although the boot delay is for ever")
    expect(marker_ram(emulator.pid) is None, "KESTUL's markers appeared during the test")


def by_code(args, emulator, work, rows):
    ram = wait_for_kernel_ram(emulator, gates_of(args.rom), text_of(args.tally))
    wait_for_heartbeat(emulator.pid, ram)
    print(f"TALLY.EXE runs; main RAM at 0x{ram:X}", flush=True)
    check_exe_gives(rows, "by-code: --exe TALLY.EXE gives the RAM", args.locator, args.tally,
                    str(emulator.pid), ram, work)
    check_patcher(args.patcher, emulator, ram, hexadecimal_result(ram), work, emulator.name)


# Each scenario's program and STARTUP.ROM's boot delay: half a second (the ROM counts the frames and
# goes on), for ever, none.
SCENARIOS = {"running": (running, "kestul", 30), "before-boot": (before_boot, "kestul", WAIT_FOR_EVER),
             "by-code": (by_code, "tally", 0)}


def run(args):
    scenario, program_name, boot_delay = SCENARIOS[args.scenario]
    for path in (args.rom, getattr(args, program_name)):
        if not os.path.isfile(path):
            raise Skip(f"{path} was not built (needs mipsel-linux-gnu-gcc and mipsel-linux-gnu-objcopy)")
    lock = acquire_lock(os.path.join(tempfile.gettempdir(), f"kestul-{args.emulator}-test.lock"))
    home = tempfile.mkdtemp(prefix="kestul-side-load-")
    emulator = None
    try:
        work = os.path.join(home, "work")
        os.mkdir(work)
        Budget.start()
        try:
            emulator = Emulator(args.emulator, home, args.rom, getattr(args, program_name), boot_delay)
        except Unavailable as reason:
            raise Skip(str(reason)) from None
        print(f"{emulator.name} pid {emulator.pid}", flush=True)
        require_memory_access(emulator.pid)
        rows = Rows(args.emulator)
        scenario(args, emulator, work, rows)
        require_alive(emulator)
        rows.finish()
    finally:
        if emulator:
            began = time.monotonic()
            emulator.stop()
            print(f"{emulator.name} stopped in {time.monotonic() - began:.1f} s", flush=True)
        shutil.rmtree(home, ignore_errors=True)
        lock.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--emulator", required=True, choices=sorted(EMULATORS))
    parser.add_argument("--scenario", required=True, choices=sorted(SCENARIOS))
    for option in ("rom", "kestul", "tally", "locator", "patcher"):
        parser.add_argument(f"--{option}", required=True)
    args = parser.parse_args()
    for option in ("rom", "kestul", "tally", "locator", "patcher"):
        setattr(args, option, os.path.abspath(getattr(args, option)))
    return run_reported(run, args, f"{args.scenario} in {args.emulator}")


if __name__ == "__main__":
    sys.exit(main())
