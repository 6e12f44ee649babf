#!/usr/bin/env python3
"""Writes VESPUNAR.WAV, the program's default sound: a short two-note chime.

Usage: make_wav.py OUTPUT

The samples are computed, not recorded, so the file is the same on every build: 22050 Hz,
16-bit mono PCM, about 0.4 seconds.
"""
import math
import struct
import sys
import wave

RATE = 22050
NOTES = [(880.0, 0.16), (1318.5, 0.24)]  # A5, then E6: rising, so it reads as "done"
VOLUME = 0.45


def samples():
    for frequency, seconds in NOTES:
        count = int(RATE * seconds)
        attack = int(RATE * 0.005)
        for i in range(count):
            # A quick attack and an exponential decay keep the notes free of clicks.
            envelope = min(1.0, i / attack) * math.exp(-5.0 * i / count)
            tone = math.sin(2 * math.pi * frequency * i / RATE)
            overtone = 0.25 * math.sin(4 * math.pi * frequency * i / RATE)
            yield int(32767 * VOLUME * envelope * (tone + overtone) / 1.25)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_wav.py OUTPUT")
    frames = b"".join(struct.pack("<h", s) for s in samples())
    with wave.open(sys.argv[1], "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(frames)


if __name__ == "__main__":
    main()
