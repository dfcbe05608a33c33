#!/usr/bin/env python3
"""Draws the category and preset icons (numbered 0-34 by category code) with ImageMagick.

Run from this folder: python3 make_icons.py. Writes category_NN.png (32x32) and preset_NN.png
(48x48). Codes that belong to no category share a neutral grey icon.
"""
import math
import subprocess

# code: (label, colour, audio?)
CATEGORIES = {
    0: ("VID", "#2f6fd6", False),
    1: ("AUD", "#d6602f", True),
    2: ("HD", "#1f9e6e", False),
    4: ("iPh", "#5b5b66", False),
    5: ("PSP", "#3a3aa8", False),
    7: ("TV", "#7a7a80", False),
    10: ("MP4", "#c23b6b", False),
    11: ("FLV", "#d94a1e", False),
    12: ("iPad", "#4c4c56", False),
    13: ("MPG", "#6a3fb5", False),
    15: ("AVI", "#2a8fb8", False),
    16: ("MKV", "#3d8c3d", False),
    21: ("MTS", "#8c5a2d", False),
    24: ("VCD", "#b8862a", False),
    25: ("MOV", "#3a6ea8", False),
    26: ("264", "#a83a3a", False),
    28: ("WMA", "#2f8fd6", True),
    29: ("MP3", "#c2a03b", True),
    30: ("WAV", "#3bb0a0", True),
    31: ("PH", "#5a9e2f", False),
    33: ("STV", "#2f4fa8", False),
    34: ("NEW", "#0f8f8f", False),
}
NEUTRAL = ("", "#9a9aa0", False)


def draw(path, size, label, colour, audio):
    r = size // 6
    m = max(1, size // 16)
    cmd = ["convert", "-size", f"{size}x{size}", "xc:none",
           "-fill", colour, "-stroke", "#00000060", "-strokewidth", "1",
           "-draw", f"roundrectangle {m},{m} {size - m - 1},{size - m - 1} {r},{r}"]
    if audio:
        # A sound wave along the bottom edge.
        y0, amp = size * 0.80, size * 0.07
        pts = " ".join(f"{x:.1f},{y0 + amp * math.sin(x / size * 4 * math.pi):.1f}"
                       for x in [m + 2 + i * (size - 2 * m - 4) / 24 for i in range(25)])
        cmd += ["-fill", "none", "-stroke", "#ffffffc0", "-strokewidth", str(max(1, size // 20)),
                "-draw", f"polyline {pts}"]
    else:
        # A film strip: perforations along the top and bottom edges.
        hole = max(2, size // 12)
        step = size // 5
        cmd += ["-fill", "#ffffff90", "-stroke", "none"]
        for x in range(m + step // 2, size - m - hole, step):
            cmd += ["-draw", f"rectangle {x},{m + 2} {x + hole},{m + 2 + hole}",
                    "-draw", f"rectangle {x},{size - m - 3 - hole} {x + hole},{size - m - 3}"]
    if label:
        points = size * (0.34 if len(label) <= 3 else 0.28)
        cmd += ["-fill", "white", "-stroke", "none", "-font", "DejaVu-Sans-Bold",
                "-pointsize", f"{points:.1f}", "-gravity", "center", "-annotate", f"+0-{size // 12 if audio else 0}", label]
    cmd += ["-strip", path]
    subprocess.run(cmd, check=True)


for code in range(35):
    label, colour, audio = CATEGORIES.get(code, NEUTRAL)
    draw(f"category_{code:02d}.png", 32, label, colour, audio)
    draw(f"preset_{code:02d}.png", 48, label, colour, audio)
