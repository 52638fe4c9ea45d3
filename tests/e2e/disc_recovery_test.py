"""A disc commit cut off while it writes the image, and the runs after it; two runs at once.

A commit, or a restore, is killed (strace's fault injection, SIGKILL) at its first write into the
.bin: its record stands (and the commit's backups, the restore's kept bytes), the image is as
before. A write cut off by a kill between two pages of the file leaves a sector new up to the cut
and old after it, its codes wrong; the test puts such a sector in place (the new sector taken from
the image that the command was writing). The next run must mend it, then either restore backup 0
(the image byte for byte as the tool made it) or commit again with backup 1 (the image as an
uninterrupted commit leaves it); after a cut-off restore it rolls the restore back and restores
again. Every Form 1 sector's codes are right afterwards, checked independently of the programs
(cd_sectors).

A disc run that waits at its prompt keeps a second run off the image, whether that names the
.cue with --disc or the .bin as a plain file: refused, nothing written; then the first commits.

Usage: disc_recovery_test.py TAVROLINDE. Exit codes: 0 passed, 1 failed, 77 skipped (no strace,
vcdxbuild or cd-info).
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from disc_images import RAW, Disc, form1_sectors_with_wrong_codes  # noqa: E402
from e2e import CaseSkipped  # noqa: E402
from psx_images import distinct_text  # noqa: E402

FILES = {"DATA/TEXT.BIN": distinct_text(5000, 11), "SLUS_007.12": distinct_text(3000, 12)}
DEFS = "10h new.txt\n2040 cross.txt\nSLUS_007.12:100h exe.txt\n"
SOURCES = {"new.txt": b"HELLO DISC", "cross.txt": bytes(range(0x40, 0x54)),
           "exe.txt": b"\x01\x02\x03\x04"}
TORN = 226  # cross.txt writes the first 12 data bytes of this sector
PAGE = 4096


class Failed(Exception):
    pass


class Context:
    """A folder with the patch and the image, as ctx for Disc.put."""

    def __init__(self, folder):
        self.folder = folder

    def path(self, relative):
        return os.path.join(self.folder, relative)


def prepare(disc, folder):
    disc.put(Context(folder))
    with open(os.path.join(folder, "defs.txt"), "w") as out:
        out.write(DEFS)
    for name, data in SOURCES.items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(data)


def run(command, folder, expect_code):
    done = subprocess.run(command, cwd=folder, capture_output=True, text=True, errors="replace",
                          stdin=subprocess.DEVNULL, timeout=60)
    if done.returncode != expect_code:
        raise Failed(f"{command} ended with {done.returncode}, expected {expect_code}:\n"
                     f"{done.stdout}\n{done.stderr}")
    return done


def image(folder):
    with open(os.path.join(folder, "t", "videocd.bin"), "rb") as data:
        return data.read()


def cut_run(patcher, strace, folder, answer):
    """A run killed at its first write into the image: its record stands, the image as before."""
    target = os.path.join(folder, "t", "videocd.bin")
    run([strace, "-f", "-qq", "-o", os.devnull, "-P", target, "-e", "trace=write,pwrite64",
         "-e", "inject=write,pwrite64:signal=SIGKILL:when=1",
         patcher, "--disc", "defs.txt", "DATA/TEXT.BIN", "t/videocd.cue", answer], folder, -9)


def tear(folder, new_image):
    """Sector TORN new up to the first page boundary inside it, old after: a cut-off write."""
    start = TORN * RAW
    cut = (start // PAGE + 1) * PAGE
    old = bytearray(image(folder))
    old[start:cut] = new_image[start:cut]
    with open(os.path.join(folder, "t", "videocd.bin"), "wb") as out:
        out.write(old)
    if form1_sectors_with_wrong_codes(bytes(old)) != [TORN]:
        raise Failed("the torn sector does not show as one with wrong codes")


def scenario(name, patcher, strace, disc, images, cut, answer, expected_image, expect_code):
    """`cut` ("*" a commit, "0" a restore) killed on the image as `images[0]` is, a sector torn
    towards `images[1]` (what the cut-off write was writing), then the run with `answer`."""
    folder = tempfile.mkdtemp(prefix="disc-recovery-")
    try:
        prepare(disc, folder)
        if images[0] != disc.image:
            run([patcher, "--disc", "defs.txt", "DATA/TEXT.BIN", "t/videocd.cue", "*"], folder, 1)
        before = image(folder)
        cut_run(patcher, strace, folder, cut)
        if image(folder) != before or before != images[0]:
            raise Failed("the killed run wrote into the image before its first write")
        if not os.path.exists(os.path.join(folder, "new.txt.0")):
            raise Failed("there is no backup 0")
        tear(folder, images[1])
        done = run([patcher, "defs.txt", "DATA/TEXT.BIN", "t/videocd.cue", answer, "--disc"],
                   folder, expect_code)
        for said in ("did not complete",
                     "1 of its sectors, written in part, hold their bytes from before it again"):
            if said not in done.stderr:
                raise Failed(f"no {said!r} on standard error:\n{done.stderr}")
        after = image(folder)
        wrong = form1_sectors_with_wrong_codes(after)
        if wrong:
            raise Failed(f"sectors with wrong codes after the run: {wrong}")
        if after != expected_image:
            raise Failed("the image is not as expected after the run")
        print(f"PASS {name}")
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def wait_for_prompt(out_path, seconds=30):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        with open(out_path, "rb") as out:
            if b">> " in out.read():
                return
        time.sleep(0.05)
    raise Failed("the waiting run never showed its prompt")


def two_runs(patcher, disc, patched):
    folder = tempfile.mkdtemp(prefix="disc-recovery-")
    try:
        prepare(disc, folder)
        out_path = os.path.join(folder, "first.out")
        with open(out_path, "wb") as out:
            first = subprocess.Popen([patcher, "--disc", "defs.txt", "DATA/TEXT.BIN",
                                      "t/videocd.cue"], cwd=folder, stdin=subprocess.PIPE,
                                     stdout=out, stderr=subprocess.DEVNULL)
            try:
                wait_for_prompt(out_path)
                # Other sources, so that only the image is shared.
                with open(os.path.join(folder, "other.txt"), "w") as other:
                    other.write("10h other.bin\n")
                with open(os.path.join(folder, "other.bin"), "wb") as other:
                    other.write(b"OTHER")
                for second in (["--disc", "other.txt", "DATA/TEXT.BIN", "t/videocd.cue", "*"],
                               ["other.txt", "0", "t/videocd.bin", "*"]):
                    done = run([patcher] + second, folder, 0)
                    if "can`t open target file" not in done.stdout:
                        raise Failed(f"the second run {second} was not refused:\n{done.stdout}")
                    if image(folder) != disc.image or os.path.exists(
                            os.path.join(folder, "other.bin.0")):
                        raise Failed(f"the refused run {second} changed files")
                first.communicate(b"\n\n", timeout=60)
            finally:
                if first.poll() is None:
                    first.kill()
        if first.returncode != 1 or image(folder) != patched:
            raise Failed("the waiting run did not commit the patch")
        print("PASS two runs at once on one disc")
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def main():
    patcher = os.path.abspath(sys.argv[1])
    strace = shutil.which("strace")
    if not strace:
        print("SKIP: strace is not installed")
        return 77
    disc = Disc(FILES, "vcd")
    try:
        disc.build()
    except CaseSkipped as skipped:
        print(f"SKIP: {skipped}")
        return 77
    # The image as an uninterrupted commit leaves it.
    folder = tempfile.mkdtemp(prefix="disc-recovery-")
    try:
        prepare(disc, folder)
        run([patcher, "--disc", "defs.txt", "DATA/TEXT.BIN", "t/videocd.cue", "*"], folder, 1)
        patched = image(folder)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    try:
        original = disc.image
        scenario("cut-off commit, then restore of backup 0", patcher, strace, disc,
                 (original, patched), "*", "0", original, 0)
        # Backup 0 then holds the only copy of the old bytes: the commit keeps backup 1.
        scenario("cut-off commit, then the commit again with backup 1", patcher, strace, disc,
                 (original, patched), "*", "-1", patched, 1)
        # The restore is rolled back (the patched image again), then restored anew.
        scenario("cut-off restore, rolled back, then restored again", patcher, strace, disc,
                 (patched, original), "0", "0", original, 0)
        two_runs(patcher, disc, patched)
    except Failed as failure:
        print(f"FAIL: {failure}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
