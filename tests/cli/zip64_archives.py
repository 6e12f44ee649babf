#!/usr/bin/env python3
"""Zip64 archives written by Python's zipfile, listed, tested and extracted by vespunar-cli.

usage: zip64_archives.py CLI WORKDIR CASE
  CASE  many      70,000 members (more than the end record's 16-bit count holds)
        small     small members written with Zip64 records throughout
        streamed  members streamed to a pipe: data descriptors with 64-bit sizes
        prefix    a Zip64 archive with 5,000 bytes in front, as a self-extractor has
        huge      a member of more than 4 GiB (a sparse file) and one after it, at an offset
                  beyond 4 GiB
The listing's sizes and totals are checked against `7zz l -slt` where 7zz is installed.
Prints what differs and exits 1 when anything does; 77 when the case cannot run here.
"""
import os
import re
import shutil
import subprocess
import sys
import zipfile
import zlib

import work_folder

HUGE_SIZE = (4 << 30) + (3 << 20) + 12345  # past 4 GiB, not a round number


def run(cmd, **kw):
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kw)


def content(i):
    return b"member %d\n" % i * (i % 7 + 1)


class Unseekable:
    """A write-only stream without tell or seek: zipfile then streams, with data descriptors."""
    def __init__(self, f):
        self.f = f

    def write(self, b):
        return self.f.write(b)

    def flush(self):
        self.f.flush()


# A 7-letter method name and a size of 7 digits meet without a blank ("Deflate1500000").
MEMBER_LINE = re.compile(r"^ *(\d+)  (Stored|Shrunk|Reduce[1-4]|Implode|Token|Deflate|Defl64|Unk:\d+) *(\d+) +(-?\d+)%  \d\d-\d\d-\d\d  \d\d:\d\d  [0-9a-f]{8}   (.*)$")
TOTALS_LINE = re.compile(r"^ *(\d+) +(\d+) +(-?\d+)% +(\d+) *$")


def listing(cli, archive):
    """(members {name: (size, packed)}, totals (size, packed, count), status, text) of `list`."""
    r = run([cli, "list", archive])
    text = r.stdout.decode("utf-8", "replace")
    members = {}
    totals = None
    after_separator = False
    for line in text.splitlines():
        m = MEMBER_LINE.match(line)
        if m and not after_separator:
            members[m.group(5)] = (int(m.group(1)), int(m.group(3)))
        elif line.startswith(" ------"):
            after_separator = True
        elif after_separator and TOTALS_LINE.match(line):
            t = TOTALS_LINE.match(line)
            totals = (int(t.group(1)), int(t.group(2)), int(t.group(4)))
    return members, totals, r.returncode, text + r.stderr.decode("utf-8", "replace")


def seven_zip_listing(archive):
    r = run(["7zz", "l", "-slt", archive])
    members = {}
    cur = {}
    for line in r.stdout.decode("utf-8", "replace").splitlines() + [""]:
        if " = " in line:
            k, v = line.split(" = ", 1)
            cur[k] = v
        elif not line.strip() and "Path" in cur and "Size" in cur:
            if cur.get("Folder") != "+":
                members[cur["Path"]] = (int(cur["Size"]), int(cur.get("Packed Size") or 0))
            cur = {}
        elif not line.strip():
            cur = {}
    return members


def check_listing(cli, archive, expected_count, bad, reference=None):
    """`reference`: the archive 7zz lists instead (7zz opens no Zip64 archive with bytes in
    front)."""
    members, totals, status, text = listing(cli, archive)
    if totals is None:
        bad.append("no totals line in the listing:\n" + text[-2000:])
        return
    if totals[2] != expected_count or len(members) != expected_count:
        bad.append("listed %d members (totals say %d), want %d" % (len(members), totals[2],
                                                                    expected_count))
    if totals[0] != sum(s for s, _ in members.values()) or totals[1] != sum(
            p for _, p in members.values()):
        bad.append("totals %r are not the sums of the lines" % (totals,))
    if shutil.which("7zz"):
        theirs = seven_zip_listing(reference or archive)
        if theirs != {k: v for k, v in members.items() if not k.endswith("/")}:
            diff = [k for k in set(theirs) | set(members) if theirs.get(k) != members.get(k)][:5]
            bad.append("sizes differ from 7zz l -slt, e.g. %r" % [(k, members.get(k), theirs.get(k))
                                                               for k in diff])


def check_tree(out, expected, bad):
    found = 0
    for dirpath, _, files in os.walk(out):
        found += len(files)
    if found != len(expected):
        bad.append("extracted %d files, want %d" % (found, len(expected)))
    for name, data in expected.items():
        p = os.path.join(out, name)
        if not os.path.isfile(p) or open(p, "rb").read() != data:
            bad.append("%r missing or different" % name)
            if len(bad) > 10:
                return


