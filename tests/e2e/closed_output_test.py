#!/usr/bin/env python3
"""A program whose reader has gone away ends quietly with exit code 0, not by a signal."""

import subprocess
import sys

program = sys.argv[1]
process = subprocess.Popen([program, "too-few"], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE)
process.stdout.close()
code = process.wait(timeout=20)
print(f"exit code {code}")
sys.exit(0 if code == 0 else 1)
