#!/usr/bin/env python3
"""The ZIP files found on this machine, each read by vespunar-cli and by Python's zipfile, and
every difference printed: `test` (exit status, one OK line per member), `extract` (the same
paths, the same bytes, and the modification times the archive records) and `list` (the member
count and each member's sizes, in order).

Run by hand, not in CI: what it reads depends on what is installed.

usage: real_archives_check.py CLI [--max-size BYTES] [--jobs N] [--keep] [--from-file LIST] [ARCHIVE...]
  Without ARCHIVEs, every file under / (one file system, not /proc, /sys, /tmp or /work) that
  starts with a local header signature and that zipfile opens.
Prints one line per archive that differs and a summary; exits 1 when any differs.
"""
import argparse
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from modern_archives import recorded_mtime_ns, tree, compare  # noqa: E402

MEMBER_LINE = re.compile(r"^ *(\d+)  (\S+?) *(\d+) +(-?\d+)%  \d\d-\d\d-\d\d  \d\d:\d\d  [0-9a-f]{8}   (.*)$")
TOTALS_LINE = re.compile(r"^ *(\d+) +(\d+) +(-?\d+)% +(\d+) *$")
SKIP_ROOTS = ("/proc", "/sys", "/tmp", "/work", "/dev", "/run")


def find_archives(max_size):
    found = []
    for dirpath, dirs, files in os.walk("/"):
        dirs[:] = [d for d in dirs if os.path.join(dirpath, d) not in SKIP_ROOTS]
        for f in files:
            p = os.path.join(dirpath, f)
            try:
                if os.path.islink(p) or not os.path.isfile(p) or os.path.getsize(p) > max_size:
                    continue
                with open(p, "rb") as h:
                    if h.read(4) == b"PK\x03\x04":
                        found.append(p)
            except OSError:
                pass
    return sorted(found)


def run(cmd):
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def reference_tree(archive, root):
    """extractall's tree, with each file given the time the archive records for it."""
    with zipfile.ZipFile(archive) as z:
        z.extractall(root)
        for info in z.infolist():
            if info.is_dir():
                continue
            parts = [p for p in info.filename.split("/") if p not in ("", ".", "..")]
            path = os.path.join(root, *parts)
            if os.path.isfile(path):
                t = recorded_mtime_ns(info)
                os.utime(path, ns=(t, t))
    return tree(root)


def check(cli, archive, keep):
    bad = []
    try:
        with zipfile.ZipFile(archive) as z:
            infos = z.infolist()
            for info in infos:
                if not info.is_dir():
                    z.read(info)  # a member zipfile cannot read itself is no reference
    except Exception as e:  # noqa: BLE001 - any refusal means the archive is out of scope
        return archive, None, ["zipfile cannot read it: %s" % e]

    r = run([cli, "test", archive])
    out = r.stdout.decode("utf-8", "replace")
    oks = sum(1 for line in out.splitlines() if line.startswith("  Testing: ") and line.rstrip().endswith(" OK"))
    if r.returncode != 0:
        bad.append("test: exit status %d" % r.returncode)
    if oks != len(infos):
        bad.append("test: %d OK lines for %d members" % (oks, len(infos)))

    r = run([cli, "list", archive])
    sizes = []
    totals = None
    separated = False
    for line in r.stdout.decode("utf-8", "replace").splitlines():
        m = MEMBER_LINE.match(line)
        if m and not separated:
            sizes.append((int(m.group(1)), int(m.group(3))))
        elif line.startswith(" ------"):
            separated = True
        elif separated and TOTALS_LINE.match(line):
            t = TOTALS_LINE.match(line)
            totals = (int(t.group(1)), int(t.group(2)), int(t.group(4)))
    want = [(i.file_size, i.compress_size) for i in infos]
    if r.returncode != 0:
        bad.append("list: exit status %d" % r.returncode)
    if sizes != want:
        first = next((n for n, (a, b) in enumerate(zip(sizes, want)) if a != b), min(len(sizes), len(want)))
        bad.append("list: %d member lines, want %d; first difference at %d" % (len(sizes), len(want), first))
    want_totals = (sum(s for s, _ in want), sum(c for _, c in want), len(infos))
    if totals != want_totals:
        bad.append("list: totals %s, want %s" % (totals, want_totals))

    work = tempfile.mkdtemp(prefix="real-archives-")
    try:
        ours, theirs = os.path.join(work, "ours"), os.path.join(work, "theirs")
        os.makedirs(ours)
        r = run([cli, "extract", "--to", ours, archive])
        if r.returncode != 0:
            bad.append("extract: exit status %d: %s" % (r.returncode, r.stderr.decode("utf-8", "replace").strip()[:200]))
        got = tree(ours)
        expected = reference_tree(archive, theirs)
        differences = compare(got, expected, "extract")
        bad += differences[:5] + (["extract: %d more" % (len(differences) - 5)] if len(differences) > 5 else [])
    finally:
        if keep and bad:
            print("kept", work, file=sys.stderr)
        else:
            shutil.rmtree(work, ignore_errors=True)
    return archive, len(infos), bad


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("cli")
    ap.add_argument("archives", nargs="*")
    ap.add_argument("--max-size", type=int, default=2 * 1024 * 1024)
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--keep", action="store_true")
    ap.add_argument("--from-file", help="the archives to read, one path a line")
    a = ap.parse_intermixed_args()
    cli = os.path.abspath(a.cli)
    archives = list(a.archives)
    if a.from_file:
        archives += [line.rstrip("\n") for line in open(a.from_file) if line.strip()]
    archives = archives or find_archives(a.max_size)
    agreed = differed = skipped = 0
    with concurrent.futures.ThreadPoolExecutor(a.jobs) as pool:
        for archive, count, bad in pool.map(lambda p: check(cli, p, a.keep), archives):
            if count is None:
                skipped += 1
                print("SKIP %s: %s" % (archive, bad[0]))
            elif bad:
                differed += 1
                print("DIFF %s (%d members): %s" % (archive, count, "; ".join(bad)))
            else:
                agreed += 1
    print("%d archives: %d agree, %d differ, %d not readable by zipfile" % (len(archives), agreed, differed, skipped))
    return 1 if differed else 0


if __name__ == "__main__":
    sys.exit(main())
