#!/usr/bin/env python3
"""Patcher benchmark: how the commit of Tavrolinde compares with plain tools doing its work.

Usage: patcher_bench.py [--program PATH | --build-dir DIR] [--size-mib N] [--target-mib N] [--runs N] [--dir DIR]

Prints, from one run:
- a source of --size-mib MiB (default 1024) committed by Tavrolinde into a target file of
  --target-mib MiB (default twice the source), against `cmp` + `dd` doing the same work on a copy
  of the same files in the same run (compare the source with the target, save the target's old
  bytes into a backup with fsync, write the new bytes into the target with fsync), as a ratio;
- a rebuild ("-0": the source gets the target's bytes) against a plain `dd` extract with fsync,
  and a copy ("+-1": the source is saved as backup 1) against `cp` + `sync` of that file, as
  ratios;
- for each of these, on both sides, the processor time (user and system, GNU time) as a ratio
  too, the bytes that went through read and write calls and the bytes that reached or came from
  the disk (/proc/PID/io), and the peak resident memory (GNU time); with --runs N above 1, the
  median of each ratio (every other run the tools go first);
- a commit of 1,000 sources of 4 KiB each, against `dd` doing the same writes with fsync on a
  copy of the same files in the same run (for each source, its backup with the target's bytes,
  then the source into the target: 2,000 `dd conv=fsync`), as a ratio.

The source differs from the target in its last byte only, so both sides compare every byte.
Each side starts after `sync`; no cache is dropped, so both read from the page cache alike (the
files are written just before). The files go to a scratch folder on a disk (--dir, default
/var/tmp), never to tmpfs, where fsync would cost nothing. Needs the Linux build (`cmake --build
--preset linux`) and GNU time (/usr/bin/time); builds only the Tavrolinde target when its program
is missing. Standard library only.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MIB = 1024 * 1024


def find_program(explicit, build_dir=None):
    if explicit:
        return os.path.abspath(explicit)
    program = os.path.join(build_dir or os.path.join(ROOT, "build", "linux"), "patcher",
                           "Tavrolinde")
    if not os.path.isfile(program) and not build_dir:
        subprocess.run(["cmake", "--preset", "linux"], cwd=ROOT, check=True,
                       stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", "--preset", "linux", "--target", "Tavrolinde"],
                       cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
    return os.path.abspath(program)  # the benchmarks run it from their scratch folders


def fill(path, size_mib, last_byte=None):
    """A file of pseudo-random bytes (the same for every call), optionally with its last byte
    replaced."""
    block = bytes((i * 131 + 7) & 255 for i in range(MIB))
    with open(path, "wb") as handle:
        for _ in range(size_mib):
            handle.write(block)
        if last_byte is not None:
            handle.seek(size_mib * MIB - 1)
            handle.write(bytes([last_byte]))


GNU_TIME = "/usr/bin/time"


class Measured:
    """What one command cost: wall time, processor time (user and system) of its process tree,
    peak resident memory of its largest process, and the bytes of its process tree (read/write
    calls, and the disk's share)."""

    def __init__(self, seconds, cpu_seconds, rss_kib, code, io):
        self.seconds = seconds
        self.cpu_seconds = cpu_seconds
        self.rss_kib = rss_kib
        self.code = code
        self.io = io

    def io_text(self):
        gb = 1e9
        return (f"read {self.io.get('rchar', 0) / gb:.2f} GB "
                f"({self.io.get('read_bytes', 0) / gb:.2f} GB from the disk), "
                f"written {self.io.get('wchar', 0) / gb:.2f} GB "
                f"({self.io.get('write_bytes', 0) / gb:.2f} GB to the disk)")


def read_io(pid):
    with open(f"/proc/{pid}/io") as handle:
        return {key: int(value) for key, value in
                (line.split(": ") for line in handle.read().splitlines())}


def timed(command, cwd):
    """Runs a command under GNU time. GNU time reaps the command, so its /proc/PID/io holds the
    command's whole process tree; it is read while GNU time is a zombie, not yet reaped."""
    with tempfile.NamedTemporaryFile("r", prefix="bench-time-") as report:
        began = time.perf_counter()
        process = subprocess.Popen([GNU_TIME, "-f", "%M %U %S %x", "-o", report.name] + command,
                                   cwd=cwd, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.waitid(os.P_PID, process.pid, os.WEXITED | os.WNOWAIT)
        elapsed = time.perf_counter() - began
        io = read_io(process.pid)
        process.wait()
        fields = report.read().split()
    if len(fields) < 4 or not fields[-1].lstrip("-").isdigit():
        sys.exit(f"GNU time gave no figures for {command}: {' '.join(fields)}")
    cpu = float(fields[-3]) + float(fields[-2])
    return Measured(elapsed, cpu, int(fields[-4]), int(fields[-1]), io)


def scratch_folder(explicit):
    """A folder on a disk: tmpfs would make every fsync free and the ratios meaningless."""
    folder = explicit or "/var/tmp"
    kind = subprocess.run(["stat", "-f", "-c", "%T", folder], capture_output=True, text=True,
                          check=True).stdout.strip()
    if kind in ("tmpfs", "ramfs"):
        sys.exit(f"{folder} is {kind}; give a folder on a disk with --dir")
    return tempfile.mkdtemp(prefix="patcher-bench-", dir=folder)


def drop_written(folder):
    """Pushes earlier writes out so that each side starts from a quiet disk."""
    os.sync()


def prepare_large(folder, size_mib, target_mib):
    """A target of target_mib MiB and a source of size_mib MiB at its start that differs from it
    in its last byte."""
    os.mkdir(folder)
    fill(os.path.join(folder, "game.bin"), target_mib)
    fill(os.path.join(folder, "big.bin"), size_mib, last_byte=0)
    with open(os.path.join(folder, "patch.txt"), "w") as handle:
        handle.write("0 big.bin\n")


def large_tools(size_mib):
    """What each large command does, done by plain tools: the commit's compare, backup and write;
    the rebuild's extract of the target's bytes; the copy of the source into backup 1."""
    return {
        "commit": (f"cmp -s -n {size_mib * MIB} big.bin game.bin; test $? -eq 1 || exit 2; "
                   f"dd if=game.bin of=big.bin.0 bs=1M count={size_mib} conv=fsync status=none"
                   " && dd if=big.bin of=game.bin bs=1M conv=notrunc,fsync status=none"),
        "rebuild": (f"dd if=game.bin of=big.bin.new bs=1M count={size_mib} conv=fsync "
                    "status=none && mv big.bin.new big.bin"),
        "copy": "cp big.bin big.bin.1 && sync big.bin.1",
    }


# The large commands: name, the answer given to the prompt, the patcher's exit code when done.
LARGE_COMMANDS = [("commit", "*", 1), ("rebuild", "-0", 0), ("copy", "+-1", 0)]


def bench_large(program, work, size_mib, target_mib, tools_first=False):
    """Each large command by the patcher and by the tools, on fresh files of its own, the
    patcher first or (tools_first) the tools: [(name, patcher Measured, tools Measured)]."""
    results = []
    tools = large_tools(size_mib)
    for name, answer, done in LARGE_COMMANDS:
        patcher_dir = os.path.join(work, name)
        tools_dir = os.path.join(work, name + "-tools")
        prepare_large(patcher_dir, size_mib, target_mib)
        prepare_large(tools_dir, size_mib, target_mib)

        def run_patcher():
            drop_written(work)
            measured = timed([program, "patch.txt", "0", "./game.bin", answer], patcher_dir)
            if measured.code != done:
                sys.exit(f"the {name} did not complete (exit code {measured.code})")
            return measured

        def run_tools():
            drop_written(work)
            measured = timed(["sh", "-c", tools[name]], tools_dir)
            if measured.code != 0:
                sys.exit(f"the tools' {name} failed (exit code {measured.code})")
            return measured

        if tools_first:
            plain = run_tools()
            patcher = run_patcher()
        else:
            patcher = run_patcher()
            plain = run_tools()
        results.append((name, patcher, plain))
        shutil.rmtree(patcher_dir)
        shutil.rmtree(tools_dir)
    return results


def prepare_many(folder, count, size):
    os.mkdir(folder)
    os.mkdir(os.path.join(folder, "src"))
    with open(os.path.join(folder, "game.bin"), "wb") as handle:
        handle.write(bytes(count * size))
    lines = []
    for index in range(count):
        name = f"src/s{index:04}.bin"
        with open(os.path.join(folder, name), "wb") as handle:
            handle.write(bytes([index & 255 | 1]) * size)
        lines.append(f"{index * size} {name}")
    with open(os.path.join(folder, "patch.txt"), "w") as handle:
        handle.write("\n".join(lines) + "\n")
    return lines


def bench_many(program, work, count=1000, size=4096):
    """(patcher Measured, dd Measured) of a commit of `count` small sources."""
    folder = os.path.join(work, "many")
    prepare_many(folder, count, size)
    drop_written(work)
    patcher = timed([program, "patch.txt", "0", "./game.bin", "*"], folder)
    if patcher.code != 1:
        sys.exit(f"the commit of {count} sources did not complete (exit code {patcher.code})")
    tools_folder = os.path.join(work, "many-tools")
    prepare_many(tools_folder, count, size)
    with open(os.path.join(tools_folder, "commit.sh"), "w") as handle:
        for index in range(count):
            name = f"src/s{index:04}.bin"
            handle.write(f"dd if=game.bin of={name}.0 bs={size} skip={index} count=1 "
                         "conv=fsync status=none || exit 2\n")
            handle.write(f"dd if={name} of=game.bin bs={size} seek={index} count=1 "
                         "conv=notrunc,fsync status=none || exit 2\n")
    drop_written(work)
    plain = timed(["sh", "commit.sh"], tools_folder)
    if plain.code != 0:
        sys.exit(f"dd for {count} sources failed (exit code {plain.code})")
    return patcher, plain


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", help="the Tavrolinde program (default: the Linux build)")
    parser.add_argument("--build-dir", help="the Linux build's folder (default: build/linux)")
    parser.add_argument("--size-mib", type=int, default=1024, help="size of the large source")
    parser.add_argument("--target-mib", type=int,
                        help="size of the large commands' target (default: twice the source)")
    parser.add_argument("--runs", type=int, default=1, help="how often to run the large commands")
    parser.add_argument("--dir", help="a folder on a disk for the files (default: /var/tmp)")
    args, _ = parser.parse_known_args()  # scripts/bench.sh passes every benchmark's options
    target_mib = args.target_mib or 2 * args.size_mib
    if target_mib < args.size_mib:
        sys.exit("the target must hold the source: --target-mib >= --size-mib")
    program = find_program(args.program, args.build_dir)
    work = scratch_folder(args.dir)
    tool_names = {"commit": "cmp + dd", "rebuild": "dd", "copy": "cp + sync"}
    ratios = {name: ([], []) for name, _, _ in LARGE_COMMANDS}  # wall, processor
    try:
        for run in range(1, args.runs + 1):
            # Every other run the tools go first, so that neither side always meets the
            # other's leftover writeback.
            for name, patcher, plain in bench_large(program, work, args.size_mib, target_mib,
                                                    tools_first=run % 2 == 0):
                wall = patcher.seconds / plain.seconds
                cpu = patcher.cpu_seconds / max(plain.cpu_seconds, 0.01)
                ratios[name][0].append(wall)
                ratios[name][1].append(cpu)
                print(f"patcher: {name} of a {args.size_mib} MiB source ({target_mib} MiB target,"
                      f" run {run}): {patcher.seconds:.2f} s; {tool_names[name]} doing the same "
                      f"work: {plain.seconds:.2f} s; ratio {wall:.2f}; processor time "
                      f"{patcher.cpu_seconds:.2f} s against {plain.cpu_seconds:.2f} s, "
                      f"ratio {cpu:.2f}")
                print(f"patcher:   Tavrolinde {patcher.io_text()}; "
                      f"peak RSS {patcher.rss_kib / 1024:.1f} MiB")
                print(f"patcher:   {tool_names[name]} {plain.io_text()}; "
                      f"peak RSS {plain.rss_kib / 1024:.1f} MiB")
        if args.runs > 1:
            for name, (walls, cpus) in ratios.items():
                print(f"patcher: {name}, median of {args.runs} runs: ratio "
                      f"{statistics.median(walls):.2f} (wall), {statistics.median(cpus):.2f} "
                      f"(processor time)")
        patcher, plain = bench_many(program, work)
        print(f"patcher: commit of 1000 sources of 4 KiB: {patcher.seconds:.2f} s; "
              f"dd doing the same writes with fsync: {plain.seconds:.2f} s; "
              f"ratio {patcher.seconds / plain.seconds:.2f} "
              f"(peak RSS {patcher.rss_kib / 1024:.1f} MiB)")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
