#!/usr/bin/env python3
"""Runs the recipes of the user documents exactly as printed, and checks what each one did.

Usage:
  recipes_test.py --system linux|windows --bin-dir DIR [--bin-dir DIR] --helpers-dir DIR
                  [--wine WINE --wine-prefix DIR] DOCUMENT...

A recipe is a fenced code block right after a line

  <!-- recipe: SYSTEM NAME -->
  <!-- recipe: SYSTEM NAME, not run under Wine: REASON -->

SYSTEM is linux (the block runs as a bash script) or windows (the block runs as a batch file
under Wine's cmd). Every recipe runs in a fresh folder that holds the programs, the files of
examples/ and the probe source of the documents (probe.bin, mypatch.txt); the emulator recipes
also get a running fake emulator under the documents' emulator name (pcsxr, ePSXe.exe), once
with the markers in its RAM and once without; the disc recipes get a raw disc image (game.cue,
game.bin: Mode 2 Form 1 sectors with their codes, made here) whose DATA/TEXT.BIN holds a text at
120h, and the Windows ones the new text in english.txt. NAME selects what is checked afterwards; a recipe
whose NAME has no check here fails the test, so every recipe is run and checked. Linux emulator
recipes are reported as not run where this user may not read another process's memory.
Standard library only.
"""

from __future__ import annotations

import argparse
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
# The Wine prefix, its anchor process and environment.
from e2e import SKIPPED, FlavourUnavailable, WineFlavour  # noqa: E402
# The test's own PPF and IPS appliers, written from the formats' public descriptions.
from format_appliers import apply_ips, apply_ppf, ppf_header  # noqa: E402
# Disc images: an ISO 9660 file system, its raw sectors with their codes.
from cd_sectors import RAW, SECTOR, cue_sheet, invalid_sectors, raw_from_iso  # noqa: E402
from psx_images import boot_disc, iso_image, psx_exe  # noqa: E402

RUN_TIMEOUT = 180
PROBE = b"\xDE\xC0\x17\x5A"
PROBE_OFFSET = 0x100000
# The disc of the disc recipes: DATA/TEXT.BIN holds OLD_TEXT at TEXT_OFFSET, NEW_TEXT replaces it.
TEXT_OFFSET = 0x120
OLD_TEXT = b"Bienvenue, voyageur !\0\0\0"
NEW_TEXT = b"Welcome, traveller!\0\0\0\0\0"
TEXT_FILE = (b"\0" * TEXT_OFFSET + OLD_TEXT + b"Le roi vous attend au chateau.\0\0" * 100)[:3000]
EMULATOR = {"linux": "pcsxr", "windows": "ePSXe.exe"}
MARKER = re.compile(
    r"^<!-- recipe: (linux|windows) ([a-z-]+)(?:, not run under Wine: ([^>]*))? -->\n"
    r"```[a-z]*\n(.*?)^```$",
    re.M | re.S)


class RecipeFailure(Exception):
    pass


class RecipeNotRun(Exception):
    """This machine cannot run the recipe (said why); not a fault of the recipe."""


def may_read_sibling_memory() -> bool:
    """Whether the locator, started by the recipe's shell, may read the fake emulator, a process
    that this script started: root may, and anyone where the kernel's Yama module allows it."""
    if os.geteuid() == 0:
        return True
    try:
        with open("/proc/sys/kernel/yama/ptrace_scope") as setting:
            return setting.read().strip() == "0"
    except OSError:
        return True  # no Yama: the same user may


def recipes(document: str) -> list:
    with open(document, encoding="utf-8") as text:
        content = text.read()
    found = [(m.group(1), m.group(2), m.group(3), m.group(4)) for m in MARKER.finditer(content)]
    if len(re.findall(r"^<!-- recipe:", content, re.M)) != len(found):
        raise RecipeFailure(f"{document}: a recipe marker without a code block right after it")
    return found


