#!/usr/bin/env python3
"""Builds the archives the front-end tests open, and the listing lines expected for some.

usage: make_fixtures.py OUTDIR
"""
import os
import random
import sys
import zipfile
import zlib

STAMP = (2021, 3, 4, 5, 6, 8)  # 03-04-21  05:06

# Japanese, Greek, Russian and an emoji beyond the 16-bit plane (a surrogate pair in UTF-16).
UNICODE_NAMES = ("\u65e5\u672c\u8a9e.txt", "\u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac.txt",
                 "\u0420\u0443\u0441\u0441\u043a\u0438\u0439.txt", "smile \U0001f600.txt")

# The comments of comments.zip.
COMMENT_ARCHIVE = "\u65e5\u672c\u8a9e\u306e\u30b3\u30e1\u30f3\u30c8\n\u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac"
COMMENT_GREEK = "\u03c3\u03c7\u03cc\u03bb\u03b9\u03bf"
COMMENT_FIELD = "\u0420\u0443\u0441\u0441\u043a\u0438\u0439 \U0001f600"


def add(z, name, data, method=zipfile.ZIP_STORED):
    info = zipfile.ZipInfo(name, STAMP)
    info.compress_type = method
    info.create_system = 0  # MS-DOS: the attributes are taken from the archive
    info.external_attr = 0x20
    z.writestr(info, data)


