#!/usr/bin/env python3
"""Writes raw Deflate streams (zlib; most with its full window, some with the smallest window or
memory level) with their original bytes, for the Inflate tests.

Usage: make_deflate_streams.py OUTPUT [SIZE | --fixture]

With SIZE only the streams of data of that size are written; with --fixture only the few kept
in tests/fixtures/deflate/zlib_streams.bin, which the tests use where Python is not at hand.

OUTPUT is a sequence of records, each:
    u16 label length, label (ASCII), u32 original length, original, u32 stream length, stream
little-endian. In the fixture the original is left out (its length is 0) and its size and
CRC-32 come between the label and that length: u32 size, u32 CRC-32. The data are made from a fixed seed, so
every run writes the same file.
"""
import random
import struct
import sys
import zlib

WINDOW = 32768

# The streams of the committed fixture: dynamic, fixed, RLE and stored blocks, and output and
# matches across the window's end.
FIXTURE = {
    "text size 65536 level 9 default",
    "far size 200000 level 6 default",
    "runs size 98381 level 6 rle",
    "text size 32768 level 1 fixed",
    "random size 258 level 0 default",
    "random size 258 level 6 default",
}


def text_like(rng, n):
    words = [b"the", b"archive", b"member", b"window", b"inflate", b"of", b"a", b"zip",
             b"deflate", b"block", b"code", b"length", b"distance", b"huffman", b"table"]
    out = bytearray()
    while len(out) < n:
        out += rng.choice(words)
        out += b"\n" if rng.random() < 0.08 else b" "
    return bytes(out[:n])


def random_bytes(rng, n):
    return bytes(rng.getrandbits(8) for _ in range(n))


def runs(rng, n):
    # Long runs of one byte: distance 1 matches and matches of 258.
    out = bytearray()
    while len(out) < n:
        out += bytes([rng.getrandbits(8)]) * rng.randint(1, 2000)
    return bytes(out[:n])


def far_repeats(rng, n):
    # Pieces repeated from far back, so that matches reach across the window's end.
    base = random_bytes(rng, 4096)
    out = bytearray()
    while len(out) < n:
        if len(out) > WINDOW and rng.random() < 0.5:
            start = len(out) - rng.randint(WINDOW - 300, WINDOW)
            out += out[start:start + rng.randint(3, 258)]
        else:
            out += base[rng.randint(0, 3000):][:rng.randint(1, 1000)]
    return bytes(out[:n])


def mixed(rng, n):
    out = bytearray()
    makers = [text_like, random_bytes, runs]
    while len(out) < n:
        out += rng.choice(makers)(rng, rng.randint(1, 20000))
    return bytes(out[:n])


def deflate(data, level, strategy, window_bits=15, memory_level=9):
    c = zlib.compressobj(level, zlib.DEFLATED, -window_bits, memory_level, strategy)
    return c.compress(data) + c.flush()


# Beside the full window: the smallest window (distances of 512 at most) and the smallest
# memory level (blocks of a few dozen symbols, so that codes change all the time).
SMALL = [(9, 9, "512-byte window"), (15, 1, "memory level 1"), (9, 1, "512-byte window, memory level 1")]
SMALL_SIZES = (258, WINDOW + 1, 3 * WINDOW + 77)


def main():
    rng = random.Random(1951)
    kinds = {"text": text_like, "random": random_bytes, "runs": runs, "far": far_repeats,
             "mixed": mixed}
    sizes = [0, 1, 258, WINDOW - 1, WINDOW, WINDOW + 1, 2 * WINDOW, 3 * WINDOW + 77, 200000]
    fixture = len(sys.argv) > 2 and sys.argv[2] == "--fixture"
    only = int(sys.argv[2]) if len(sys.argv) > 2 and not fixture else None
    strategies = {"default": zlib.Z_DEFAULT_STRATEGY, "fixed": zlib.Z_FIXED,
                  "huffman": zlib.Z_HUFFMAN_ONLY, "rle": zlib.Z_RLE, "filtered": zlib.Z_FILTERED}
    records = []
    for kind, make in kinds.items():
        for size in sizes:
            data = make(rng, size)
            if only is not None and size != only:
                continue
            for strategy, s in strategies.items():
                # Every level on the sizes around the window's end; the big ones at fewer.
                if size <= 2 * WINDOW:
                    levels = range(10) if strategy == "default" else (1, 6, 9)
                else:
                    levels = (0, 1, 6, 9) if strategy == "default" else (6,)
                for level in levels:
                    label = "%s size %d level %d %s" % (kind, size, level, strategy)
                    if fixture and label not in FIXTURE:
                        continue
                    records.append((label, data, deflate(data, level, s)))
                if fixture or strategy not in ("default", "fixed") or size not in SMALL_SIZES:
                    continue
                for level in (1, 9):
                    for window_bits, memory_level, what in SMALL:
                        label = "%s size %d level %d %s, %s" % (kind, size, level, strategy, what)
                        records.append((label, data, deflate(data, level, s, window_bits, memory_level)))
    with open(sys.argv[1], "wb") as f:
        for label, data, stream in records:
            name = label.encode("ascii")
            f.write(struct.pack("<H", len(name)) + name)
            if fixture:
                f.write(struct.pack("<III", len(data), zlib.crc32(data), 0))
            else:
                f.write(struct.pack("<I", len(data)) + data)
            f.write(struct.pack("<I", len(stream)) + stream)


if __name__ == "__main__":
    main()
