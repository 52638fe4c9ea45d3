#!/usr/bin/env python3
"""Checks that a bundle (zip or tar.gz) holds the files a user needs: check_bundle.py ARCHIVE NAME..."""

import sys
import tarfile
import zipfile

archive, wanted = sys.argv[1], sys.argv[2:]
if archive.endswith(".zip"):
    names = zipfile.ZipFile(archive).namelist()
else:
    names = tarfile.open(archive).getnames()
present = {name.rsplit("/", 1)[-1] for name in names}
missing = [name for name in wanted if name not in present]
print(f"{archive}: {len(names)} entries" + (f", missing {missing}" if missing else ", complete"))
sys.exit(1 if missing else 0)