def expected_lines(path):
    """The short and the long listing lines, as the listing formats lay them out."""
    short, long_ = [], []
    with zipfile.ZipFile(path) as z:
        for info in z.infolist():
            y, mo, d, h, mi, _ = info.date_time
            size, csize = info.file_size, info.compress_size
            ratio = 0 if size == 0 else ((size - csize) * 1000 // size + 5) if size <= 2000000 else 0
            ratio = int(ratio / 10)
            method = {0: "Stored", 8: "Deflate"}[info.compress_type]
            date = f"{mo:02d}-{d:02d}-{y % 100:02d}  {h:02d}:{mi:02d}"
            short.append(f"{size:7d}  {date}   {info.filename}")
            long_.append(f"{size:7d}  {method:<7s}{csize:7d} {ratio:3d}%  {date}  "
                         f"{zlib.crc32(z.read(info)) & 0xffffffff:08x}   {info.filename}")
    return short, long_


def damaged_zip(path):
    damaged = {}  # member index -> "data" (stored bytes changed) or "stream" (Deflate broken)
    unsupported = set()
    with zipfile.ZipFile(path, "w") as z:
        for i in range(120):
            # Random words: the Deflate members stay large enough to be decoded ahead.
            rng = random.Random(i)
            text = "".join(f"member {i:03d} line {j:04d}: {rng.getrandbits(96):024x}\n" for j in range(900 + 37 * (i % 9)))
            method = zipfile.ZIP_DEFLATED if i % 3 else zipfile.ZIP_STORED
            name = f"dir{i % 4}/m{i:03d}.txt"
            if i == 57:
                text = ""
            add(z, name, text.encode(), method)
            if i in (5, 13, 31, 70, 88):
                damaged[name] = "stream"
            elif i in (42, 99):  # stored
                damaged[name] = "data"
            elif i == 44:
                unsupported.add(name)
    data = bytearray(open(path, "rb").read())
    with zipfile.ZipFile(path) as z:
        for info in z.infolist():
            local = info.header_offset
            name_length = int.from_bytes(data[local + 26:local + 28], "little")
            extra_length = int.from_bytes(data[local + 28:local + 30], "little")
            start = local + 30 + name_length + extra_length
            how = damaged.get(info.filename)
            if how == "data":
                data[start + 10] ^= 0x20
            elif how == "stream":
                # A block type 3, which no stream may have, a little way in.
                data[start + info.compress_size // 2] = 0xFF
                data[start + info.compress_size // 2 + 1] = 0xFF
            if info.filename in unsupported:
                data[local + 8:local + 10] = (12).to_bytes(2, "little")
    # The central header's method too, so that the listing and the run agree.
    for name in unsupported:
        encoded = name.encode()
        at = data.find(b"PK\x01\x02")
        while at >= 0:
            n = int.from_bytes(data[at + 28:at + 30], "little")
            if bytes(data[at + 46:at + 46 + n]) == encoded:
                data[at + 10:at + 12] = (12).to_bytes(2, "little")
            at = data.find(b"PK\x01\x02", at + 4)
    open(path, "wb").write(bytes(data))


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)

    with zipfile.ZipFile(f"{out}/three.zip", "w") as z:
        z.comment = b"The comment of three.zip\r\nsecond line"
        add(z, "alpha.txt", b"alpha line one\nalpha line two\n")
        add(z, "beta.txt", b"beta\n" * 40, zipfile.ZIP_DEFLATED)
        add(z, "docs/gamma.txt", b"gamma\n")
    short, long_ = expected_lines(f"{out}/three.zip")
    for name, lines in (("three.short", short), ("three.long", long_)):
        with open(f"{out}/{name}", "w", newline="\n") as f:
            f.write("\n".join(lines) + "\n")

    with zipfile.ZipFile(f"{out}/nocomment.zip", "w") as z:
        add(z, "one.txt", b"one\n")
        add(z, "two.txt", b"two\n")

    with zipfile.ZipFile(f"{out}/many.zip", "w") as z:
        for i in range(150):
            add(z, f"f{i:03d}.txt", f"file {i}\n".encode())

    # Thirty members with 40-character names: the name space, not the count, cuts the batches.
    with zipfile.ZipFile(f"{out}/longnames.zip", "w") as z:
        for i in range(30):
            add(z, f"{i:02d}_" + "n" * 34 + ".txt", b"x\n")

    # Names the engine would read as patterns, beside the names those patterns match.
    with zipfile.ZipFile(f"{out}/special.zip", "w") as z:
        add(z, "data[1].txt", b"bracketed\n")
        add(z, "data1.txt", b"plain\n")
        add(z, "star*.txt", b"star\n")
        add(z, "starry.txt", b"starry\n")

    # A member of 10,000,000 bytes widens its line; its name must still be found.
    with zipfile.ZipFile(f"{out}/wide.zip", "w", zipfile.ZIP_DEFLATED) as z:
        add(z, "big.bin", b"\0" * 10_000_000, zipfile.ZIP_DEFLATED)
        add(z, "small.txt", b"small\n")

    # Names stored in the DOS code page with bytes above 127, as DOS archivers wrote them.
    class DosNamed(zipfile.ZipInfo):
        __slots__ = ()

        def _encodeFilenameFlags(self):
            return self.filename.encode("cp437"), self.flag_bits

    with zipfile.ZipFile(f"{out}/highbytes.zip", "w") as z:
        for name, data in (("caf\u00e9.txt", b"cafe\n"), ("na\u00efve.txt", b"naive\n"),
                           ("plain.txt", b"plain\n")):
            info = DosNamed(name, STAMP)
            info.create_system = 0
            info.external_attr = 0x20
            z.writestr(info, data)
        add(z, "gr\u00fc\u00dfe.txt", b"utf8\n")  # stored in UTF-8, with the flag saying so

    # Names outside every ANSI code page, flagged UTF-8: each must stay itself, and the first
    # two must not collide (both were "????" once).
    with zipfile.ZipFile(f"{out}/unicode.zip", "w") as z:
        for name in UNICODE_NAMES:
            add(z, name, name.encode("utf-8") + b"\n")

    # The same kind of names as plain ASCII stand-ins with the Unicode Path extra field (0x7075:
    # version 1, the CRC-32 of the stored name, the UTF-8 name) and no UTF-8 flag.
    with zipfile.ZipFile(f"{out}/unicodepath.zip", "w") as z:
        for stand_in, name in (("name1.txt", UNICODE_NAMES[0]), ("name2.txt", UNICODE_NAMES[1])):
            info = zipfile.ZipInfo(stand_in, STAMP)
            info.create_system = 0
            info.external_attr = 0x20
            utf8 = name.encode("utf-8")
            body = b"\x01" + (zlib.crc32(stand_in.encode()) & 0xffffffff).to_bytes(4, "little") + utf8
            info.extra = (0x7075).to_bytes(2, "little") + len(body).to_bytes(2, "little") + body
            z.writestr(info, utf8 + b"\n")

    # Comments in UTF-8 (the archive's, one member's own bytes, one from the Unicode Comment
    # field 0x6375) beside one in the DOS code page: each must show as the text it is.
    with zipfile.ZipFile(f"{out}/comments.zip", "w") as z:
        z.comment = COMMENT_ARCHIVE.encode("utf-8").replace(b"\n", b"\r\n")
        for name, comment in (("greek.txt", COMMENT_GREEK.encode("utf-8")), ("dos.txt", b"caf\x82 cr\x8ame")):
            info = zipfile.ZipInfo(name, STAMP)
            info.comment = comment
            z.writestr(info, b"x\n")
        info = zipfile.ZipInfo("field.txt", STAMP)
        info.comment = b"stand-in"
        body = b"\x01" + (zlib.crc32(b"stand-in") & 0xffffffff).to_bytes(4, "little") + COMMENT_FIELD.encode("utf-8")
        info.extra = (0x6375).to_bytes(2, "little") + len(body).to_bytes(2, "little") + body
        z.writestr(info, b"x\n")

    # Many members for runs that decode several at once, some damaged (data changed after the
    # CRC was taken, a Deflate stream broken), one of a method that is not decoded, one empty:
    # every run must report the same, in the same order, whatever the number of threads.
    damaged_zip(f"{out}/damaged.zip")

    # 300 MB to test in large members behind a small one: long enough to use the window during
    # the run, and each member large enough to show its progress.
    with zipfile.ZipFile(f"{out}/large.zip", "w") as z:
        add(z, "first.txt", b"first\n")
        block = bytes(range(256)) * (50 * 4096)  # 50 MiB, quick to deflate
        for i in range(1, 5):
            add(z, f"part{i}.bin", block * (2 if i <= 2 else 1), zipfile.ZIP_DEFLATED)

    # Forty numbered lines to display.
    with zipfile.ZipFile(f"{out}/text.zip", "w") as z:
        add(z, "lines.txt", "".join(f"line {i:02d} of the displayed member\n"
                                    for i in range(1, 41)).encode())


if __name__ == "__main__":
    main()
