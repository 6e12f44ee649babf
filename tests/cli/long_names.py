#!/usr/bin/env python3
"""Member names far longer than 259 bytes, written by Python's zipfile and run through
vespunar-cli: listed and tested under their whole names, and extracted to the tree
zipfile.extractall gives for the same archive.

usage: long_names.py CLI WORKDIR CASE
  CASE  whole     ASCII and Japanese names of 258, 259, 260, 300 and 1,000 bytes in folders
        beyond    a name of 5,000 bytes: cut to 4,095 with the warning, the next member whole
        refused   a component of 300 bytes, which the file system does not take: that member
                  is reported as not created, the others are extracted
Prints what differs and exits 1 when anything does.
"""
import os
import subprocess
import sys
import zipfile

import work_folder

KEPT = 4095  # the longest name the engine keeps whole


def long_name(size, japanese):
    """A path of exactly `size` bytes in UTF-8 ending in .txt, in folders of about 100 bytes."""
    body = size - 4
    out = b""
    in_component = 0
    i = 0
    while len(out) < body:
        if in_component >= 100 and len(out) + 1 < body:
            out += b"/"
            in_component = 0
            continue
        unit = chr(0x3042 + i % 80).encode() if japanese else bytes([ord("a") + i % 26])
        if len(out) + len(unit) > body:
            unit = b"_"
        out += unit
        in_component += len(unit)
        i += 1
    return (out + b".txt").decode()


def run(cmd):
    r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    return r.returncode, r.stdout.decode("utf-8", "replace")


def tree(root):
    found = {}
    for dirpath, dirs, files in os.walk(root):
        for d in dirs:
            found[os.path.relpath(os.path.join(dirpath, d), root) + "/"] = None
        for f in files:
            p = os.path.join(dirpath, f)
            found[os.path.relpath(p, root)] = open(p, "rb").read()
    return found


def write(archive, members):
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in members:
            z.writestr(name, data)


def listed_names(listing):
    """The names of a long listing's member lines (after the heading, before the separator)."""
    lines = listing.split("\n")
    names = []
    heading = next(i for i, line in enumerate(lines) if line.startswith(" Length  Method"))
    for line in lines[heading + 1:]:
        if line.startswith(" ------"):
            break
        names.append(line[58:])
    return names


def whole(cli, work):
    bad = []
    members = []
    for japanese in (False, True):
        for size in (258, 259, 260, 300, 1000):
            name = long_name(size, japanese)
            assert len(name.encode()) == size
            members.append((name, ("%d bytes\n" % size).encode() * (size // 10)))
    members.append(("next.txt", b"after them\n"))
    archive = os.path.join(work, "long.zip")
    write(archive, members)

    status, listing = run([cli, "list", archive])
    if status != 0:
        bad.append("list: exit status %d\n%s" % (status, listing))
    if listed_names(listing) != [name for name, _ in members]:
        bad.append("list: names differ:\n%s" % listing)
    status, messages = run([cli, "test", archive])
    if status != 0:
        bad.append("test: exit status %d\n%s" % (status, messages))
    for name, _ in members:
        if "  Testing: %-22s  OK\n" % name not in messages:
            bad.append("test: no OK line for the %d-byte name" % len(name.encode()))

    out = os.path.join(work, "out")
    want = os.path.join(work, "want")
    os.makedirs(out)
    status, messages = run([cli, "extract", "--to", out, archive])
    if status != 0:
        bad.append("extract: exit status %d\n%s" % (status, messages))
    with zipfile.ZipFile(archive) as z:
        z.extractall(want)
    got, wanted = tree(out), tree(want)
    for path in sorted(set(got) | set(wanted)):
        if path not in got:
            bad.append("extract: missing the %d-byte path" % len(path.encode()))
        elif path not in wanted:
            bad.append("extract: unexpected %r" % path)
        elif got[path] != wanted[path]:
            bad.append("extract: the %d-byte path differs in content" % len(path.encode()))
    return bad


def beyond(cli, work):
    bad = []
    name = "/".join(["f" * 99] * 50)  # 4,999 bytes
    kept = name[:KEPT]
    archive = os.path.join(work, "beyond.zip")
    write(archive, [(name, b"far too long\n"), ("next.txt", b"after it\n")])
    status, listing = run([cli, "list", archive])
    if status != 1:
        bad.append("list: exit status %d, want 1" % status)
    if "warning:  filename too long--truncating.\n[ %s ]\n" % kept not in listing:
        bad.append("list: no warning with the name cut to %d bytes:\n%s" % (KEPT, listing))
    if listed_names(listing) != [kept, "next.txt"]:
        bad.append("list: names differ:\n%s" % listing)
    return bad


def refused(cli, work):
    bad = []
    file_name = "d/" + "f" * 296 + ".txt"
    folder_name = "g" * 300 + "/in.txt"
    archive = os.path.join(work, "refused.zip")
    write(archive, [(file_name, b"1"), (folder_name, b"2"), ("ok.txt", b"3")])
    out = os.path.join(work, "out")
    os.makedirs(out)
    status, messages = run([cli, "extract", "--to", out, archive])
    if status == 0:
        bad.append("extract: exit status 0 though two members were not written")
    if "\n%s:  cannot create\n" % file_name not in messages:
        bad.append("extract: no cannot-create message for the file:\n%s" % messages)
    if "mapame:  unable to process [%s]\n" % folder_name not in messages:
        bad.append("extract: no unable-to-process message for the folder:\n%s" % messages)
    if tree(out) != {"d/": None, "ok.txt": b"3"}:
        bad.append("extract: left %r" % sorted(tree(out)))
    return bad


def main():
    cli, work, case = sys.argv[1], sys.argv[2], sys.argv[3]
    os.makedirs(work, exist_ok=True)
    cases = {"whole": whole, "beyond": beyond, "refused": refused}
    if case not in cases:
        print("unknown case " + case)
        return 2
    bad = cases[case](cli, work)
    for line in bad:
        print(line)
    return 1 if bad else 0


if __name__ == "__main__":
    work_folder.exit_after(main)
