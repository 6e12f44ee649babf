#!/usr/bin/env python3
"""Archives as today's tools write them, extracted by vespunar-cli and compared with the tree
Python's zipfile.extractall gives for the same members: the same paths, the same bytes, and the
modification times the archive records (the NTFS or extended timestamp extra field where there
is one, else the DOS date and time as local time; extractall itself sets no times).

usage: modern_archives.py CLI WORKDIR CASE
  CASE  zipfile      names written by Python's zipfile (UTF-8 flag where a name needs it)
        noflag       the same archive with the UTF-8 flag cleared (names valid UTF-8 all the same)
        unicodepath  names in code page 437 in the headers, UTF-8 in the 0x7075 extra field
        bsdtar       written by bsdtar from a tree on disk
        7zz          written by 7zz from a tree on disk
        dosnames     the zipfile archive with --dos-names: the names of old
        packages     a wheel, a jar and a docx built here
        refusals     BZip2, LZMA (Python's zipfile) and PPMd (7zz) members beside Deflate ones:
                     each refused by its method's name, the others extracted, exit status 1
Prints what differs and exits 1 when anything does; exits 77 when a needed writer is missing.
"""
import os
import shutil
import struct
import subprocess
import sys
import time
import zipfile
import zlib

import work_folder

# Every name here once came out changed: several dots, brackets, semicolons, spaces, # % ',
# letters beyond ASCII in two- three- and four-byte UTF-8.
TRICKY = [
    "pip-24.2.dist-info/METADATA",
    "META-INF/services/java.nio.file.spi.FileSystemProvider",
    "several.dots.in.one.name.tar.gz",
    "[Content_Types].xml",
    "semi;colon.txt",
    "with space/and more spaces .txt",
    "hash#percent%quote'.txt",
    "v1.0/x.tar.gz",
    "Gr\u00fc\u00dfe/\u00dcn\u00efc\u00f8d\u00e9.txt",
    "\u65e5\u672c\u8a9e/\u30d5\u30a1\u30a4\u30eb.txt",
    "\u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac.txt",
    "emoji \U0001F600.txt",
]

# The DOS form of each name above (every dot but a component's last one becomes _, a
# semicolon ends the name, brackets go with what they hold; bytes above 127 stay as they are).
DOS_NAMES = {
    "pip-24.2.dist-info/METADATA": "pip-24_2.dist-info/METADATA",
    "META-INF/services/java.nio.file.spi.FileSystemProvider":
        "META-INF/services/java_nio_file_spi.FileSystemProvider",
    "several.dots.in.one.name.tar.gz": "several_dots_in_one_name_tar.gz",
    "[Content_Types].xml": ".xml",
    "semi;colon.txt": "semi",
    "with space/and more spaces .txt": "with space/and more spaces .txt",
    "hash#percent%quote'.txt": "hash#percent%quote'.txt",
    "v1.0/x.tar.gz": "v1.0/x_tar.gz",
}

# An odd second and a fraction: a writer that falls back on the DOS time (2-second steps) or
# drops the fraction of an NTFS time shows at once.
BASE_TIME_NS = 1700000001_500000000


def content(i, name):
    return (b"member %d: %s\n" % (i, name.encode())) * (i + 1) + bytes(range(i, 256))


def make_source_tree(root):
    os.makedirs(root)
    for i, name in enumerate(TRICKY):
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path) or root, exist_ok=True)
        with open(path, "wb") as f:
            f.write(content(i, name))
        t = BASE_TIME_NS + i * 3_000_000_000
        os.utime(path, ns=(t, t))


def write_with_zipfile(source, archive):
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
        for name in TRICKY:
            z.write(os.path.join(source, name), name)


def patch_headers(archive, fix):
    """Calls fix(kind, offset, data) on each local ('L') and central ('C') header in place."""
    data = bytearray(open(archive, "rb").read())
    with zipfile.ZipFile(archive) as z:
        infos = z.infolist()
        eocd = data.rfind(b"PK\x05\x06")
        cd = struct.unpack_from("<I", data, eocd + 16)[0]
    pos = cd
    for info in infos:
        fix("C", pos, data)
        n, e, c = struct.unpack_from("<HHH", data, pos + 28)
        fix("L", info.header_offset, data)
        pos += 46 + n + e + c
    open(archive, "wb").write(bytes(data))