def main():
    cli, work, case = sys.argv[1], sys.argv[2], sys.argv[3]
    if os.path.exists(work):
        shutil.rmtree(work)
    os.makedirs(work)
    archive = os.path.join(work, case + ".zip")
    bad = []
    expect_status = 0
    reference = None

    if case == "huge":
        return huge(cli, work, archive)

    count = {"many": 70000, "small": 20, "streamed": 20, "prefix": 20}[case]
    expected = {"d%02d/m%05d.txt" % (i % 50, i): content(i) for i in range(count)}
    if case == "many":
        with zipfile.ZipFile(archive, "w", zipfile.ZIP_STORED) as z:
            for name, data in expected.items():
                z.writestr(zipfile.ZipInfo(name, (2024, 1, 2, 3, 4, 6)), data)
    elif case in ("small", "prefix"):
        with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
            for name, data in expected.items():
                info = zipfile.ZipInfo(name, (2024, 1, 2, 3, 4, 6))
                info.compress_type = zipfile.ZIP_DEFLATED
                with z.open(info, "w", force_zip64=True) as m:
                    m.write(data)
        if case == "prefix":
            reference = os.path.join(work, "unprefixed.zip")
            shutil.copy(archive, reference)
            body = open(archive, "rb").read()
            open(archive, "wb").write(b"\x7fELF stub " * 500 + body)
            expect_status = 1  # the warning about bytes in front
    elif case == "streamed":
        with open(archive, "wb") as f, zipfile.ZipFile(Unseekable(f), "w", zipfile.ZIP_DEFLATED) as z:
            for name, data in expected.items():
                info = zipfile.ZipInfo(name, (2024, 1, 2, 3, 4, 6))
                info.compress_type = zipfile.ZIP_DEFLATED
                with z.open(info, "w", force_zip64=True) as m:
                    m.write(data)
    else:
        print("unknown case " + case)
        return 2

    check_listing(cli, archive, count, bad, reference)
    r = run([cli, "test", archive])
    if r.returncode != expect_status:
        bad.append("test: exit status %d, want %d\n%s" % (r.returncode, expect_status,
                                                          r.stdout.decode()[-1500:]))
    # The Zip64 records are the archive's own: only the bytes really in front are extra.
    extra = b"extra 5000 bytes" in r.stdout
    if extra != (case == "prefix") or b"too\n        long" in r.stdout:
        bad.append("test: wrong account of extra bytes\n%s" % r.stdout.decode()[:800])
    out = os.path.join(work, "out")
    os.makedirs(out)
    r = run([cli, "extract", "--to", out, archive])
    if r.returncode != expect_status:
        bad.append("extract: exit status %d, want %d\n%s" % (r.returncode, expect_status,
                                                             r.stdout.decode()[-1500:]))
    check_tree(out, expected, bad)
    for line in bad:
        print(line)
    return 1 if bad else 0


def huge(cli, work, archive):
    need = HUGE_SIZE + (1 << 30)
    free = shutil.disk_usage(work).free
    if free < need:
        print("skipped: %d bytes free in %s, %d needed to extract a member over 4 GiB" % (
            free, work, need))
        return 77
    source = os.path.join(work, "sparse.bin")
    with open(source, "wb") as f:
        f.truncate(HUGE_SIZE)
        for at in (0, 1 << 32, HUGE_SIZE - 100):  # a few marks, one right at the 4 GiB line
            f.seek(at)
            f.write(b"mark at %d" % at)
    crc = 0
    with open(source, "rb") as f:
        while True:
            block = f.read(1 << 24)
            if not block:
                break
            crc = zlib.crc32(block, crc)
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED, compresslevel=1) as z:
        z.write(source, "big/sparse.bin")
        z.writestr("after.txt", b"beyond the 4 GiB offset\n")
    os.remove(source)
    bad = []
    check_listing(cli, archive, 2, bad)
    r = run([cli, "test", archive])
    if r.returncode != 0:
        bad.append("test: exit status %d\n%s" % (r.returncode, r.stdout.decode()[-1500:]))
    out = os.path.join(work, "out")
    os.makedirs(out)
    r = run([cli, "extract", "--to", out, archive])
    if r.returncode != 0:
        bad.append("extract: exit status %d\n%s" % (r.returncode, r.stdout.decode()[-1500:]))
    big = os.path.join(out, "big", "sparse.bin")
    if not os.path.isfile(big) or os.path.getsize(big) != HUGE_SIZE:
        bad.append("big/sparse.bin missing or of the wrong size")
    else:
        got = 0
        with open(big, "rb") as f:
            while True:
                block = f.read(1 << 24)
                if not block:
                    break
                got = zlib.crc32(block, got)
        if got != crc:
            bad.append("big/sparse.bin: CRC %08x, want %08x" % (got, crc))
    after = os.path.join(out, "after.txt")
    if not os.path.isfile(after) or open(after, "rb").read() != b"beyond the 4 GiB offset\n":
        bad.append("after.txt missing or different")
    for line in bad:
        print(line)
    return 1 if bad else 0


if __name__ == "__main__":
    work_folder.exit_after(main)
