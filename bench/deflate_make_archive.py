#!/usr/bin/env python3
"""Builds the Deflate benchmark archive with Python's zipfile (method 8, level 6).

Usage: deflate_make_archive.py ARCHIVE [MEGABYTES] [stored]

A mix of text-like members (log lines, program-like text, prose) and binary-like ones (tables of
packed numbers, sparse records, incompressible bytes), about MEGABYTES (default 100) in all.
The data come from a fixed seed, so every run builds the same archive. With "stored" the same
members are stored (method 0) instead, for timing the archive reading and the CRC alone.
"""
import random
import struct
import sys
import zipfile

MB = 1 << 20


def log_lines(rng, n):
    levels = ["INFO", "WARN", "DEBUG", "ERROR"]
    modules = ["archive", "window", "listing", "status", "inflate", "settings", "dialog"]
    words = ("member opened closed read written bytes block table code length distance "
             "window buffer flushed entry found missing retry done start stop user file").split()
    out, size, t = [], 0, 0
    while size < n:
        t += rng.randint(1, 3000)
        line = "2026-12-%02d %02d:%02d:%02d.%03d %-5s %-8s %s id=%d\n" % (
            1 + t // 86400000 % 28, t // 3600000 % 24, t // 60000 % 60, t // 1000 % 60, t % 1000,
            rng.choice(levels), rng.choice(modules),
            " ".join(rng.choice(words) for _ in range(rng.randint(3, 12))), rng.randint(0, 99999))
        out.append(line)
        size += len(line)
    return "".join(out).encode()[:n]


def program_text(rng, n):
    names = ["count", "index", "buffer", "length", "window", "table", "entry", "result", "value"]
    out, size = [], 0
    while size < n:
        a, b, c = rng.choice(names), rng.choice(names), rng.choice(names)
        block = ("static int %s_%d(const char* %s, int %s) {\n"
                 "    int %s = 0;\n"
                 "    for (int i = 0; i < %s; ++i) %s += %s[i] * %d;\n"
                 "    return %s;\n}\n\n") % (a, rng.randint(0, 999), b, c, a, c, a, b,
                                             rng.randint(1, 99), a)
        out.append(block)
        size += len(block)
    return "".join(out).encode()[:n]


def prose(rng, n):
    words = ("the of and a to in is was that for it with as his on be at by had this not but "
             "from or have an they which one you were her all she there would their we him been "
             "has when who will more no if out so said what up its about into than them can "
             "only other new some could time these two may then do first any my now such like").split()
    out, size, col = [], 0, 0
    while size < n:
        w = rng.choice(words)
        if rng.random() < 0.06:
            w = w.capitalize() + "."
        sep = "\n" if col + len(w) > 72 else " "
        col = 0 if sep == "\n" else col + len(w) + 1
        out.append(w + sep)
        size += len(w) + 1
    return "".join(out).encode()[:n]


def number_table(rng, n):
    # Records of slowly changing integers and floats, as a program's data files hold.
    out, x, y = bytearray(), 1000, 0.5
    while len(out) < n:
        x += rng.randint(-3, 5)
        y += rng.uniform(-0.01, 0.01)
        out += struct.pack("<IIhhf", len(out) // 16, x, rng.randint(-50, 50), 7, y)
    return bytes(out[:n])


def sparse_records(rng, n):
    out = bytearray(n)
    for _ in range(n // 64):
        at = rng.randrange(n - 16)
        out[at:at + 8] = rng.randbytes(8)
    return bytes(out)


def random_bytes(rng, n):
    return rng.randbytes(n)


def main():
    archive = sys.argv[1]
    megabytes = int(sys.argv[2]) if len(sys.argv) > 2 else 100
    method = zipfile.ZIP_STORED if sys.argv[3:4] == ["stored"] else zipfile.ZIP_DEFLATED
    rng = random.Random(1951)
    # Shares of the total: two thirds text-like, one third binary-like.
    kinds = [("log", log_lines, 20), ("src", program_text, 14), ("prose", prose, 16),
             ("readme", prose, 2), ("table", number_table, 20), ("sparse", sparse_records, 8),
             ("random", random_bytes, 8), ("notes", log_lines, 12)]
    total_share = sum(k[2] for k in kinds)
    with zipfile.ZipFile(archive, "w", method) as z:
        for name, make, share in kinds:
            size = megabytes * MB * share // total_share
            # Members of at most 4 MB, so that there are many members, as in real archives.
            part = 0
            while size > 0:
                n = min(size, 4 * MB)
                z.writestr("%s_%02d.%s" % (name, part, "bin" if make in (number_table, sparse_records, random_bytes) else "txt"),
                           make(rng, n))
                size -= n
                part += 1


if __name__ == "__main__":
    main()
