#!/usr/bin/env python3
"""Oskavendrile at scale: prints throughput against a plain read of the same mappings (searching
for the markers, and for a game's code with --exe), the time at many mappings, peak resident
memory, and what a never-touched region costs its owner.

Usage: locator_bench.py --build-dir DIR [--locator PATH] [--touched-mib N] [--untouched-mib N]
                        [--mappings N,N,...] [--rounds N]

The emulator is played by tests/helpers/fake_emulator; figures come from runs on this machine, so
ratios say more than seconds: against the fastest plain read of the same mappings measured here,
process_vm_readv in pieces of 1 MiB into one buffer, taken by turns with the locator in the same
run (--rounds times; the median ratio is printed last). Linux only; standard library only.
"""

import argparse
import ctypes
import mmap
import os
import statistics
import subprocess
import sys
import tempfile
import time

MIB = 1024 * 1024
RAM_SIZE = 2 * MIB


class Emulator:
    """A running fake_emulator; stopped on exit."""

    def __init__(self, build_dir: str, args: list):
        self.process = subprocess.Popen(
            [os.path.join(build_dir, "tests", "fake_emulator")] + args,
            stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        fields = dict(f.split("=", 1) for f in self.process.stdout.readline().decode().split())
        self.pid = int(fields["pid"])
        self.start = int(fields["start"])

    def resident_mib(self) -> float:
        with open(f"/proc/{self.pid}/status") as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) / 1024
        return 0.0

    def scanned_mappings(self) -> list:
        """(start, size) of the readable mappings of at least 2 MiB: what the locator reads."""
        mappings = []
        with open(f"/proc/{self.pid}/maps") as maps:
            for line in maps:
                span, permissions = line.split()[:2]
                start, end = (int(x, 16) for x in span.split("-"))
                if permissions[0] == "r" and end - start >= RAM_SIZE:
                    mappings.append((start, end - start))
        return mappings

    def mapping_count(self) -> int:
        with open(f"/proc/{self.pid}/maps") as maps:
            return sum(1 for _ in maps)

    def stop(self) -> None:
        self.process.stdin.close()
        self.process.wait()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


def run_measured(command: list) -> tuple:
    """Runs a command; (seconds, peak resident MiB, standard output). GNU time reports the peak:
    a child of this Python process would count the Python image it was forked from."""
    began = time.perf_counter()
    result = subprocess.run(["/usr/bin/time", "-f", "%M"] + command, capture_output=True)
    seconds = time.perf_counter() - began
    peak_kib = int(result.stderr.decode().strip().splitlines()[-1])
    return seconds, peak_kib / 1024, result.stdout.decode().strip()


def locate(locator: str, emulator: Emulator) -> tuple:
    seconds, peak, out = run_measured([locator, str(emulator.pid), "/0"])
    found = out.splitlines()[-1] if out else ""
    if found != str(emulator.start):
        print(f"  (locator printed {out!r}, expected {emulator.start})")
    return seconds, peak


def game_file(folder: str) -> str:
    """A PS-X EXE whose text (random bytes) the emulator does not hold: --exe searches every byte."""
    text = os.urandom(0x8000)
    header = bytearray(0x800)
    header[0:8] = b"PS-X EXE"
    header[0x10:0x14] = header[0x18:0x1C] = (0x80010000).to_bytes(4, "little")
    header[0x1C:0x20] = len(text).to_bytes(4, "little")
    path = os.path.join(folder, "game.exe")
    with open(path, "wb") as game:
        game.write(bytes(header) + text)
    return path


class IoVec(ctypes.Structure):
    _fields_ = [("base", ctypes.c_void_p), ("length", ctypes.c_size_t)]


LIBC = ctypes.CDLL(None, use_errno=True)
LIBC.process_vm_readv.restype = ctypes.c_ssize_t
PLAIN_PIECE = 1 * MIB


def page_aligned_buffer(size: int) -> mmap.mmap:
    """A buffer that begins at a page border and is touched already: a copy into a destination a
    few bytes off one (a large bytearray's start) runs at a third of the speed on some processors."""
    buffer = mmap.mmap(-1, size)
    buffer.write(bytes(size))
    return buffer


def direct_read_seconds(emulator: Emulator, piece: int) -> float:
    """process_vm_readv of each scanned mapping, `piece` bytes at a time into one buffer."""
    buffer = page_aligned_buffer(piece)
    address = ctypes.addressof(ctypes.c_char.from_buffer(buffer))
    mappings = emulator.scanned_mappings()
    began = time.perf_counter()
    for start, size in mappings:
        for offset in range(0, size, piece):
            count = min(piece, size - offset)
            local = IoVec(address, count)
            remote = IoVec(start + offset, count)
            if LIBC.process_vm_readv(emulator.pid, ctypes.byref(local), 1, ctypes.byref(remote),
                                     1, 0) != count:
                raise OSError(ctypes.get_errno(), "process_vm_readv fell short")
    return time.perf_counter() - began


