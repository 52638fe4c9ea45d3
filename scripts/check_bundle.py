#!/usr/bin/env python3
"""Checks that a bundle holds the files a user needs, at their places.

Usage: check_bundle.py [--static-elf] [--crlf] ARCHIVE PATH...

ARCHIVE is a .zip, a .tar.gz or a .deb; each PATH is a file's place below the bundle's top folder
(below /usr for a .deb), e.g. bin/Tavrolinde or share/doc/Tavrolinde/USER_GUIDE.md; a PATH
written as LINK->TARGET must be a symbolic link to TARGET, e.g. bin/tavrolinde->Tavrolinde.
--static-elf: every file in bin/ must also be an ELF program that needs no shared library (no
program interpreter, so no glibc of a given version either) and carries no symbol table or debug
information.
--crlf: every text file at the bundle's top that Windows opens with a double click (.txt, .bat,
.html) must end its lines with CRLF, as Notepad and cmd expect.
"""

import io
import subprocess
import sys
import tarfile
import tempfile
import zipfile


class Link(bytes):
    """A symbolic link among the members: its contents are the link's target."""


def members(archive: str) -> dict:
    """The bundle's files as {path below the top folder: contents}; a link's contents are a
    Link with its target."""
    files = {}
    if archive.endswith(".zip"):
        with zipfile.ZipFile(archive) as bundle:
            for name in bundle.namelist():
                if not name.endswith("/"):
                    files[name.split("/", 1)[1]] = bundle.read(name)
        return files
    if archive.endswith(".deb"):
        data = subprocess.run(["dpkg-deb", "--fsys-tarfile", archive], check=True,
                              capture_output=True).stdout
        bundle, prefix = tarfile.open(fileobj=io.BytesIO(data)), "./usr/"
    else:
        bundle, prefix = tarfile.open(archive), None
    for member in bundle.getmembers():
        if not member.isfile() and not member.issym():
            continue
        name = member.name
        name = name[len(prefix):] if prefix else name.split("/", 1)[1]
        if member.issym():
            files[name] = Link(member.linkname.encode())
        else:
            files[name] = bundle.extractfile(member).read()
    return files


def elf_problems(name: str, contents: bytes) -> list:
    if not contents.startswith(b"\x7fELF"):
        return [f"{name}: not an ELF program"]
    with tempfile.NamedTemporaryFile() as program:
        program.write(contents)
        program.flush()
        headers = subprocess.run(["readelf", "-lS", "-W", program.name], check=True,
                                 capture_output=True, text=True).stdout
        symbols = subprocess.run(["objdump", "-T", program.name], capture_output=True,
                                 text=True).stdout
    problems = []
    if "INTERP" in headers or "GLIBC_" in symbols:
        versions = sorted({word for word in symbols.split() if word.startswith("(GLIBC_")})
        problems.append(f"{name}: linked dynamically (needs {versions or 'shared libraries'})")
    if ".symtab" in headers or ".debug" in headers:
        problems.append(f"{name}: not stripped")
    return problems


def line_end_problems(files: dict) -> list:
    problems = []
    for name, contents in files.items():
        if "/" not in name and name.lower().endswith((".txt", ".bat", ".html")):
            if contents.count(b"\n") != contents.count(b"\r\n"):
                problems.append(f"{name}: lines not ended with CRLF")
    return problems


def main() -> int:
    arguments = sys.argv[1:]
    static_elf = "--static-elf" in arguments
    crlf = "--crlf" in arguments
    arguments = [a for a in arguments if a not in ("--static-elf", "--crlf")]
    archive, wanted = arguments[0], arguments[1:]
    files = members(archive)
    problems = []
    for path in wanted:
        path, _, target = path.partition("->")
        if path not in files:
            problems.append(f"missing {path}")
        elif target and files[path] != Link(target.encode()):
            problems.append(f"{path}: not a link to {target}")
    if static_elf:
        for name, contents in files.items():
            if name.startswith("bin/") and not isinstance(contents, Link):
                problems += elf_problems(name, contents)
    if crlf:
        problems += line_end_problems(files)
    print(f"{archive}: {len(files)} files" + ("".join("\n  " + p for p in problems)
                                             if problems else ", complete"))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