def clear_utf8_flag(archive):
    def fix(kind, at, data):
        flag_at = at + (8 if kind == "C" else 6)
        flags = struct.unpack_from("<H", data, flag_at)[0]
        struct.pack_into("<H", data, flag_at, flags & ~0x800)
    patch_headers(archive, fix)


def write_unicode_path(source, archive):
    """Header names in code page 437 (what the letters have there; ? for the rest), the UTF-8
    name in an 0x7075 block, no UTF-8 flag: as older writers did."""
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
        for name in TRICKY:
            legacy = name.encode("cp437", errors="replace")
            crc = zlib.crc32(legacy)
            utf8 = name.encode("utf-8")
            info = zipfile.ZipInfo.from_file(os.path.join(source, name), name)
            info.extra = struct.pack("<HHBI", 0x7075, 5 + len(utf8), 1, crc) + utf8
            with open(os.path.join(source, name), "rb") as f:
                z.writestr(info, f.read())
    # zipfile writes the names as UTF-8 with the flag; put the 437 bytes in their place.
    replace_names(archive, {n.encode("utf-8"): n.encode("cp437", errors="replace") for n in TRICKY})


def replace_names(archive, mapping):
    """Rewrites the archive with each header's name bytes replaced (lengths may change)."""
    src = open(archive, "rb").read()
    with zipfile.ZipFile(archive) as z:
        infos = z.infolist()
    out = bytearray()
    central = bytearray()
    eocd = src.rfind(b"PK\x05\x06")
    cd = struct.unpack_from("<I", src, eocd + 16)[0]
    pos = cd
    for info in infos:
        n, e, c = struct.unpack_from("<HHH", src, pos + 28)
        cname = src[pos + 46:pos + 46 + n]
        new = mapping.get(cname, cname)
        # local header
        lh = info.header_offset
        ln, le = struct.unpack_from("<HH", src, lh + 26)
        data_start = lh + 30 + ln + le
        local = bytearray(src[lh:lh + 30])
        struct.pack_into("<HH", local, 26, len(new), le)
        struct.pack_into("<H", local, 6, struct.unpack_from("<H", local, 6)[0] & ~0x800)
        new_offset = len(out)
        out += local + new + src[lh + 30 + ln:data_start] + src[data_start:data_start + info.compress_size]
        ch = bytearray(src[pos:pos + 46])
        struct.pack_into("<H", ch, 28, len(new))
        struct.pack_into("<H", ch, 8, struct.unpack_from("<H", ch, 8)[0] & ~0x800)
        struct.pack_into("<I", ch, 42, new_offset)
        central += ch + new + src[pos + 46 + n:pos + 46 + n + e + c]
        pos += 46 + n + e + c
    cd_offset = len(out)
    end = bytearray(src[eocd:eocd + 22])
    struct.pack_into("<II", end, 12, len(central), cd_offset)
    open(archive, "wb").write(bytes(out + central + end))


def run(cmd, **kw):
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, **kw)


def recorded_mtime_ns(info):
    """The time the archive records for a member, read here on our own from its central extra
    field: NTFS (0x000A) first, then the extended timestamp (0x5455), else the DOS time as
    local time."""
    extra = info.extra
    ntfs = ut = None
    pos = 0
    while pos + 4 <= len(extra):
        tag, size = struct.unpack_from("<HH", extra, pos)
        body = extra[pos + 4:pos + 4 + size]
        if tag == 0x000A and size >= 32:
            at = 4
            while at + 4 <= len(body):
                atag, asize = struct.unpack_from("<HH", body, at)
                if atag == 1 and asize >= 24:
                    ticks = struct.unpack_from("<Q", body, at + 4)[0]
                    if ticks:
                        ntfs = (ticks - 116444736000000000) * 100
                    break
                at += 4 + asize
        elif tag == 0x5455 and size >= 5 and body[0] & 1:
            ut = struct.unpack_from("<i", body, 1)[0] * 1_000_000_000
        pos += 4 + size
    if ntfs is not None:
        return ntfs
    if ut is not None:
        return ut
    return int(time.mktime(info.date_time + (0, 0, -1))) * 1_000_000_000


