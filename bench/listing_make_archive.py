#!/usr/bin/env python3
"""Writes an archive of COUNT small stored members (default 20,000) for bench/listing.sh."""
import sys
import zipfile

path = sys.argv[1]
count = int(sys.argv[2]) if len(sys.argv) > 2 else 20000
with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as z:
    for i in range(count):
        info = zipfile.ZipInfo("dir%03d/member%05d.txt" % (i % 200, i), (2024, 1, 2, 3, 4, 6))
        z.writestr(info, b"member %d\n" % i)
