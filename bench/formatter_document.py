#!/usr/bin/env python3
"""Writes a Telvax document of about SIZE megabytes (default 20) to standard output: filled
and adjusted paragraphs with hyphenation marks, headings through a macro, underlined and bold
words, centred lines, no-fill blocks with tabs, line numbers and three-part titles."""
import random
import sys

size = float(sys.argv[1]) if len(sys.argv) > 1 else 20.0
target = int(size * 1024 * 1024)
rng = random.Random(1962)
words = ("the formatter reads text files that carry requests fills and adjusts lines of a set "
         "length lays out pages with margins headers footers page numbers and line numbers "
         "underline bold italic reach the printer through control strings").split()
marked = ["hy^phen^ation", "for^mat^ter", "ad^just^ment", "print^er", "mar^gin", "ca^pa^bil^i^ty"]
out = []
total = 0


def emit(line):
    global total
    out.append(line)
    total += len(line) + 1


emit(".hc ^")
emit(".he 'Telvax benchmark'Section %'$'")
emit(".fo ''- % -''")
emit(".de hd")
emit(".sp 2")
emit(".ne 4")
emit(".ce")
emit(".bo 1")
emit("..")
section = 0
while total < target:
    section += 1
    emit(".hd")
    emit("Section %d of the benchmark document" % section)
    for _ in range(rng.randint(3, 6)):
        emit("")
        if rng.random() < 0.3:
            emit(".ti +4")
        for _ in range(rng.randint(4, 9)):
            line = []
            for _ in range(rng.randint(8, 14)):
                line.append(rng.choice(marked) if rng.random() < 0.05 else rng.choice(words))
            if rng.random() < 0.15:
                emit(".ul")
            elif rng.random() < 0.05:
                emit(".it")
            emit(" ".join(line) + ("." if rng.random() < 0.3 else ""))
    if rng.random() < 0.2:
        emit(".nf")
        emit(".n2 1")
        for k in range(rng.randint(3, 8)):
            emit("item %d\tvalue %d\tnote" % (k, rng.randint(1, 9999)))
        emit(".n2 0")
        emit(".fi")
sys.stdout.write("\n".join(out) + "\n")
