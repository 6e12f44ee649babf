#!/usr/bin/env python3
"""Summarises a paired run of bench/peer_run.sh: WORK/round_1.json .. round_ROUNDS.json, one
hyperfine export per round, every command in every round.

Usage: paired_summary.py WORK ROUNDS [LABEL]

Prints the median time of each command over all its runs, then, for each of our commands (those
whose name starts with "ours") against each peer, the ratio ours/peer taken round by round (the
two medians of one round saw the same machine load) and its median over the rounds. The last
lines are tab-separated rows for a README table.
"""
import json
import os
import statistics
import sys


def main():
    work, rounds = sys.argv[1], int(sys.argv[2])
    label = sys.argv[3] if len(sys.argv) > 3 else ""
    names, times, per_round = [], {}, []
    for i in range(1, rounds + 1):
        with open(os.path.join(work, f"round_{i}.json")) as f:
            results = json.load(f)["results"]
        medians = {}
        for r in results:
            name = r["command"]
            if name not in times:
                names.append(name)
                times[name] = []
            times[name] += r["times"]
            medians[name] = statistics.median(r["times"])
        per_round.append(medians)

    ours = [n for n in names if n.startswith("ours")]
    peers = [n for n in names if not n.startswith("ours")]
    width = max(len(n) for n in names)
    if label:
        print(label)
    for n in names:
        print(f"  {n:<{width}} : median {statistics.median(times[n]) * 1000:8.1f} ms")
    for o in ours:
        for p in peers:
            r = [m[o] / m[p] for m in per_round]
            print(f"  {o} / {p}: {statistics.median(r):.3f} (median of {rounds} rounds; "
                  f"range {min(r):.3f} .. {max(r):.3f})")
    for o in ours:
        cells = [f"{statistics.median(times[o]) * 1000:.1f} ms"]
        for p in peers:
            r = statistics.median([m[o] / m[p] for m in per_round])
            cells.append(f"{p} {statistics.median(times[p]) * 1000:.1f} ms, ratio {r:.2f}")
        print("row\t" + label + "\t" + o + "\t" + "\t".join(cells))


if __name__ == "__main__":
    main()
