#!/usr/bin/env python3
"""Writes a Zip64 archive of COUNT small members (default 100,000; more than 65,535 needs the
Zip64 end records) for bench/zip64.sh: Deflate, the same layout as listing_make_archive.py."""
import sys
import zipfile

path = sys.argv[1]
count = int(sys.argv[2]) if len(sys.argv) > 2 else 100000
with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, allowZip64=True) as z:
    for i in range(count):
        info = zipfile.ZipInfo("dir%03d/member%06d.txt" % (i % 200, i), (2024, 1, 2, 3, 4, 6))
        info.compress_type = zipfile.ZIP_DEFLATED
        z.writestr(info, b"member %d of a Zip64 archive\n" % i * 4)
