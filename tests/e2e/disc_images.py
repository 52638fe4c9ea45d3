"""CD images made and read by tools that are not ours, for the disc cases: vcdimager's vcdxbuild
(a raw Mode 2 .bin/.cue with Form 1 files and a Form 2 video track, its codes written by the
tool), genisoimage (ISO 9660 images of 2048-byte sectors), and libcdio's cd-info/iso-info (where
each file lies) and cd-read/iso-read (a file's bytes as an independent reader sees them). Every
Form 1 sector's codes are checked with cd_sectors, which computes them independently of the
programs. A missing tool skips the case with the package to install."""

import os
import re
import shutil
import subprocess
import tempfile
import threading

import cd_sectors
from e2e import CaseFailure, CaseSkipped

RAW = 2352
SECTOR = 2048

PACKAGES = {"vcdxbuild": "vcdimager", "genisoimage": "genisoimage", "cd-info": "libcdio-utils",
            "cd-read": "libcdio-utils", "iso-info": "libcdio-utils", "iso-read": "libcdio-utils"}


def tool(name: str) -> str:
    found = shutil.which(name)
    if not found:
        raise CaseSkipped(f"needs {name} (Debian package {PACKAGES[name]})")
    return found


def _run(command: list, cwd: str) -> str:
    done = subprocess.run(command, cwd=cwd, capture_output=True, text=True, errors="replace")
    if done.returncode != 0:
        raise CaseFailure(f"{command[0]} failed: {done.stdout}{done.stderr}")
    return done.stdout


def _tiny_mpeg() -> bytes:
    """A short MPEG-1 system stream, enough for vcdxbuild to lay out a video track (Form 2)."""
    stream = bytearray()
    sequence = [0, 0, 1, 0xB3, 0x16, 0x00, 0xF0, 0x14, 0xFF, 0xFF, 0xE0, 0x18, 0, 0, 1, 0xB8,
                0x00, 0x08, 0x00, 0x00]
    picture = [0, 0, 1, 0x00, 0x00, 0x0F, 0xFF, 0xF8, 0, 0, 1, 0x01, 0x10]
    for packet in range(40):
        clock = packet * 1200
        stream += bytes([0, 0, 1, 0xBA, 0x21 | ((clock >> 29) & 0x0E), (clock >> 22) & 0xFF,
                         0x01 | ((clock >> 14) & 0xFE), (clock >> 7) & 0xFF,
                         0x01 | ((clock << 1) & 0xFE), 0x80, 0x0F, 0xA1])
        if packet == 0:
            stream += bytes([0, 0, 1, 0xBB, 0, 12, 0x80, 0x0F, 0xA1, 0x05, 0xE1, 0xFF, 0xE0, 0xE0,
                             0x2E, 0xC0, 0xC0, 0x20])
        body = [0x0F] + (sequence if packet == 0 else []) + picture + [0] * 100
        stream += bytes([0, 0, 1, 0xE0, len(body) >> 8, len(body) & 0xFF]) + bytes(body)
    return bytes(stream + bytes([0, 0, 1, 0xB9]))


def _vcd_xml(files: dict) -> str:
    folders, root = {}, ""
    for number, path in enumerate(files):
        element = f'<file src="source{number}"><name>{path.split("/")[-1]}</name></file>'
        if "/" in path:
            folders[path.split("/")[0]] = folders.get(path.split("/")[0], "") + element
        else:
            root += element
    tree = "".join(f"<folder><name>{name}</name>{elements}</folder>"
                   for name, elements in folders.items())
    return ('<?xml version="1.0"?>\n<!DOCTYPE videocd PUBLIC "-//GNU//DTD VideoCD//EN" '
            '"http://www.gnu.org/software/vcdimager/videocd.dtd">\n'
            '<videocd xmlns="http://www.gnu.org/software/vcdimager/1.0/" class="vcd" '
            'version="2.0">\n<info><album-id>TEST</album-id><volume-count>1</volume-count>'
            '<volume-number>1</volume-number></info>\n<pvd><volume-id>TEST</volume-id>'
            '<system-id>CD-RTOS CD-BRIDGE</system-id></pvd>\n'
            f'<filesystem>{tree}{root}</filesystem>\n<sequence-items><sequence-item '
            'src="video.mpg" id="sequence"/></sequence-items>\n</videocd>\n')


def _listing(text: str) -> dict:
    """{"DIR/NAME.EXT": (lsn, size)} from a cd-info --iso9660 or iso-info -l listing."""
    files, folder = {}, ""
    for line in text.splitlines():
        heading = re.match(r"^(/.*/|/):$", line.strip())
        if heading:
            folder = heading.group(1).strip("/")
            continue
        entry = re.search(r"\[LSN\s+(\d+)\]\s+(\d+)\s.*\s(\S+)$", line)
        if entry and entry.group(3) not in (".", ".."):
            name = entry.group(3).upper().split(";")[0]
            files[(folder.upper() + "/" if folder else "") + name] = (int(entry.group(1)),
                                                                     int(entry.group(2)))
    return files


