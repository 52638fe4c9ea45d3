"""What the stand-alone fault tests share: their tally of failed checks, whole-file reads and
writes, and a patch's files."""

import os

FAILURES = []


def check(condition, message):
    if not condition:
        FAILURES.append(message)
        print("FAIL " + message)


def write(path, data):
    with open(path, "wb") as handle:
        handle.write(data)


def read(path):
    with open(path, "rb") as handle:
        return handle.read()


def make_patch(folder, sources):
    """sources: list of (name, offset, bytes); writes them and patch.txt."""
    lines = []
    for name, offset, data in sources:
        write(os.path.join(folder, name), data)
        lines.append(f"{offset} {name}")
    write(os.path.join(folder, "patch.txt"), ("\n".join(lines) + "\n").encode())