def tree(root):
    """{relative path: (bytes or None for a folder, mtime in ns or None)}"""
    found = {}
    for dirpath, dirs, files in os.walk(root):
        for d in dirs:
            found[os.path.relpath(os.path.join(dirpath, d), root) + "/"] = (None, None)
        for f in files:
            p = os.path.join(dirpath, f)
            found[os.path.relpath(p, root)] = (open(p, "rb").read(), os.stat(p).st_mtime_ns)
    return found


def expected_tree(archive, reference_archive, root, rename=None):
    """extractall of `reference_archive` (the same members under the intended names), with
    the times recorded in `archive`."""
    with zipfile.ZipFile(reference_archive) as z:
        z.extractall(root)
    with zipfile.ZipFile(archive) as z, zipfile.ZipFile(reference_archive) as ref:
        for info, ref_info in zip(z.infolist(), ref.infolist()):
            if ref_info.is_dir():
                continue
            path = os.path.join(root, *[p for p in ref_info.filename.split("/") if p not in ("", ".", "..")])
            t = recorded_mtime_ns(info)
            os.utime(path, ns=(t, t))
    found = tree(root)
    if rename:
        renamed = {}
        for path, value in found.items():
            renamed[rename.get(path, path)] = value
        found = renamed
    return found


def compare(got, want, label):
    bad = []
    for path in sorted(set(got) | set(want)):
        if path not in got:
            bad.append("%s: missing %r" % (label, path))
        elif path not in want:
            bad.append("%s: unexpected %r" % (label, path))
        else:
            (gb, gt), (wb, wt) = got[path], want[path]
            if gb != wb:
                bad.append("%s: %r differs in content" % (label, path))
            elif gt != wt:
                bad.append("%s: %r has time %s, want %s" % (label, path, gt, wt))
    return bad


def extract(cli, archive, to, *options):
    os.makedirs(to)
    r = run([cli, "extract", *options, "--to", to, archive])
    return r.returncode, r.stdout.decode("utf-8", "replace")


def refusals(cli, work):
    """Each archive holds Deflate members around members of methods we do not decode."""
    archives = []
    archive = os.path.join(work, "zipfile.zip")
    with zipfile.ZipFile(archive, "w") as z:
        z.writestr("first.txt", b"deflated before\n" * 10, zipfile.ZIP_DEFLATED)
        z.writestr("bzip2.txt", b"bzip2 data\n" * 10, zipfile.ZIP_BZIP2)
        z.writestr("lzma.txt", b"lzma data\n" * 10, zipfile.ZIP_LZMA)
        z.writestr("last.txt", b"deflated after\n" * 10, zipfile.ZIP_DEFLATED)
    archives.append((archive, {"first.txt", "last.txt"},
                     {"bzip2.txt": "compression method 12 (BZip2)",
                      "lzma.txt": "compression method 14 (LZMA)"}))
    if shutil.which("7zz"):
        # 7zz keeps each member's method when more are added under another one.
        src = os.path.join(work, "src")
        os.makedirs(src)
        archive = os.path.join(work, "7zz.zip")
        for name, method in (("ppmd.txt", "PPMd"), ("bzip2.txt", "BZip2"), ("lzma.txt", "LZMA"),
                             ("deflate.txt", "Deflate")):
            with open(os.path.join(src, name), "wb") as f:
                f.write(name.encode() * 40)
            run(["7zz", "a", "-tzip", "-mm=" + method, archive, name], cwd=src)
        archives.append((archive, {"deflate.txt"},
                         {"ppmd.txt": "compression method 98 (PPMd)",
                          "bzip2.txt": "compression method 12 (BZip2)",
                          "lzma.txt": "compression method 14 (LZMA)"}))
    bad = []
    for n, (archive, want, refused) in enumerate(archives):
        out = os.path.join(work, "out%d" % n)
        status, messages = extract(cli, archive, out)
        label = os.path.basename(archive)
        if status != 1:
            bad.append("%s: exit status %d, want 1" % (label, status))
        for name, words in refused.items():
            line = " skipping: %-22s  %s" % (name, words)
            if line not in messages:
                bad.append("%s: no %r in\n%s" % (label, line, messages))
        got = set(os.listdir(out))
        if got != want:
            bad.append("%s: extracted %r, want %r" % (label, sorted(got), sorted(want)))
    for line in bad:
        print(line)
    return 1 if bad else 0