class Machine:
    """Where recipes run: bash natively, or cmd under Wine."""

    def __init__(self, args: argparse.Namespace):
        self.system = args.system
        self.suffix = ".exe" if self.system == "windows" else ""
        self.dirs = [os.path.abspath(d) for d in list(args.bin_dir) + [args.helpers_dir]]
        self.log: list = []  # the recipes' output, shown when a check fails
        self.wine = None
        if self.system == "windows":
            self.wine = WineFlavour(self.dirs, None, args.wine_prefix, args.wine)
            self.wine.prepare()

    def finish(self) -> None:
        if self.wine:
            self.wine.finish()

    def find(self, program: str) -> str:
        for folder in self.dirs:
            path = os.path.join(folder, program + self.suffix)
            if os.path.exists(path):
                return path
        raise RecipeFailure(f"{program}{self.suffix} not found in {self.dirs}")

    def env(self) -> dict:
        if self.wine:
            return self.wine.environment(False, {})
        return {k: v for k, v in os.environ.items() if k not in ("NO_COLOR", "CLICOLOR_FORCE")}

    def command(self, exe: str, args: list) -> list:
        return [self.wine.wine, exe] + args if self.wine else [exe] + args

    def run_recipe(self, text: str, folder: str, stdin: str) -> str:
        if self.wine:
            script = os.path.join(folder, "recipe.bat")
            with open(script, "w", newline="\r\n") as batch:
                batch.write(text)
            command = [self.wine.wine, "cmd", "/c", "recipe.bat"]
            stdin = stdin.replace("\n", "\r\n")
        else:
            script = os.path.join(folder, "recipe.sh")
            with open(script, "w", encoding="utf-8") as shell:
                shell.write(text)
            command = ["bash", "recipe.sh"]
        result = subprocess.run(command, cwd=folder, env=self.env(), input=stdin.encode(),
                                capture_output=True, timeout=RUN_TIMEOUT)
        output = result.stdout.decode("latin-1").replace("\r\n", "\n")
        self.log.append("    | " + output.rstrip().replace("\n", "\n    | "))
        if result.stderr.strip() and not self.wine:
            self.log.append("    stderr: " + result.stderr.decode("latin-1").rstrip())
        return output

    def start_emulator(self, folder: str, markers: bool) -> tuple:
        """The fake emulator under the documents' emulator name; returns (process, pid, start)."""
        emulator = os.path.join(folder, "emu", EMULATOR[self.system])
        os.makedirs(os.path.dirname(emulator))
        shutil.copy(self.find("fake_emulator"), emulator)
        for _ in range(3):  # under Wine a start can be lost; it is tried again
            process = subprocess.Popen(self.command(emulator, [] if markers else ["--no-markers"]),
                                       env=self.env(), stdin=subprocess.PIPE,
                                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                       text=True, start_new_session=True)
            match = re.fullmatch(r"pid=(\d+) start=(\d+)", process.stdout.readline().strip())
            if match:
                return process, match.group(1), int(match.group(2))
            process.kill()
            process.wait()
        raise RecipeFailure("the fake emulator did not start")

    def probe_word(self, folder: str, pid: str, start: int) -> bytes:
        """The 4 bytes at the probe offset of the emulator's RAM, read back by the patcher's
        rebuild (-0) into a source file."""
        with open(os.path.join(folder, "readback.txt"), "w") as patch:
            patch.write("100000h readback.bin\n")
        with open(os.path.join(folder, "readback.bin"), "wb") as source:
            source.write(b"\0" * 4)
        subprocess.run(self.command(self.find("Tavrolinde"), ["readback.txt", str(start), pid, "-0"]),
                       cwd=folder, env=self.env(), stdin=subprocess.DEVNULL,
                       capture_output=True, timeout=RUN_TIMEOUT)
        with open(os.path.join(folder, "readback.bin"), "rb") as source:
            return source.read()


def prepare(machine: Machine, folder: str, with_probe: bool = True) -> None:
    for program in ("Tavrolinde", "Oskavendrile"):
        shutil.copy(machine.find(program), folder)
    shutil.copytree(os.path.join(ROOT, "examples"), folder, dirs_exist_ok=True)
    if with_probe:
        with open(os.path.join(folder, "probe.bin"), "wb") as probe:
            probe.write(PROBE)
        with open(os.path.join(folder, "mypatch.txt"), "w") as patch:
            patch.write("100000h probe.bin\n")


