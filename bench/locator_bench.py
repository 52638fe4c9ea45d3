#!/usr/bin/env python3
"""Oskavendrile at scale: prints throughput against a plain read of the same mappings (searching
for the markers, and for a game's code with --exe), the time at many mappings, peak resident
memory, and what a never-touched region costs its owner.

Usage: locator_bench.py --build-dir DIR [--locator PATH] [--touched-mib N] [--untouched-mib N]
                        [--mappings N,N,...]

The emulator is played by tests/helpers/fake_emulator; figures come from one run on this
machine, so ratios (against `dd` reading the same mappings of /proc/PID/mem in the same run)
say more than seconds. Linux only; standard library only.
"""

import argparse
import ctypes
import os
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


def plain_read_seconds(emulator: Emulator) -> float:
    """dd reading each scanned mapping of /proc/PID/mem into /dev/null, 4 MiB at a time."""
    began = time.perf_counter()
    for start, size in emulator.scanned_mappings():
        subprocess.run(["dd", f"if=/proc/{emulator.pid}/mem", "of=/dev/null", "bs=4M",
                        "iflag=skip_bytes,count_bytes", f"skip={start}", f"count={size}"],
                       check=True, stderr=subprocess.DEVNULL)
    return time.perf_counter() - began


def read_paths(emulator: Emulator) -> None:
    """pread on the mem file against process_vm_readv, over the scanned mappings, per piece size."""
    libc = ctypes.CDLL(None, use_errno=True)

    class IoVec(ctypes.Structure):
        _fields_ = [("base", ctypes.c_void_p), ("length", ctypes.c_size_t)]

    libc.process_vm_readv.restype = ctypes.c_ssize_t
    mappings = emulator.scanned_mappings()
    total = sum(size for _, size in mappings)
    mem = os.open(f"/proc/{emulator.pid}/mem", os.O_RDONLY)
    try:
        for piece_mib in (1, 2, 4, 8, 16):
            piece = piece_mib * MIB
            buffer = bytearray(piece)
            address = ctypes.addressof(ctypes.c_char.from_buffer(buffer))
            began = time.perf_counter()
            for start, size in mappings:
                for offset in range(0, size, piece):
                    os.preadv(mem, [memoryview(buffer)[: min(piece, size - offset)]], start + offset)
            pread = total / (time.perf_counter() - began) / 1e9
            began = time.perf_counter()
            for start, size in mappings:
                for offset in range(0, size, piece):
                    count = min(piece, size - offset)
                    local = IoVec(address, count)
                    remote = IoVec(start + offset, count)
                    libc.process_vm_readv(emulator.pid, ctypes.byref(local), 1,
                                          ctypes.byref(remote), 1, 0)
            direct = total / (time.perf_counter() - began) / 1e9
            print(f"  pieces of {piece_mib:2} MiB: pread on the mem file {pread:5.2f} GB/s, "
                  f"process_vm_readv {direct:5.2f} GB/s")
    finally:
        os.close(mem)


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--locator", help="the Oskavendrile to measure (default: the build's)")
    parser.add_argument("--touched-mib", type=int, default=1024)
    parser.add_argument("--untouched-mib", type=int, default=4096)
    parser.add_argument("--mappings", default="1000,4000,16000")
    options = parser.parse_args()
    locator = options.locator or os.path.join(options.build_dir, "locator", "Oskavendrile")

    print(f"Locator: {locator}")
    with Emulator(options.build_dir, ["--block-mib", str(options.touched_mib), "--fill"]) as emu:
        total = sum(size for _, size in emu.scanned_mappings())
        seconds, peak = locate(locator, emu)
        plain = plain_read_seconds(emu)
        ours, theirs = total / seconds / 1e9, total / plain / 1e9
        print(f"{options.touched_mib} MiB touched, the RAM near its end ({total / MIB:.0f} MiB "
              f"scanned): locator {seconds:.2f} s, {ours:.2f} GB/s; dd of the same mappings "
              f"{plain:.2f} s, {theirs:.2f} GB/s; ratio {ours / theirs:.2f}; "
              f"locator peak RSS {peak:.1f} MiB")
        with tempfile.TemporaryDirectory() as folder:
            seconds, _, _ = run_measured([locator, "--exe", game_file(folder), str(emu.pid), "/0"])
        code = total / seconds / 1e9
        print(f"  the same by the game's code (--exe, a text it does not hold): {seconds:.2f} s, "
              f"{code:.2f} GB/s; ratio {code / theirs:.2f}")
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
