#!/usr/bin/env python3
"""A disc patched by its file names, booted in a real PlayStation emulator, headless.

KESTUL.EXE becomes a disc that boots it (SYSTEM.CNF and the program as SLUS_000.01, a name that
RetroArch's Beetle PSX takes for a PlayStation disc's), written here as a raw image of 2352-byte
Mode 2 Form 1 sectors with their codes: kestul.bin and kestul.cue. The patcher commits one word
inside the disc's executable, named by its path on the disc (`--disc patch.txt SLUS_000.01
./kestul.cue`): a word of the text's padding, which the program loads into RAM and never touches.
Only the sector that holds it changes, and every sector's codes stay valid. The emulator boots the
patched disc: pcsxr with its own start-up code, Mednafen and RetroArch with Beetle PSX on
STARTUP.ROM, which boots a disc where no emulator side-loads a program (no console ROM). The
locator finds the RAM by the markers; a rebuild (-0) from the running emulator reads the word at
its RAM offset and shows the patched value. The restore of backup 0 gives the image back byte
for byte; booted again, the rebuild shows the old value.

Exit codes: 0 passed, 1 failed, 77 skipped (emulator, X server or memory access not available
here). Usage: disc_live_test.py --emulator pcsxr|mednafen|retroarch --exe KESTUL.EXE
                                  --rom STARTUP.ROM --locator Oskavendrile --patcher Tavrolinde
"""

import argparse
import os
import shutil
import sys
import tempfile
import time

import live_patch_test
from live_patch_test import (Budget, Failure, Skip, acquire_lock, adopt_orphans, expect,
                             expect_exit, expect_lines, expect_located, find_ram,
                             hexadecimal_result, plugin_folder, read_file, require_memory_access,
                             require_tools, run_reported, run_tool, write_config, write_file)
import retroarch_beetle
from retroarch_beetle import Unavailable

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "e2e"))
from cd_sectors import RAW, cue_sheet, invalid_sectors, raw_from_iso  # noqa: E402
from psx_images import boot_disc, iso_image  # noqa: E402

EXE_HEADER_SIZE = 0x800
LOAD_OFFSET = 0x10000  # KESTUL's text is loaded at 0x80010000
# The last word of the text, in the padding that make_psexe.py adds: loaded, never used.
WORD_IN_EXE = 0x1FFC
PATCHED_WORD = bytes.fromhex("0DDC0FFE")
EXE_ON_DISC = "SLUS_000.01"
# pcsxr takes an image's .cue only with that extension in lower case.
DISC_BIN, DISC_CUE = "kestul.bin", "kestul.cue"
MARKER_WAIT = 45


def make_disc(exe, work):
    """kestul.bin and kestul.cue, a disc that boots KESTUL.EXE; returns the raw image's bytes."""
    image = raw_from_iso(iso_image(boot_disc(read_file(exe), EXE_ON_DISC)))
    write_file(os.path.join(work, DISC_BIN), image)
    with open(os.path.join(work, DISC_CUE), "w") as cue:
        cue.write(cue_sheet(DISC_BIN))
    return image


