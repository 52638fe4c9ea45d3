#!/usr/bin/env python3
"""A disc patched by its file names, booted in a real PlayStation emulator (pcsxr, headless).

KESTUL.ISO becomes a raw disc of 2352-byte Mode 2 Form 1 sectors with their codes (kestul.bin and
kestul.cue, made here). The patcher commits one word inside the disc's executable, named by its
path on the disc (`--disc patch.txt PSX.EXE ./kestul.cue`): a word of the text's padding, which the
program loads into RAM and never touches. Only the sector that holds it changes, and every
sector's codes stay valid. pcsxr boots the patched disc (its own start-up code, no console ROM);
the locator finds the RAM by the markers; a rebuild (-0) from the running emulator reads the word
at its RAM offset and shows the patched value. The restore of backup 0 gives the image back byte
for byte; booted again, the rebuild shows the old value.

Mednafen and RetroArch with Beetle PSX boot a disc only through a console ROM, which no test may
use: the repository's STARTUP.ROM side-loads a PS-X EXE and reads no disc, so they are left out.

Exit codes: 0 passed, 1 failed, 77 skipped (emulator, X server, memory access or a patcher without
--disc). Usage: disc_live_test.py --iso KESTUL.ISO --exe KESTUL.EXE --locator Oskavendrile
                                  --patcher Tavrolinde
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

from live_patch_test import (Budget, Emulator, Failure, Skip, acquire_lock, adopt_orphans,
                             expect, expect_exit, expect_lines, expect_located, hexadecimal_result,
                             plugin_folder, read_file, require_memory_access, require_tools,
                             run_reported, run_tool, wait_for_ram, write_config, write_file)

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "e2e"))
from cd_sectors import RAW, cue_sheet, invalid_sectors, raw_from_iso  # noqa: E402

EXE_HEADER_SIZE = 0x800
LOAD_OFFSET = 0x10000  # KESTUL's text is loaded at 0x80010000
# The last word of the text, in the padding that make_psexe.py adds: loaded, never used.
WORD_IN_EXE = 0x1FFC
PATCHED_WORD = bytes.fromhex("0DDC0FFE")
# pcsxr takes an image's .cue only with that extension in lower case.
DISC_BIN, DISC_CUE = "kestul.bin", "kestul.cue"


def supports_disc(patcher):
    usage = subprocess.run([patcher, "--help"], capture_output=True, text=True, errors="replace")
    return "--disc" in usage.stdout + usage.stderr


def make_disc(iso, work):
    """kestul.bin and kestul.cue from KESTUL.ISO; returns the raw image's bytes."""
    image = raw_from_iso(read_file(iso))
    write_file(os.path.join(work, DISC_BIN), image)
    with open(os.path.join(work, DISC_CUE), "w") as cue:
        cue.write(cue_sheet(DISC_BIN))
    return image


def changed_sectors(before, after):
    return [index for index in range(len(before) // RAW)
            if before[index * RAW:(index + 1) * RAW] != after[index * RAW:(index + 1) * RAW]]


def patch_disc(patcher, work, original_image, old_word):
    """Commits the word into PSX.EXE on the disc: exit code 1, backup 0 the old word, one sector
    changed, every sector's codes valid."""
    write_file(os.path.join(work, "word.bin"), PATCHED_WORD)
    write_file(os.path.join(work, "patch.txt"), f"{WORD_IN_EXE:X}h word.bin\n".encode())
    commit = run_tool([patcher, "--disc", "patch.txt", "PSX.EXE", "./" + DISC_CUE, "*"], work)
    expect_exit(commit, 1)
    expect_lines(commit, ["Patching done, press ENTER to exit..."])
    expect(read_file(os.path.join(work, "word.bin.0")) == old_word,
           "backup 0 does not hold the executable's old word")
    image = read_file(os.path.join(work, DISC_BIN))
    changed = changed_sectors(original_image, image)
    expect(len(changed) == 1, f"the commit changed the sectors {changed}, expected one")
    expect(not invalid_sectors(image), f"sectors with wrong codes: {invalid_sectors(image)}")
    return image


def restore_disc(patcher, work, original_image):
    restore = run_tool([patcher, "patch.txt", "PSX.EXE", "./" + DISC_CUE, "0", "--disc"], work)
    expect_exit(restore, 0)
    expect_lines(restore, ["Backup restoring done, press ENTER to exit..."])
    expect(read_file(os.path.join(work, DISC_BIN)) == original_image,
           "the restore did not give the image back byte for byte")


def word_in_running_emulator(locator, patcher, home, work):
    """Boots the disc in pcsxr; the locator finds the RAM and a rebuild reads the word's place."""
    emulator = Emulator(home, os.path.join(work, DISC_CUE), True)
    try:
        emulator.find_children()
        print(f"pcsxr pid {emulator.pid}, Xvfb pid {emulator.x_server}", flush=True)
        require_memory_access(emulator.pid)
        ram = wait_for_ram(emulator)
        located = run_tool([locator, "pcsxr"], work)
        expect_located(located, hexadecimal_result(ram))
        place = LOAD_OFFSET + WORD_IN_EXE - EXE_HEADER_SIZE
        write_file(os.path.join(work, "ram.txt"), f"{place:X}h ramword.bin\n".encode())
        write_file(os.path.join(work, "ramword.bin"), bytes(4))
        rebuild = run_tool([patcher, "ram.txt", located.stdout.splitlines()[-1], "pcsxr", "-0"],
                           work)
        expect_exit(rebuild, 0)
        expect_lines(rebuild, ["Patch rebuilding done, press ENTER to exit..."])
        emulator.require_alive()
        return read_file(os.path.join(work, "ramword.bin"))
    finally:
        emulator.stop()


def run(args):
    require_tools(args.iso)
    if not supports_disc(args.patcher):
        raise Skip("this Tavrolinde has no --disc option")
    plugins = plugin_folder()
    lock = acquire_lock()
    home = tempfile.mkdtemp(prefix="kestul-disc-")
    try:
        write_config(home, plugins)
        work = os.path.join(home, "work")
        os.mkdir(work)
        original = make_disc(args.iso, work)
        old_word = read_file(args.exe)[WORD_IN_EXE:WORD_IN_EXE + 4]
        expect(old_word != PATCHED_WORD, "the executable already holds the patched word")
        Budget.start()
        patch_disc(args.patcher, work, original, old_word)
        seen = word_in_running_emulator(args.locator, args.patcher, home, work)
        expect(seen == PATCHED_WORD,
               f"the patched disc's program holds {seen.hex()} in RAM, expected "
               f"{PATCHED_WORD.hex()}")
        print(f"patched disc booted: RAM holds {seen.hex()}", flush=True)
        restore_disc(args.patcher, work, original)
        Budget.start()
        seen = word_in_running_emulator(args.locator, args.patcher, home, work)
        expect(seen == old_word,
               f"the restored disc's program holds {seen.hex()} in RAM, expected {old_word.hex()}")
        print(f"restored disc booted: RAM holds {seen.hex()}", flush=True)
    finally:
        shutil.rmtree(home, ignore_errors=True)
        lock.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    for option in ("iso", "exe", "locator", "patcher"):
        parser.add_argument(f"--{option}", required=True)
    args = parser.parse_args()
    for option in ("iso", "exe", "locator", "patcher"):
        setattr(args, option, os.path.abspath(getattr(args, option)))
    adopt_orphans()
    return run_reported(run, args, "a disc patched by its file names boots in pcsxr")


if __name__ == "__main__":
    sys.exit(main())