def read(folder: str, name: str) -> bytes:
    with open(os.path.join(folder, name), "rb") as file:
        return file.read()


def expect(condition: bool, message: str) -> None:
    if not condition:
        raise RecipeFailure(message)


# --------------------------------------------------------------------------------------------
# What each recipe must have done


def patched_example() -> bytes:
    """examples/game.bin with every source of examples/patch.txt written at its offset."""
    target = bytearray(read(os.path.join(ROOT, "examples"), "game.bin"))
    for line in read(os.path.join(ROOT, "examples"), "patch.txt").decode().splitlines():
        offset, source = line.split()
        data = read(os.path.join(ROOT, "examples"), source)
        target[int(offset):int(offset) + len(data)] = data
    return bytes(target)


def check_file(machine: Machine, text: str, folder: str) -> None:
    """Commit with backup 0, restore it, forced commit: the '*' arguments reach the patcher."""
    prepare(machine, folder)
    output = machine.run_recipe(text, folder, "")
    finals = re.findall(r"Patching done|Backup restoring done", output)
    expect(finals == ["Patching done", "Backup restoring done", "Patching done"],
           f"the three runs ended with {finals}")
    expect(output.count("Batch request:\t*\n") == 2, "the batch answer '*' did not arrive as '*'")
    expect(output.count("Patch:  \t") == 2, "the forced run was not in forced mode")
    expect(read(folder, "game.bin") == patched_example(), "game.bin does not hold the patch")
    expect(os.path.exists(os.path.join(folder, "patch", "hp.bin.0")), "no backup 0")


def check_dry_run(machine: Machine, text: str, folder: str) -> None:
    """The changes of examples/patch.txt shown as documented; nothing written."""
    prepare(machine, folder)
    before = read(folder, "game.bin")
    output = machine.run_recipe(text, folder, "")
    changes = re.findall(r"^   Change: .*$", output, re.M)
    expect(changes == ['   Change: "patch/hp.bin" at 15 (0xF): 30 31 30 -> 39 39 39',
                       '   Change: "patch/lives.bin" at 25 (0x19): 33 -> 39'],
           f"the changes shown: {changes}")
    expect("[dry run, nothing written]" in output, "the dry run did not end as documented")
    expect(read(folder, "game.bin") == before, "game.bin was changed")
    expect(not os.path.exists(os.path.join(folder, "patch", "hp.bin.0")), "a backup was made")


def check_source(machine: Machine, text: str, folder: str) -> None:
    prepare(machine, folder, with_probe=False)
    machine.run_recipe(text, folder, "")
    expect(read(folder, "probe.bin") == PROBE, f"probe.bin holds {read(folder, 'probe.bin')!r}")
    check_patch_file_content(folder)


def check_patch_file(machine: Machine, text: str, folder: str) -> None:
    prepare(machine, folder, with_probe=False)
    machine.run_recipe(text, folder, "")
    check_patch_file_content(folder)


def check_patch_file_content(folder: str) -> None:
    lines = read(folder, "mypatch.txt").decode("latin-1").splitlines()
    expect(lines == ["100000h probe.bin"], f"mypatch.txt holds {lines}")


def check_names(machine: Machine, text: str, folder: str) -> None:
    """A UTF-8 patch data file with a byte-order mark, naming a source in a Japanese folder."""
    prepare(machine, folder)
    output = machine.run_recipe(text, folder, "")
    expect("Patching done" in output, "the patch was not committed")
    hp = read(os.path.join(ROOT, "examples", "patch"), "hp.bin")
    game = read(folder, "game.bin")
    expect(game[15:15 + len(hp)] == hp, "game.bin does not hold hp.bin at 15")
    backup = os.path.join(folder, "パッチ 集", "体力.bin.0")
    expect(os.path.isfile(backup), "no backup 0 beside the Japanese source")


