#!/usr/bin/env python3
"""Turns the text pictures of images.txt into 32x32 Windows .ico and .cur files.

usage: make_images.py images.txt OUTDIR
"""
import struct
import sys

SIZE = 32


def parse(path):
    pictures, cur = [], None
    for raw in open(path, encoding="ascii"):
        line = raw.rstrip("\n")
        if cur is None:
            if not line.strip() or line.startswith("#"):
                continue
            kind, name = line.split()
            cur = {"kind": kind, "name": name, "palette": {}, "hotspot": (0, 0), "rows": []}
        elif line.startswith("palette "):
            for item in line.split()[1:]:
                letter, rgb = item.split("=")
                cur["palette"][letter] = int(rgb, 16)
        elif line.startswith("hotspot "):
            x, y = line.split()[1:]
            cur["hotspot"] = (int(x), int(y))
        elif line == "end":
            rows = cur["rows"]
            if len(rows) not in (16, 32) or any(len(r) != len(rows) for r in rows):
                sys.exit(f"{cur['name']}: the picture must be 16x16 or 32x32")
            pictures.append(cur)
            cur = None
        else:
            cur["rows"].append(line)
    if cur is not None:
        sys.exit(f"{cur['name']}: missing 'end'")
    return pictures


def pixels(pic):
    """The picture scaled to 32x32, top row first."""
    scale = SIZE // len(pic["rows"])
    return [[row[x // scale] for x in range(SIZE)] for row in
            (pic["rows"][y // scale] for y in range(SIZE))]


def mask_rows(px, transparent):
    """The AND mask: 1 bits where the picture is transparent, bottom row first, 4 bytes a row."""
    out = b""
    for row in reversed(px):
        bits = 0
        for x, c in enumerate(row):
            if transparent(c):
                bits |= 1 << (31 - x)
        out += struct.pack(">I", bits)
    return out


def icon_image(pic):
    px = pixels(pic)
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, 2 * SIZE, 1, 32, 0, 0, 0, 0, 0, 0)
    xor = b""
    for row in reversed(px):
        for c in row:
            if c == ".":
                xor += b"\0\0\0\0"
            else:
                rgb = pic["palette"][c]
                xor += struct.pack("<BBBB", rgb & 255, (rgb >> 8) & 255, rgb >> 16, 255)
    return header + xor + mask_rows(px, lambda c: c == "."), 32


def cursor_image(pic):
    px = pixels(pic)
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, 2 * SIZE, 1, 1, 0, 0, 0, 0, 2, 0)
    colours = struct.pack("<II", 0x000000, 0xFFFFFF)
    xor = b""
    for row in reversed(px):
        bits = 0
        for x, c in enumerate(row):
            if c not in ".KW":
                sys.exit(f"{pic['name']}: a cursor holds only '.', 'K' and 'W'")
            if c == "W":
                bits |= 1 << (31 - x)
        xor += struct.pack(">I", bits)
    return header + colours + xor + mask_rows(px, lambda c: c == "."), 1


def write(pic, outdir):
    is_cursor = pic["kind"] == "cursor"
    image, bpp = cursor_image(pic) if is_cursor else icon_image(pic)
    colour_count = 2 if is_cursor else 0
    if is_cursor:
        field1, field2 = pic["hotspot"]
    else:
        field1, field2 = 1, bpp
    head = struct.pack("<HHH", 0, 2 if is_cursor else 1, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, colour_count, 0, field1, field2, len(image), 6 + 16)
    with open(f"{outdir}/{pic['name']}", "wb") as f:
        f.write(head + entry + image)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    for pic in parse(sys.argv[1]):
        write(pic, sys.argv[2])


if __name__ == "__main__":
    main()