def changed_sectors(before, after):
    return [index for index in range(len(before) // RAW)
            if before[index * RAW:(index + 1) * RAW] != after[index * RAW:(index + 1) * RAW]]


def patch_disc(patcher, work, original_image, old_word):
    """Commits the word into the executable on the disc: exit code 1, backup 0 the old word, one
    sector changed, every sector's codes valid."""
    write_file(os.path.join(work, "word.bin"), PATCHED_WORD)
    write_file(os.path.join(work, "patch.txt"), f"{WORD_IN_EXE:X}h word.bin\n".encode())
    commit = run_tool([patcher, "--disc", "patch.txt", EXE_ON_DISC, "./" + DISC_CUE, "*"], work)
    expect_exit(commit, 1)
    expect_lines(commit, ["Patching done, press ENTER to exit..."])
    expect(read_file(os.path.join(work, "word.bin.0")) == old_word,
           "backup 0 does not hold the executable's old word")
    image = read_file(os.path.join(work, DISC_BIN))
    changed = changed_sectors(original_image, image)
    expect(len(changed) == 1, f"the commit changed the sectors {changed}, expected one")
    expect(not invalid_sectors(image), f"sectors with wrong codes: {invalid_sectors(image)}")


def restore_disc(patcher, work, original_image):
    restore = run_tool([patcher, "patch.txt", EXE_ON_DISC, "./" + DISC_CUE, "0", "--disc"], work)
    expect_exit(restore, 0)
    expect_lines(restore, ["Backup restoring done, press ENTER to exit..."])
    expect(read_file(os.path.join(work, DISC_BIN)) == original_image,
           "the restore did not give the image back byte for byte")


class Pcsxr:
    """pcsxr under xvfb-run, booting the disc with its own start-up code."""
    name = "pcsxr"

    def __init__(self, home, disc, _rom):
        self.emulator = live_patch_test.Emulator(home, disc, True)
        self.emulator.find_children()
        self.pid = self.emulator.pid

    def alive(self):
        return live_patch_test.executable_name(self.pid) == "pcsxr"

    def log_tail(self):
        return self.emulator.log_tail()

    def stop(self):
        self.emulator.stop()


class OnStartUpRom:
    """Mednafen, or RetroArch with Beetle PSX, booting the disc through STARTUP.ROM."""

    def __init__(self, name, home, disc, rom):
        self.name = name
        self.emulator = retroarch_beetle.Emulator(name, home, rom, disc)
        self.pid = self.emulator.pid

    def alive(self):
        return self.emulator.alive()

    def log_tail(self):
        return self.emulator.log_tail()

    def stop(self):
        self.emulator.stop()


EMULATORS = {"pcsxr": Pcsxr,
             "mednafen": lambda *args: OnStartUpRom("mednafen", *args),
             "retroarch": lambda *args: OnStartUpRom("retroarch", *args)}


def wait_for_markers(emulator):
    deadline = time.monotonic() + Budget.limit(MARKER_WAIT)
    while time.monotonic() < deadline:
        if not emulator.alive():
            raise Failure(f"{emulator.name} (pid {emulator.pid}) has ended{emulator.log_tail()}")
        address = find_ram(emulator.pid)
        if address is not None:
            return address
        time.sleep(0.25)
    raise Failure(f"the disc's program did not write its markers within {MARKER_WAIT} s"
                  f"{emulator.log_tail()}")


def word_in_running_emulator(args, home, work):
    """Boots the disc, the emulator's files in `home` (a new folder); the locator finds the RAM by
    the emulator's name, and a rebuild reads the word's place in the RAM."""
    Budget.start()
    os.mkdir(home)
    if args.emulator == "pcsxr":
        write_config(home, plugin_folder())
    try:
        emulator = EMULATORS[args.emulator](home, os.path.join(work, DISC_CUE), args.rom)
    except Unavailable as reason:
        raise Skip(str(reason)) from None
    try:
        print(f"{emulator.name} pid {emulator.pid}", flush=True)
        require_memory_access(emulator.pid)
        ram = wait_for_markers(emulator)
        located = run_tool([args.locator, emulator.name], work)
        expect_located(located, hexadecimal_result(ram))
        place = LOAD_OFFSET + WORD_IN_EXE - EXE_HEADER_SIZE
        write_file(os.path.join(work, "ram.txt"), f"{place:X}h ramword.bin\n".encode())
        write_file(os.path.join(work, "ramword.bin"), bytes(4))
        rebuild = run_tool([args.patcher, "ram.txt", located.stdout.splitlines()[-1],
                            str(emulator.pid), "-0"], work)
        expect_exit(rebuild, 0)
        expect_lines(rebuild, ["Patch rebuilding done, press ENTER to exit..."])
        expect(emulator.alive(), f"{emulator.name} has ended{emulator.log_tail()}")
        return read_file(os.path.join(work, "ramword.bin"))
    finally:
        emulator.stop()


def run(args):
    if args.emulator == "pcsxr":
        require_tools(args.exe)
    elif not os.path.isfile(args.exe) or not os.path.isfile(args.rom):
        raise Skip(f"{args.exe} or {args.rom} was not built (needs mipsel-linux-gnu-gcc)")
    if args.emulator == "pcsxr":
        plugin_folder()  # skips where pcsxr's plugins are missing
    lock = acquire_lock(live_patch_test.LOCK_FILE if args.emulator == "pcsxr" else
                        os.path.join(tempfile.gettempdir(), f"kestul-{args.emulator}-test.lock"))
    home = tempfile.mkdtemp(prefix="kestul-disc-")
    try:
        work = os.path.join(home, "work")
        os.mkdir(work)
        original = make_disc(args.exe, work)
        old_word = read_file(args.exe)[WORD_IN_EXE:WORD_IN_EXE + 4]
        expect(old_word != PATCHED_WORD, "the executable already holds the patched word")
        Budget.start()
        patch_disc(args.patcher, work, original, old_word)
        seen = word_in_running_emulator(args, os.path.join(home, "patched"), work)
        expect(seen == PATCHED_WORD,
               f"the patched disc's program holds {seen.hex()} in RAM, expected "
               f"{PATCHED_WORD.hex()}")
        print(f"patched disc booted: RAM holds {seen.hex()}", flush=True)
        Budget.start()
        restore_disc(args.patcher, work, original)
        seen = word_in_running_emulator(args, os.path.join(home, "restored"), work)
        expect(seen == old_word,
               f"the restored disc's program holds {seen.hex()} in RAM, expected {old_word.hex()}")
        print(f"restored disc booted: RAM holds {seen.hex()}", flush=True)
    finally:
        shutil.rmtree(home, ignore_errors=True)
        lock.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--emulator", required=True, choices=sorted(EMULATORS))
    for option in ("exe", "rom", "locator", "patcher"):
        parser.add_argument(f"--{option}", required=True)
    args = parser.parse_args()
    for option in ("exe", "rom", "locator", "patcher"):
        setattr(args, option, os.path.abspath(getattr(args, option)))
    adopt_orphans()
    return run_reported(run, args, f"a disc patched by its file names boots in {args.emulator}")


if __name__ == "__main__":
    sys.exit(main())
