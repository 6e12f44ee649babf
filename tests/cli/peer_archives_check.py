#!/usr/bin/env python3
"""Archives written here by 7zz and bsdtar in each method and cipher they offer, extracted by
vespunar-cli and by `7zz x`, and every difference printed: paths, bytes and modification times.

Run by hand, not in CI (a Deflate64 or AES writer is not everywhere).

usage: peer_archives_check.py CLI WORKDIR
Exits 1 when anything differs, 77 when 7zz or bsdtar is missing.
"""
import os
import random
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from modern_archives import tree, compare  # noqa: E402

PASSWORD = "pass w0rd!"

# (label, writer command line after the archive name, password or None)
ARCHIVES = [
    ("7zz-deflate", ["7zz", "a", "-tzip", "-mm=Deflate", "-mx=9"], None),
    ("7zz-deflate-fast", ["7zz", "a", "-tzip", "-mm=Deflate", "-mx=1"], None),
    ("7zz-deflate64", ["7zz", "a", "-tzip", "-mm=Deflate64", "-mx=9"], None),
    ("7zz-stored", ["7zz", "a", "-tzip", "-mx=0"], None),
    ("7zz-aes128", ["7zz", "a", "-tzip", "-mem=AES128", "-p" + PASSWORD], PASSWORD),
    ("7zz-aes256", ["7zz", "a", "-tzip", "-mem=AES256", "-p" + PASSWORD], PASSWORD),
    ("7zz-aes256-deflate64", ["7zz", "a", "-tzip", "-mm=Deflate64", "-mem=AES256", "-p" + PASSWORD], PASSWORD),
    ("7zz-zipcrypto", ["7zz", "a", "-tzip", "-mem=ZipCrypto", "-p" + PASSWORD], PASSWORD),
    ("7zz-zipcrypto-stored", ["7zz", "a", "-tzip", "-mx=0", "-mem=ZipCrypto", "-p" + PASSWORD], PASSWORD),
    ("bsdtar-deflate", ["bsdtar", "--format", "zip", "-cf"], None),
    ("bsdtar-stored", ["bsdtar", "--format", "zip", "--options", "zip:compression=store", "-cf"], None),
    ("bsdtar-zip64", ["bsdtar", "--format", "zip", "--options", "zip:zip64", "-cf"], None),
    ("bsdtar-zipcrypto", ["bsdtar", "--format", "zip", "--options", "zip:encryption=zipcrypt", "--passphrase", PASSWORD, "-cf"], PASSWORD),
    ("bsdtar-aes256", ["bsdtar", "--format", "zip", "--options", "zip:encryption=aes256", "--passphrase", PASSWORD, "-cf"], PASSWORD),
]

NAMES = [
    "plain.txt",
    "empty",
    "Gr\u00fc\u00dfe/\u00dcn\u00efc\u00f8d\u00e9.txt",
    "\u65e5\u672c\u8a9e/\u30d5\u30a1\u30a4\u30eb.bin",
    "emoji \U0001F600.txt",
    "deep/a/b/c/several.dots.tar.gz",
    "big/text.log",
    "big/noise.bin",
]


def run(cmd, **kw):
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, **kw)


def make_tree(root):
    rnd = random.Random(7)
    for n, name in enumerate(NAMES):
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if name == "empty":
            data = b""
        elif name == "big/text.log":
            # repeats farther apart than 32 KiB: only Deflate64's window reaches them
            chunk = bytes(rnd.getrandbits(8) for _ in range(40000))
            data = b"".join(chunk + ("line %d\n" % i).encode() for i in range(60))
        elif name == "big/noise.bin":
            data = rnd.randbytes(300000)
        else:
            data = ("%s %d\n" % (name, n)).encode() * (n * 50 + 1)
        with open(path, "wb") as f:
            f.write(data)
        t = 1_600_000_001_000_000_000 + n * 3_000_000_000
        os.utime(path, ns=(t, t))


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 64
    cli, work = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    if not shutil.which("7zz") or not shutil.which("bsdtar"):
        return 77
    shutil.rmtree(work, ignore_errors=True)
    source = os.path.join(work, "source")
    os.makedirs(source)
    make_tree(source)
    bad = []
    for label, writer, password in ARCHIVES:
        archive = os.path.join(work, label + ".zip")
        r = run(writer + [archive] + sorted(os.listdir(source)), cwd=source)
        if r.returncode != 0:
            print("%s: the writer failed, not checked: %s" % (label, r.stdout.decode("utf-8", "replace").strip()[-200:]))
            continue
        theirs, ours = os.path.join(work, label + "-7zz"), os.path.join(work, label + "-ours")
        r = run(["7zz", "x", "-o" + theirs, "-p" + (password or "")] + [archive])
        if r.returncode != 0:
            bad.append("%s: 7zz x failed: %s" % (label, r.stdout.decode("utf-8", "replace")[-200:]))
            continue
        os.makedirs(ours)
        options = ["--password", password] if password else []
        r = run([cli, "extract", "--to", ours, *options, archive])
        if r.returncode != 0:
            bad.append("%s: exit status %d: %s" % (label, r.returncode, r.stdout.decode("utf-8", "replace")[-300:]))
        bad += compare(tree(ours), tree(theirs), label)
        r = run([cli, "test", *options, archive])
        if r.returncode != 0:
            bad.append("%s: test exit status %d" % (label, r.returncode))
    for line in bad:
        print(line)
    print("%d archives, %d differences" % (len(ARCHIVES), len(bad)))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
