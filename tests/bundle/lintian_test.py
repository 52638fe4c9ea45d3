#!/usr/bin/env python3
"""Debian's package checker on the .deb: no error (an override in the package counts, as it does
for Debian), and every warning listed. Skipped, with the reason, where lintian is missing.

Usage: lintian_test.py DEB
"""

import os
import shutil
import subprocess
import sys

SKIPPED = 77


def main() -> int:
    deb = sys.argv[1]
    if not os.path.isfile(deb):
        print(f"{deb}: no such package (lintian would find nothing to say of it)")
        return 1
    lintian = shutil.which("lintian")
    if not lintian:
        print("SKIP: lintian is not installed (scripts/install-deps.sh all installs it)")
        return SKIPPED
    # Every tag down to the pedantic ones, so that the warnings and notes are seen too.
    # Overridden tags (O:) are shown as well, so that what the package waives stays in sight.
    result = subprocess.run([lintian, "--display-info", "--pedantic", "--show-overrides",
                             "--tag-display-limit", "0", deb], capture_output=True, text=True)
    tags = [line for line in result.stdout.splitlines()
            if line[:2] in ("E:", "W:", "I:", "P:", "O:")]
    errors = [line for line in tags if line.startswith("E:")]
    for line in tags:
        print(line)
    # Exit code 2 is its word for tags it was asked to fail on (overridden ones too, once
    # shown), so the tags decide; any other failure is lintian's own.
    if result.returncode not in (0, 2):
        print(f"lintian failed (exit code {result.returncode}): {result.stderr.strip()}")
        return 1
    print(f"{deb}: {len(errors)} errors, {len(tags) - len(errors)} other tags")
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