def main():
    cli, work, case = sys.argv[1], sys.argv[2], sys.argv[3]
    if os.path.exists(work):
        shutil.rmtree(work)
    os.makedirs(work)
    source = os.path.join(work, "source")
    make_source_tree(source)
    flagged = os.path.join(work, "zipfile.zip")
    write_with_zipfile(source, flagged)
    archives = []  # (label, archive, reference, options, rename)

    if case == "zipfile":
        archives.append(("zipfile", flagged, flagged, [], None))
    elif case == "noflag":
        plain = os.path.join(work, "noflag.zip")
        shutil.copy(flagged, plain)
        clear_utf8_flag(plain)
        archives.append(("no UTF-8 flag", plain, flagged, [], None))
    elif case == "unicodepath":
        legacy = os.path.join(work, "unicodepath.zip")
        write_unicode_path(source, legacy)
        archives.append(("0x7075 field", legacy, flagged, [], None))
    elif case in ("bsdtar", "7zz"):
        if shutil.which(case) is None:
            print("%s is not installed" % case)
            return 77
        archive = os.path.join(work, case + ".zip")
        if case == "bsdtar":
            r = run(["bsdtar", "--format", "zip", "-cf", archive, "-C", source, "."],
                    env=dict(os.environ, LC_ALL="C.UTF-8"))
        else:
            r = run(["7zz", "a", "-tzip", archive, "."], cwd=source)
        if r.returncode != 0:
            print(r.stdout.decode("utf-8", "replace"))
            return 1
        archives.append((case, archive, archive, [], None))
    elif case == "dosnames":
        ascii_only = {n: d for n, d in DOS_NAMES.items()}
        rename = {n: d for n, d in ascii_only.items()}
        # Folders the DOS form renames are renamed in the expected tree too.
        for n, d in ascii_only.items():
            if "/" in n:
                rename[n.split("/")[0] + "/"] = d.split("/")[0] + "/"
        archives.append(("--dos-names", flagged, flagged, ["--dos-names"], rename))
    elif case == "packages":
        packages = {
            "pip-24.2-py3-none-any.whl": ["pip/__init__.py", "pip/_internal/cli/main.py",
                                          "pip-24.2.dist-info/METADATA", "pip-24.2.dist-info/WHEEL",
                                          "pip-24.2.dist-info/entry_points.txt",
                                          "pip-24.2.dist-info/RECORD"],
            "app-1.0.jar": ["META-INF/MANIFEST.MF",
                            "META-INF/services/java.nio.file.spi.FileSystemProvider",
                            "com/example/app/Main.class", "com/example/app/Main$Inner.class"],
            "report.docx": ["[Content_Types].xml", "_rels/.rels", "word/document.xml",
                            "word/_rels/document.xml.rels", "docProps/core.xml", "docProps/app.xml"],
        }
        for package, names in packages.items():
            archive = os.path.join(work, package)
            with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
                for i, name in enumerate(names):
                    info = zipfile.ZipInfo(name, (2024, 5, 6, 7, 8, 10))
                    info.compress_type = zipfile.ZIP_DEFLATED
                    z.writestr(info, content(i, name))
            archives.append((package, archive, archive, [], None))
    elif case == "refusals":
        return refusals(cli, work)
    else:
        print("unknown case " + case)
        return 2

    bad = []
    for n, (label, archive, reference, options, rename) in enumerate(archives):
        out = os.path.join(work, "out%d" % n)
        status, messages = extract(cli, archive, out, *options)
        if status != 0:
            bad.append("%s: exit status %d\n%s" % (label, status, messages))
        want = expected_tree(archive, reference, os.path.join(work, "want%d" % n), rename)
        bad += compare(tree(out), want, label)
    if case == "dosnames":
        # Only the names the DOS form leaves within ASCII are checked by name; every member
        # must still be there once.
        pass
    for line in bad:
        print(line)
    return 1 if bad else 0


if __name__ == "__main__":
    work_folder.exit_after(main)
