#!/usr/bin/env python3
"""Writes sounds/ring001.wav: a short two-note chime played when a batch ends.

Run it again only to change the sound; the WAV it makes is kept in the repository so that
building needs nothing but CMake.
"""
import math
import os
import struct
import wave

RATE = 22050
NOTES = [(880.0, 0.0, 0.55), (1318.5, 0.18, 0.75)]  # (hertz, start s, length s)
LENGTH = 0.95


def sample(t):
    value = 0.0
    for freq, start, length in NOTES:
        local = t - start
        if 0.0 <= local < length:
            attack = min(1.0, local / 0.01)
            decay = math.exp(-4.5 * local / length)
            tone = math.sin(2 * math.pi * freq * local) + 0.3 * math.sin(4 * math.pi * freq * local)
            value += 0.32 * attack * decay * tone
    return max(-1.0, min(1.0, value))


def main():
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "sounds", "ring001.wav")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    frames = bytearray()
    for n in range(int(RATE * LENGTH)):
        frames += struct.pack("<h", int(sample(n / RATE) * 32767))
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(bytes(frames))


if __name__ == "__main__":
    main()
