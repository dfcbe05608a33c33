#!/usr/bin/env python3
"""Draws the small marks the skins refer to - the drop-down arrow and the check mark - each in a
dark and a light ink, so every skin can pick the ink that stands out on its own colours.

Only the standard library is used:
    python3 resources/skins/make_marks.py
"""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SUPERSAMPLE = 4
INKS = {"dark": (0x30, 0x30, 0x30), "light": (0xf4, 0xf4, 0xf4)}


def write_png(path, size, pixels):
    raw = bytearray()
    for row in pixels:
        raw.append(0)
        for r, g, b, a in row:
            raw += bytes((r, g, b, a))

    def chunk(tag, data):
        body = tag + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as out:
        out.write(png)


def down_triangle(size):
    # 8 wide and 4.5 high, centred.
    def inside(x, y):
        top, bottom = 3.0, 7.5
        if y < top or y > bottom:
            return False
        return abs(x - size / 2) <= 4.0 * (bottom - y) / (bottom - top)
    return inside


def check_mark(size):
    points = [(2.2, 5.8), (4.6, 8.3), (9.0, 3.0)]
    half_width = 0.95

    def distance(px, py, a, b):
        (ax, ay), (bx, by) = a, b
        dx, dy = bx - ax, by - ay
        t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
        return math.hypot(px - ax - t * dx, py - ay - t * dy)

    def inside(x, y):
        return min(distance(x, y, points[i], points[i + 1]) for i in range(len(points) - 1)) <= half_width
    return inside


def draw(size, inside, rgb):
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            hits = sum(inside(px + (sx + 0.5) / SUPERSAMPLE, py + (sy + 0.5) / SUPERSAMPLE)
                       for sy in range(SUPERSAMPLE) for sx in range(SUPERSAMPLE))
            row.append(rgb + (round(255 * hits / SUPERSAMPLE ** 2),))
        rows.append(row)
    return rows


if __name__ == "__main__":
    for ink, rgb in INKS.items():
        write_png(os.path.join(HERE, f"arrow_{ink}.png"), 10, draw(10, down_triangle(10), rgb))
        write_png(os.path.join(HERE, f"check_{ink}.png"), 11, draw(11, check_mark(11), rgb))
