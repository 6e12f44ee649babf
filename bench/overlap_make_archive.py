#!/usr/bin/env python3
"""Writes an archive of COUNT directory entries (default 20,000) that all point at one local
record of 64 KiB deflated to a few hundred bytes: about 1 MB that claims 1.3 GB. For
bench/overlap.sh."""
import struct
import sys
import zlib

path = sys.argv[1]
count = int(sys.argv[2]) if len(sys.argv) > 2 else 20000
data = bytes(65536)
packer = zlib.compressobj(9, zlib.DEFLATED, -15)
packed = packer.compress(data) + packer.flush()
crc = zlib.crc32(data)
first = b"m00000.bin"
local = struct.pack("<4sHHHHHIIIHH", b"PK\x03\x04", 20, 0, 8, 0, 0x21, crc, len(packed), len(data),
                    len(first), 0) + first + packed
central = bytearray()
for i in range(count):
    name = b"m%05d.bin" % i
    central += struct.pack("<4sHHHHHHIIIHHHHHII", b"PK\x01\x02", 20, 20, 0, 8, 0, 0x21, crc, len(packed),
                           len(data), len(name), 0, 0, 0, 0, 0x20, 0) + name
end = struct.pack("<4sHHHHIIH", b"PK\x05\x06", 0, 0, count & 0xFFFF, count & 0xFFFF, len(central),
                  len(local), 0)
with open(path, "wb") as f:
    f.write(local + central + end)