def mem_file_read_seconds(emulator: Emulator, piece: int) -> float:
    """pread on /proc/PID/mem of each scanned mapping, `piece` bytes at a time into one buffer."""
    buffer = page_aligned_buffer(piece)
    mem = os.open(f"/proc/{emulator.pid}/mem", os.O_RDONLY)
    try:
        began = time.perf_counter()
        for start, size in emulator.scanned_mappings():
            for offset in range(0, size, piece):
                os.preadv(mem, [memoryview(buffer)[: min(piece, size - offset)]], start + offset)
        return time.perf_counter() - began
    finally:
        os.close(mem)


def read_paths(emulator: Emulator) -> None:
    """pread on the mem file against process_vm_readv, over the scanned mappings, per piece size."""
    total = sum(size for _, size in emulator.scanned_mappings())
    for piece_mib in (1, 2, 4, 8, 16):
        pread = total / mem_file_read_seconds(emulator, piece_mib * MIB) / 1e9
        direct = total / direct_read_seconds(emulator, piece_mib * MIB) / 1e9
        print(f"  pieces of {piece_mib:2} MiB: pread on the mem file {pread:5.2f} GB/s, "
              f"process_vm_readv {direct:5.2f} GB/s")


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--locator", help="the Oskavendrile to measure (default: the build's)")
    parser.add_argument("--touched-mib", type=int, default=1024)
    parser.add_argument("--untouched-mib", type=int, default=4096)
    parser.add_argument("--mappings", default="1000,4000,16000")
    parser.add_argument("--rounds", type=int, default=3)
    options = parser.parse_args()
    locator = options.locator or os.path.join(options.build_dir, "locator", "Oskavendrile")

    print(f"Locator: {locator}")
    with Emulator(options.build_dir, ["--block-mib", str(options.touched_mib), "--fill"]) as emu:
        total = sum(size for _, size in emu.scanned_mappings())
        with tempfile.TemporaryDirectory() as folder:
            game = game_file(folder)
            print(f"{options.touched_mib} MiB touched, the RAM near its end ({total / MIB:.0f} MiB "
                  f"scanned); plain read: process_vm_readv in pieces of {PLAIN_PIECE // MIB} MiB")
            ratios = {"markers": [], "code": []}
            for round_number in range(1, options.rounds + 1):
                seconds, peak = locate(locator, emu)
                plain = direct_read_seconds(emu, PLAIN_PIECE)
                code_seconds, code_peak, _ = run_measured(
                    [locator, "--exe", game, str(emu.pid), "/0"])
                theirs = total / plain / 1e9
                ours, code = total / seconds / 1e9, total / code_seconds / 1e9
                ratios["markers"].append(ours / theirs)
                ratios["code"].append(code / theirs)
                print(f"  round {round_number}: plain read {plain:.3f} s, {theirs:.2f} GB/s; "
                      f"locator {seconds:.3f} s, {ours:.2f} GB/s, ratio {ours / theirs:.2f}, "
                      f"peak RSS {peak:.1f} MiB; by the game's code (--exe, a text it does not "
                      f"hold) {code_seconds:.3f} s, {code:.2f} GB/s, ratio {code / theirs:.2f}, "
                      f"peak RSS {code_peak:.1f} MiB")
            print(f"  median ratio: by the markers {statistics.median(ratios['markers']):.2f}, "
                  f"by the code {statistics.median(ratios['code']):.2f}")
        print("Read paths over the same mappings:")
        read_paths(emu)

    for count in (int(c) for c in options.mappings.split(",")):
        with Emulator(options.build_dir, ["--mappings", str(count), "--block-mib", "64"]) as emu:
            seconds, _ = locate(locator, emu)
            print(f"{count} small mappings ({emu.mapping_count()} in the map) and a 64 MiB "
                  f"region: {seconds:.2f} s")

    with Emulator(options.build_dir, ["--untouched-mib", str(options.untouched_mib)]) as emu:
        before = emu.resident_mib()
        seconds, peak = locate(locator, emu)
        growth = emu.resident_mib() - before
        print(f"{options.untouched_mib} MiB never touched in front of the RAM: {seconds:.2f} s, "
              f"the owner's RSS grew by {growth:.1f} MiB (from {before:.1f}), "
              f"locator peak RSS {peak:.1f} MiB")
    return 0


if __name__ == "__main__":
    sys.exit(main())
