#!/usr/bin/env python3
"""Patcher benchmark: how the commit of Tavrolinde compares with plain tools doing its work.

Usage: patcher_bench.py [--program PATH] [--size-mib N] [--dir DIR]

Prints, from one run:
- a source of --size-mib MiB (default 1024) committed by Tavrolinde into a target file of the
  same size, against `cmp` + `dd` doing the same work on a copy of the same files in the same
  run (compare the source with the target, save the target's old bytes into a backup with fsync,
  write the new bytes into the target with fsync), as a ratio;
- the patcher's peak resident memory in that commit;
- a rebuild ("-0": the source gets the target's bytes) and a copy ("+-3": the source is saved
  as backup 3) of the same source, each against `cmp` + `dd` writing the new file with fsync,
  as ratios, with the patcher's peak resident memory;
- a commit of 1,000 sources of 4 KiB each, against `dd` doing the same writes with fsync on a
  copy of the same files in the same run (for each source, its backup with the target's bytes,
  then the source into the target: 2,000 `dd conv=fsync`), as a ratio.

The source differs from the target in its last byte only, so both sides compare every byte.
Needs the Linux build (`cmake --build --preset linux`); builds only the Tavrolinde target when
its program is missing. Standard library only.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MIB = 1024 * 1024


def find_program(explicit):
    if explicit:
        return os.path.abspath(explicit)
    program = os.path.join(ROOT, "build", "linux", "patcher", "Tavrolinde")
    if not os.path.isfile(program):
        subprocess.run(["cmake", "--preset", "linux"], cwd=ROOT, check=True,
                       stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", "--preset", "linux", "--target", "Tavrolinde"],
                       cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
    return program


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


def timed(command, cwd):
    """Runs a command; returns (seconds, peak RSS in KiB of that very process)."""
    began = time.perf_counter()
    process = subprocess.Popen(command, cwd=cwd, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    elapsed = time.perf_counter() - began
    code = os.waitstatus_to_exitcode(status)
    return elapsed, usage.ru_maxrss, code


def drop_written(folder):
    """Pushes earlier writes out so that each side starts from a quiet disk."""
    os.sync()


def bench_large(program, work, size_mib):
    patcher_dir = os.path.join(work, "patcher")
    tools_dir = os.path.join(work, "tools")
    for folder in (patcher_dir, tools_dir):
        os.mkdir(folder)
        fill(os.path.join(folder, "game.bin"), size_mib)
        fill(os.path.join(folder, "big.bin"), size_mib, last_byte=0)
    with open(os.path.join(patcher_dir, "patch.txt"), "w") as handle:
        handle.write("0 big.bin\n")

    drop_written(work)
    patcher_seconds, patcher_rss, code = timed(
        [program, "patch.txt", "0", "./game.bin", "*"], patcher_dir)
    if code != 1:
        sys.exit(f"the commit did not complete (exit code {code})")

    drop_written(work)
    script = (
        "cmp -s big.bin game.bin; test $? -eq 1 || exit 2; "
        "dd if=game.bin of=big.bin.0 bs=4M conv=fsync status=none && "
        "dd if=big.bin of=game.bin bs=4M conv=notrunc,fsync status=none")
    tools_seconds, _, code = timed(["sh", "-c", script], tools_dir)
    if code != 0:
        sys.exit(f"cmp + dd failed (exit code {code})")
    return patcher_seconds, tools_seconds, patcher_rss


def bench_replacing(program, work, size_mib):
    """Rebuild and copy of one large source: (name, patcher s, tools s, patcher peak RSS KiB)."""
    results = []
    commands = [("rebuild", "-0", "dd if=game.bin of=big.bin.new bs=4M conv=fsync status=none"
                 " && mv big.bin.new big.bin"),
                ("copy", "+-3", "dd if=big.bin of=big.bin.3 bs=4M conv=fsync status=none")]
    for name, request, tool in commands:
        folder = os.path.join(work, name)
        os.mkdir(folder)
        fill(os.path.join(folder, "game.bin"), size_mib)
        fill(os.path.join(folder, "big.bin"), size_mib, last_byte=0)
        with open(os.path.join(folder, "patch.txt"), "w") as handle:
            handle.write("0 big.bin\n")
        drop_written(work)
        seconds, rss, code = timed([program, "patch.txt", "0", "./game.bin", request], folder)
        if code != 0:
            sys.exit(f"the {name} did not complete (exit code {code})")
        fill(os.path.join(folder, "big.bin"), size_mib, last_byte=0)
        drop_written(work)
        script = f"cmp -s big.bin game.bin; test $? -eq 1 || exit 2; {tool}"
        tools_seconds, _, code = timed(["sh", "-c", script], folder)
        if code != 0:
            sys.exit(f"cmp + dd for the {name} failed (exit code {code})")
        results.append((name, seconds, tools_seconds, rss))
        shutil.rmtree(folder)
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
    """(patcher s, dd s, patcher peak RSS KiB) of a commit of `count` small sources."""
    folder = os.path.join(work, "many")
    prepare_many(folder, count, size)
    drop_written(work)
    seconds, rss, code = timed([program, "patch.txt", "0", "./game.bin", "*"], folder)
    if code != 1:
        sys.exit(f"the commit of {count} sources did not complete (exit code {code})")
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
    tools_seconds, _, code = timed(["sh", "commit.sh"], tools_folder)
    if code != 0:
        sys.exit(f"dd for {count} sources failed (exit code {code})")
    return seconds, tools_seconds, rss


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", help="the Tavrolinde program (default: the Linux build)")
    parser.add_argument("--size-mib", type=int, default=1024, help="size of the large source")
    parser.add_argument("--dir", help="where the files go (default: a temporary folder)")
    args = parser.parse_args()
    program = find_program(args.program)
    work = tempfile.mkdtemp(prefix="patcher-bench-", dir=args.dir)
    try:
        patcher_seconds, tools_seconds, rss = bench_large(program, work, args.size_mib)
        print(f"patcher: commit of a {args.size_mib} MiB source: {patcher_seconds:.2f} s; "
              f"cmp + dd doing the same work: {tools_seconds:.2f} s; "
              f"ratio {patcher_seconds / tools_seconds:.2f}")
        print(f"patcher: peak RSS of that commit: {rss / 1024:.1f} MiB")
        for name, seconds, tools, rss in bench_replacing(program, work, args.size_mib):
            print(f"patcher: {name} of a {args.size_mib} MiB source: {seconds:.2f} s; "
                  f"cmp + dd doing the same work: {tools:.2f} s; ratio {seconds / tools:.2f}; "
                  f"peak RSS {rss / 1024:.1f} MiB")
        many_seconds, many_tools, many_rss = bench_many(program, work)
        print(f"patcher: commit of 1000 sources of 4 KiB: {many_seconds:.2f} s; "
              f"dd doing the same writes with fsync: {many_tools:.2f} s; "
              f"ratio {many_seconds / many_tools:.2f} (peak RSS {many_rss / 1024:.1f} MiB)")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