def check_release(machine: Machine, text: str, folder: str) -> None:
    """The commit released as PPF and IPS: each turns the original example into the committed
    one, the PPF's undo data take it back, the description is the one given."""
    prepare(machine, folder)
    output = machine.run_recipe(text, folder, "")
    expect(output.count("Exported") == 2, "the two exports did not both end well")
    original = read(os.path.join(ROOT, "examples"), "game.bin")
    committed = patched_example()
    expect(read(folder, "game.bin") == committed, "game.bin does not hold the patch")
    ppf, ips = read(folder, "mygame.ppf"), read(folder, "mygame.ips")
    expect(apply_ppf(original, ppf) == committed, "the PPF does not give the committed file")
    expect(apply_ppf(committed, ppf, undo=True) == original, "the PPF's undo is not the original")
    expect(apply_ips(original, ips) == committed, "the IPS does not give the committed file")
    description = ppf_header(ppf)[1].rstrip(b" \0")
    expect(description == b"My hack 1.0", f"the PPF's description is {description!r}")


def check_disc_release(machine: Machine, text: str, folder: str) -> None:
    """The example's patch committed to a raw .bin/.cue and released for the raw image: the PPF,
    after its block check, turns the original image into the committed one, codes included."""
    prepare(machine, folder)
    iso = bytearray(random.Random(33).randbytes(40 * SECTOR))
    iso[16 * 2048:16 * 2048 + 7] = b"\x01CD001\x01"
    iso[17 * 2048:17 * 2048 + 7] = b"\xffCD001\x01"
    original = raw_from_iso(bytes(iso))
    with open(os.path.join(folder, "mygame.bin"), "wb") as image:
        image.write(original)
    with open(os.path.join(folder, "mygame.cue"), "w") as cue:
        cue.write(cue_sheet("mygame.bin"))
    output = machine.run_recipe(text, folder, "")
    expect("Patching done" in output and "Exported" in output, "no commit and export")
    committed = read(folder, "mygame.bin")
    ppf = read(folder, "mygame.ppf")
    expect(committed != original and invalid_sectors(committed) == [],
           "the committed image's sectors do not hold the patch with their codes")
    expect(ppf_header(ppf)[3] == original[0x9320:0x9320 + 1024], "no block check of the original")
    expect(apply_ppf(original, ppf) == committed, "the PPF does not give the committed image")


def check_import(machine: Machine, text: str, folder: str) -> None:
    """A PPF released from the example, imported, committed from its folder and taken back."""
    prepare(machine, folder)
    patcher = machine.command(os.path.join(folder, "Tavrolinde" + machine.suffix), [])
    target = "." + ("\\" if machine.wine else "/") + "game.bin"
    for args in (["patch.txt", "0", target, "*"], ["patch.txt", "0", target, "--export", "mygame.ppf"],
                 ["patch.txt", "0", target, "0"]):
        subprocess.run(patcher + args, cwd=folder, env=machine.env(), stdin=subprocess.DEVNULL,
                       capture_output=True, timeout=RUN_TIMEOUT)
    original = read(os.path.join(ROOT, "examples"), "game.bin")
    expect(read(folder, "game.bin") == original and os.path.exists(os.path.join(folder, "mygame.ppf")),
           "the release to import was not made")
    output = machine.run_recipe(text, folder, "")
    finals = re.findall(r"Imported|Patching done|Backup restoring done", output)
    expect(finals == ["Imported", "Patching done", "Backup restoring done"],
           f"the import, commit and restore ended with {finals}")
    expect(read(folder, "game.bin") == original, "the restore did not give the original back")


def emulator_check(patches_when) -> callable:
    """A hand-off recipe: with the markers the probe word is patched when patches_when(start)
    holds; without them the patcher is not started and the probe word stays 0."""

    def check(machine: Machine, text: str, folder: str) -> None:
        if not machine.wine and not may_read_sibling_memory():
            raise RecipeNotRun("no access to another process's memory (kernel.yama.ptrace_scope)")
        for markers in (True, False):
            run_folder = os.path.join(folder, "markers" if markers else "no-markers")
            os.makedirs(run_folder)
            prepare(machine, run_folder)
            process, pid, start = machine.start_emulator(run_folder, markers)
            try:
                # ENTER commits, ENTER ends the run.
                output = machine.run_recipe(text, run_folder, "\n\n")
                word = machine.probe_word(run_folder, pid, start)
            finally:
                process.stdin.close()
                process.wait(timeout=30)
            patched = markers and patches_when(start)
            print(f"    RAM at {start:#x}, markers: {markers}, patch expected: {patched}")
            if patched:
                expect("Patching done" in output, "the patch was not committed")
                expect(word == PROBE, f"the probe word holds {word.hex()}")
            else:
                expect("Offset: \t" not in output,
                       "the patcher ran although the address was not taken")
                expect(word == b"\0" * 4, f"the probe word holds {word.hex()}")

    return check


