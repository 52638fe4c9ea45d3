"""The project's version, as the top-level CMakeLists.txt sets it once for the programs and the
bundles."""

import os
import re

_ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def project_version() -> str:
    with open(os.path.join(_ROOT, "CMakeLists.txt"), encoding="utf-8") as cmake_lists:
        match = re.search(r"project\(\s*Tavrolinde\s+VERSION\s+([0-9.]+)", cmake_lists.read())
    if not match:
        raise RuntimeError("no project(Tavrolinde VERSION ...) in CMakeLists.txt")
    return match.group(1)
