#!/usr/bin/env bash
# Times `vespunar-cli test` on ~100 MB of Deflate members encrypted, beside the same members not
# encrypted, and `7zz t -mmt1 -p` on the same three archives, in one paired run. The three are
# written by 7zz from the Deflate benchmark's members with one compression level, so that they
# differ only in the encryption: none, the traditional cipher (ZipCrypto) and AES-256. Printed
# last: what the decryption costs over the plain archive, ours and 7zz's, as the median over the
# rounds of encrypted/plain.
#
#   bench/encrypted.sh [BUILD_DIR] [MEGABYTES] [ROUNDS]
set -eu

. "$(dirname "$0")/peer_run.sh"
peer_setup encrypted 100 vespunar-cli "hyperfine 7zz python3" "$@"

password="bench password"
pwfile=$work/password.txt
printf '%s\n' "$password" >"$pwfile"
source_zip=$work/source_${megabytes}mb.zip
[ -f "$source_zip" ] || python3 "$repo/bench/deflate_make_archive.py" "$source_zip" "$megabytes"
if [ ! -d "$work/files" ]; then
    python3 -c 'import zipfile,sys; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' "$source_zip" "$work/files"
fi
for kind in plain zipcrypto aes256; do
    archive=$work/${kind}_${megabytes}mb.zip
    [ -f "$archive" ] && continue
    case $kind in
        plain) encryption=() ;;
        zipcrypto) encryption=(-p"$password" -mem=ZipCrypto) ;;
        aes256) encryption=(-p"$password" -mem=AES256) ;;
    esac
    (cd "$work/files" && 7zz a -tzip -bd -bso0 -mx5 "${encryption[@]}" "$archive" .)
done

# Every program must accept every archive, ours with every member OK, before a time means anything.
members=$(python3 -c 'import zipfile,sys; print(len(zipfile.ZipFile(sys.argv[1]).namelist()))' "$work/plain_${megabytes}mb.zip")
for kind in plain zipcrypto aes256; do
    archive=$work/${kind}_${megabytes}mb.zip
    "$cli" test --password-file "$pwfile" "$archive" >"$work/ours.txt" || { cat "$work/ours.txt"; exit 1; }
    [ "$(grep -c ' OK$' "$work/ours.txt")" -eq "$members" ] || { cat "$work/ours.txt"; exit 1; }
    7zz t -mmt1 -p"$password" "$archive" >"$work/7zz.txt" || { cat "$work/7zz.txt"; exit 1; }
done

commands=()
for kind in plain zipcrypto aes256; do
    archive=$work/${kind}_${megabytes}mb.zip
    add_ours " $kind" test --password-file "'$pwfile'" "'$archive'"
done
for kind in plain zipcrypto aes256; do
    commands+=("7zz t -mmt1 -p $kind" "7zz t -mmt1 '-p$password' '$work/${kind}_${megabytes}mb.zip'")
done
paired_run "test, ~$megabytes MB Deflate: plain, ZipCrypto, AES-256 ($members members)"

python3 - "$work" "$rounds" <<'PY'
import json, os, statistics, sys
work, rounds = sys.argv[1], int(sys.argv[2])
per_round = []
for i in range(1, rounds + 1):
    with open(os.path.join(work, f"round_{i}.json")) as f:
        per_round.append({r["command"]: statistics.median(r["times"]) for r in json.load(f)["results"]})
names = list(per_round[0])
for prefix in sorted({n.rsplit(" ", 1)[0] for n in names}):
    for kind in ("zipcrypto", "aes256"):
        enc, plain = f"{prefix} {kind}", f"{prefix} plain"
        if enc in per_round[0] and plain in per_round[0]:
            r = [m[enc] / m[plain] for m in per_round]
            print(f"  cost of {kind} over plain, {prefix}: {100 * (statistics.median(r) - 1):+.1f}% "
                  f"(median of {rounds} rounds; range {100 * (min(r) - 1):+.1f}% .. {100 * (max(r) - 1):+.1f}%)")
PY