class Disc:
    """An image made once per test run, copied into each case's folder."""

    def __init__(self, files: dict, kind: str, places: dict = None):
        self.files = files  # {"DIR/NAME.EXT": bytes}
        self.kind = kind  # "vcd": videocd.bin + videocd.cue; "iso": game.iso
        self.image = b""
        # {"DIR/NAME.EXT": (lsn, size)}: where the transcripts expect the files, which libcdio's
        # listing of the image made must confirm; or filled in from that listing.
        self.expected_places = places or {}
        self.places = dict(self.expected_places)
        self._lock = threading.Lock()

    def build(self) -> None:
        with self._lock:
            if self.image:
                return
            folder = tempfile.mkdtemp(prefix="disc-image-")
            try:
                if self.kind == "vcd":
                    self._build_vcd(folder)
                else:
                    self._build_iso(folder)
            finally:
                shutil.rmtree(folder, ignore_errors=True)
            for path, place in self.expected_places.items():
                if self.places.get(path) != place:
                    raise CaseFailure(f"the tool put {path} at {self.places.get(path)} "
                                      f"(LSN, size), not at {place}")

    def _build_vcd(self, folder: str) -> None:
        vcdxbuild, cd_info = tool("vcdxbuild"), tool("cd-info")
        for number, data in enumerate(self.files.values()):
            with open(os.path.join(folder, f"source{number}"), "wb") as out:
                out.write(data)
        with open(os.path.join(folder, "video.mpg"), "wb") as out:
            out.write(_tiny_mpeg())
        with open(os.path.join(folder, "videocd.xml"), "w") as out:
            out.write(_vcd_xml(self.files))
        _run([vcdxbuild, "-q", "videocd.xml"], folder)
        self.places = _listing(_run([cd_info, "-c", "videocd.cue", "--iso9660", "--no-header"],
                                    folder))
        with open(os.path.join(folder, "videocd.bin"), "rb") as image:
            self.image = image.read()

    def _build_iso(self, folder: str) -> None:
        genisoimage, iso_info = tool("genisoimage"), tool("iso-info")
        for path, data in self.files.items():
            os.makedirs(os.path.join(folder, "root", os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(folder, "root", path), "wb") as out:
                out.write(data)
        _run([genisoimage, "-quiet", "-o", "game.iso", "-V", "TEST", "root"], folder)
        self.places = _listing(_run([iso_info, "-l", "-i", "game.iso", "--no-header"], folder))
        with open(os.path.join(folder, "game.iso"), "rb") as image:
            self.image = image.read()

    def data_offset(self, path: str, offset: int = 0) -> int:
        return self.places[path][0] * SECTOR + offset

    def put(self, ctx, folder: str = "t") -> None:
        """The image in the case's folder: t/videocd.bin and t/videocd.cue, or t/game.iso."""
        self.build()
        os.makedirs(ctx.path(folder), exist_ok=True)
        if self.kind == "vcd":
            with open(ctx.path(folder + "/videocd.bin"), "wb") as out:
                out.write(self.image)
            with open(ctx.path(folder + "/videocd.cue"), "w") as out:
                out.write('FILE "videocd.bin" BINARY\n  TRACK 01 MODE2/2352\n'
                          '    INDEX 01 00:00:00\n')
        else:
            with open(ctx.path(folder + "/game.iso"), "wb") as out:
                out.write(self.image)


def form1_sectors_with_wrong_codes(image: bytes) -> list:
    """The LBAs of the raw image's Mode 2 Form 1 sectors whose EDC or ECC do not match."""
    lbas = [lba for lba in range(len(image) // RAW)
            if image[lba * RAW + 15] == 2 and not image[lba * RAW + 18] & 0x20]
    batch = b"".join(image[lba * RAW:(lba + 1) * RAW] for lba in lbas)
    return [lbas[index] for index in cd_sectors.invalid_sectors(batch)]


def changed_sectors(before: bytes, after: bytes, sector: int) -> list:
    if len(before) != len(after):
        raise CaseFailure(f"the image's size changed: {len(before)} -> {len(after)}")
    return [lba for lba in range(len(before) // sector)
            if before[lba * sector:(lba + 1) * sector] != after[lba * sector:(lba + 1) * sector]]


def read_file_by_libcdio(ctx, disc: Disc, path: str) -> bytes:
    """A file of the case's image as libcdio reads it: cd-read of its Form 1 sectors, iso-read."""
    lsn, size = disc.places[path]
    folder = ctx.path("t")
    if disc.kind == "vcd":
        count = -(-size // SECTOR)
        _run([tool("cd-read"), "-c", "videocd.cue", "-m", "m2f1", "-s", str(lsn), "-n",
              str(count), "-o", "read.out", "--no-header"], folder)
    else:
        _run([tool("iso-read"), "-i", "game.iso", "-e", "/" + path.lower(), "-o", "read.out"],
             folder)
    with open(os.path.join(folder, "read.out"), "rb") as read:
        data = read.read()[:size]
    os.remove(os.path.join(folder, "read.out"))
    return data