class Disc:
    """The disc of the disc recipes, the image that the translation makes, and where the text
    file's bytes lie in the disc's data."""

    def __init__(self):
        files = dict(boot_disc(psx_exe(0x80010000, bytes(4096))))
        files["DATA\\TEXT.BIN"] = TEXT_FILE
        iso = iso_image(files)
        self.text_start = iso.find(TEXT_FILE)
        self.original = raw_from_iso(iso)
        translated = bytearray(iso)
        at = self.text_start + TEXT_OFFSET
        translated[at:at + len(NEW_TEXT)] = NEW_TEXT
        self.translated = raw_from_iso(bytes(translated))

    def lay_out(self, machine: "Machine", folder: str) -> None:
        with open(os.path.join(folder, "game.bin"), "wb") as image:
            image.write(self.original)
        with open(os.path.join(folder, "game.cue"), "w") as cue:
            cue.write(cue_sheet("game.bin"))
        if machine.system == "windows":  # made in an editor
            with open(os.path.join(folder, "english.txt"), "wb") as text:
                text.write(NEW_TEXT)


DISC = Disc()


def expect_image(folder: str, expected: bytes, what: str) -> None:
    image = read(folder, "game.bin")
    invalid = invalid_sectors(image)
    expect(not invalid, f"sectors with wrong codes: {invalid[:10]}")
    if image != expected:
        differ = [n for n in range(len(expected) // RAW)
                  if image[n * RAW:(n + 1) * RAW] != expected[n * RAW:(n + 1) * RAW]]
        raise RecipeFailure(f"game.bin is not {what}: the sectors {differ[:10]} differ")


def translate_disc(machine: Machine, folder: str) -> str:
    """The translation committed as the recipe does it, for the recipes that follow it."""
    with open(os.path.join(folder, "english.txt"), "wb") as text:
        text.write(NEW_TEXT)
    with open(os.path.join(folder, "translation.txt"), "w") as patch:
        patch.write("DATA/TEXT.BIN:120h english.txt\n")
    target = ".\\game.cue" if machine.wine else "./game.cue"
    result = subprocess.run(
        machine.command(machine.find("Tavrolinde"),
                        ["--disc", "translation.txt", "0", target, "*"]),
        cwd=folder, env=machine.env(), stdin=subprocess.DEVNULL, capture_output=True,
        timeout=RUN_TIMEOUT)
    expect(result.returncode == 1, "the translation before the recipe was not committed: "
           + result.stdout.decode("latin-1")[-300:])
    return result.stdout.decode("latin-1")


def check_disc_translate(machine: Machine, text: str, folder: str) -> None:
    """The new text in DATA/TEXT.BIN, every sector's codes right, the old text in backup 0."""
    prepare(machine, folder, with_probe=False)
    DISC.lay_out(machine, folder)
    output = machine.run_recipe(text, folder, "")
    expect("Patching done" in output, "the translation was not committed")
    expect_image(folder, DISC.translated, "the translated disc")
    expect(read(folder, "english.txt.0") == OLD_TEXT,
           f"backup 0 holds {read(folder, 'english.txt.0')!r}")
    if machine.system == "windows":
        expect("Target is different than backup 0" in output, "the test of backup 0 did not run")


def check_disc_restore(machine: Machine, text: str, folder: str) -> None:
    """After the translation: the restore gives the original image byte for byte."""
    prepare(machine, folder, with_probe=False)
    DISC.lay_out(machine, folder)
    translate_disc(machine, folder)
    output = machine.run_recipe(text, folder, "")
    if machine.system == "linux":
        expect("Target is different than backup 0" in output, "the test of backup 0 did not run")
    expect("Backup restoring done" in output, "the restore did not complete")
    expect_image(folder, DISC.original, "the original disc")


def check_disc_extract(machine: Machine, text: str, folder: str) -> None:
    """The rebuild takes the file's first 64 bytes out; the disc stays as it is."""
    prepare(machine, folder, with_probe=False)
    DISC.lay_out(machine, folder)
    output = machine.run_recipe(text, folder, "")
    expect("Patch rebuilding done" in output, "the rebuild did not complete")
    expect(read(folder, "start.bin") == TEXT_FILE[:64],
           f"start.bin holds {read(folder, 'start.bin')!r}")
    expect_image(folder, DISC.original, "the original disc")


CHECKS = {
    ("linux", "file"): check_file,
    ("linux", "dry-run"): check_dry_run,
    ("linux", "source"): check_source,
    ("linux", "emulator"): emulator_check(lambda start: True),
    ("linux", "names"): check_names,
    ("linux", "release"): check_release,
    ("linux", "import"): check_import,
    ("linux", "disc-release"): check_disc_release,
    ("windows", "disc-release"): check_disc_release,
    ("linux", "cheats"): emulator_check(lambda start: True),
    ("windows", "release"): check_release,
    ("windows", "cheats"): emulator_check(lambda start: True),
    ("linux", "disc-translate"): check_disc_translate,
    ("linux", "disc-restore"): check_disc_restore,
    ("linux", "disc-extract"): check_disc_extract,
    ("windows", "file"): check_file,
    ("windows", "dry-run"): check_dry_run,
    ("windows", "source"): check_source,
    ("windows", "patch-file"): check_patch_file,
    # The exit code carries the address only from 2 up to 2 GiB: cmd shows larger ones negative.
    ("windows", "emulator-errorlevel"): emulator_check(lambda start: 2 <= start < 2**31),
    ("windows", "emulator-printed"): emulator_check(lambda start: True),
    ("windows", "disc-translate"): check_disc_translate,
    ("windows", "disc-restore"): check_disc_restore,
}


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--system", choices=("linux", "windows"), required=True)
    parser.add_argument("--bin-dir", action="append", required=True)
    parser.add_argument("--helpers-dir", required=True)
    parser.add_argument("--wine", default=shutil.which("wine") or "wine")
    parser.add_argument("--wine-prefix", default=os.environ.get("WINEPREFIX", ""))
    parser.add_argument("documents", nargs="+")
    args = parser.parse_args()

    try:
        machine = Machine(args)
    except FlavourUnavailable as reason:
        print(f"SKIP every recipe: {reason}")
        return SKIPPED
    root = tempfile.mkdtemp(prefix="recipes")
    passed = failed = skipped = 0
    try:
        for number, document in enumerate(args.documents):
            for index, (system, name, skip_reason, text) in enumerate(recipes(document)):
                if system != args.system:
                    continue
                label = f"{os.path.basename(document)} recipe {index + 1}: {system} {name}"
                check = CHECKS.get((system, name))
                if check is None:
                    failed += 1
                    print(f"FAIL {label}: no check for this recipe name")
                    continue
                if skip_reason and machine.wine:
                    skipped += 1
                    print(f"SKIP {label}: not run under Wine: {skip_reason}")
                    continue
                print(f"RUN  {label}")
                folder = os.path.join(root, f"d{number}r{index}")
                os.makedirs(folder)
                machine.log = []
                try:
                    check(machine, text, folder)
                    passed += 1
                    print(f"PASS {label}")
                except RecipeNotRun as reason:
                    skipped += 1
                    print(f"SKIP {label}: {reason}")
                except (RecipeFailure, subprocess.TimeoutExpired, OSError) as failure:
                    failed += 1
                    print(f"FAIL {label}: {failure}")
                    print("\n".join(machine.log))
                sys.stdout.flush()
    except RecipeFailure as failure:
        failed += 1
        print(f"FAIL {failure}")
    finally:
        machine.finish()
        shutil.rmtree(root, ignore_errors=True)
    print(f"{passed} passed, {failed} failed, {skipped} not run here")
    return 1 if failed or not passed else 0


if __name__ == "__main__":
    sys.exit(main())
