#!/usr/bin/env python3
"""Draws the main window's pictures (toolbar pairs, list buttons, preview buttons, placeholder, icon).

Only the standard library is used so the pictures can be redrawn on any machine:
    python3 resources/app/make_pictures.py
Shapes are described as coverage tests and rasterised with supersampling.
"""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def write_png(path, width, height, pixels):
    """pixels: list of rows, each a list of (r, g, b, a) in 0..255."""
    raw = bytearray()
    for row in pixels:
        raw.append(0)
        for r, g, b, a in row:
            raw += bytes((r, g, b, a))

    def chunk(tag, data):
        body = tag + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


# --- shapes: each is a function (x, y) -> bool in picture units (0..1 across the picture) ---

def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ellipse(cx, cy, rx, ry):
    return lambda x, y: ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1.0


def rect(x0, y0, x1, y1, radius=0.0):
    def inside(x, y):
        if not (x0 <= x <= x1 and y0 <= y <= y1):
            return False
        if radius <= 0:
            return True
        qx = max(x0 + radius - x, 0, x - (x1 - radius))
        qy = max(y0 + radius - y, 0, y - (y1 - radius))
        return qx * qx + qy * qy <= radius * radius
    return inside


def polygon(points):
    def inside(x, y):
        hit = False
        n = len(points)
        for i in range(n):
            xa, ya = points[i]
            xb, yb = points[(i + 1) % n]
            if (ya > y) != (yb > y) and x < (xb - xa) * (y - ya) / (yb - ya) + xa:
                hit = not hit
        return hit
    return inside


def segment(xa, ya, xb, yb, width):
    dx, dy = xb - xa, yb - ya
    length2 = dx * dx + dy * dy

    def inside(x, y):
        t = max(0.0, min(1.0, ((x - xa) * dx + (y - ya) * dy) / length2))
        px, py = xa + t * dx - x, ya + t * dy - y
        return px * px + py * py <= (width / 2) ** 2
    return inside


def union(*shapes):
    return lambda x, y: any(s(x, y) for s in shapes)


def gear(cx, cy, r_out, r_body, r_hole, teeth):
    def inside(x, y):
        dx, dy = x - cx, y - cy
        d = math.hypot(dx, dy)
        if d < r_hole:
            return False
        if d <= r_body:
            return True
        if d > r_out:
            return False
        angle = math.atan2(dy, dx) % (2 * math.pi / teeth)
        return angle < math.pi / teeth
    return inside


def render(width, height, layers, samples=4, background=(0, 0, 0, 0)):
    """layers: list of (shape, colour) painted in order; colour is (r, g, b, a)."""
    rows = []
    step = 1.0 / samples
    for py in range(height):
        row = []
        for px in range(width):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(samples):
                for sx in range(samples):
                    x = (px + (sx + 0.5) * step) / width
                    y = (py + (sy + 0.5) * step) / height
                    colour = background
                    for shape, c in layers:
                        if shape(x, y):
                            colour = c
                    a = colour[3] / 255.0
                    acc[0] += colour[0] * a
                    acc[1] += colour[1] * a
                    acc[2] += colour[2] * a
                    acc[3] += a
            n = samples * samples
            alpha = acc[3] / n
            if alpha > 0:
                r, g, b = (acc[i] / acc[3] for i in range(3))
            else:
                r = g = b = 0
            row.append((round(r), round(g), round(b), round(alpha * 255)))
        rows.append(row)
    return rows


def grey(colour):
    r, g, b, a = colour
    level = round(0.3 * r + 0.59 * g + 0.11 * b)
    level = 150 + (level - 150) // 3
    return (level, level, level, round(a * 0.8))


def save(name, width, height, layers, samples=4, background=(0, 0, 0, 0)):
    write_png(os.path.join(HERE, name), width, height, render(width, height, layers, samples, background))


# --- toolbar pictures, indexed as the toolbar's picture list -------------------------------

WHITE = (255, 255, 255, 255)
GREEN = (46, 160, 67, 255)
DARK_GREEN = (30, 110, 45, 255)
RED = (210, 55, 45, 255)
BLUE = (45, 110, 200, 255)
ORANGE = (235, 140, 30, 255)
SLATE = (90, 100, 115, 255)
PAPER = (250, 250, 245, 255)
FOLD = (200, 205, 210, 255)

TOOLBAR = {
    # add: a sheet with a green plus
    "add": [
        (polygon([(0.18, 0.08), (0.62, 0.08), (0.80, 0.26), (0.80, 0.92), (0.18, 0.92)]), SLATE),
        (polygon([(0.22, 0.12), (0.60, 0.12), (0.76, 0.28), (0.76, 0.88), (0.22, 0.88)]), PAPER),
        (polygon([(0.60, 0.12), (0.76, 0.28), (0.60, 0.28)]), FOLD),
        (circle(0.68, 0.72, 0.25), GREEN),
        (union(rect(0.56, 0.69, 0.80, 0.75), rect(0.65, 0.60, 0.71, 0.84)), WHITE),
    ],
    "start": [
        (circle(0.5, 0.5, 0.44), GREEN),
        (polygon([(0.38, 0.27), (0.38, 0.73), (0.75, 0.5)]), WHITE),
    ],
    "stop": [
        (circle(0.5, 0.5, 0.44), RED),
        (rect(0.31, 0.31, 0.69, 0.69, 0.04), WHITE),
    ],
    "pause": [
        (circle(0.5, 0.5, 0.44), BLUE),
        (union(rect(0.33, 0.28, 0.45, 0.72, 0.02), rect(0.55, 0.28, 0.67, 0.72, 0.02)), WHITE),
    ],
    "resume": [
        (circle(0.5, 0.5, 0.44), DARK_GREEN),
        (rect(0.30, 0.29, 0.39, 0.71, 0.02), WHITE),
        (polygon([(0.45, 0.29), (0.45, 0.71), (0.75, 0.5)]), WHITE),
    ],
    "options": [
        (gear(0.5, 0.5, 0.44, 0.32, 0.13, 8), ORANGE),
    ],
}

# enabled index, disabled index (None: the button is never disabled)
TOOLBAR_INDEXES = {
    "add": (0, 17),
    "start": (3, 13),
    "stop": (4, 14),
    "pause": (5, 15),
    "resume": (6, 16),
    "options": (7, None),
}

LIST_BUTTONS = {
    "delete": [(union(segment(0.22, 0.22, 0.78, 0.78, 0.16), segment(0.78, 0.22, 0.22, 0.78, 0.16)), RED)],
    "clear": [
        (rect(0.20, 0.18, 0.80, 0.28, 0.03), SLATE),
        (rect(0.40, 0.08, 0.60, 0.20, 0.03), SLATE),
        (polygon([(0.24, 0.32), (0.76, 0.32), (0.70, 0.92), (0.30, 0.92)]), SLATE),
        (union(rect(0.36, 0.40, 0.42, 0.84), rect(0.47, 0.40, 0.53, 0.84), rect(0.58, 0.40, 0.64, 0.84)), WHITE),
    ],
    "down": [(union(rect(0.40, 0.10, 0.60, 0.55), polygon([(0.15, 0.50), (0.85, 0.50), (0.5, 0.90)])), BLUE)],
    "up": [(union(rect(0.40, 0.45, 0.60, 0.90), polygon([(0.15, 0.50), (0.85, 0.50), (0.5, 0.10)])), BLUE)],
    "rename": [
        (segment(0.25, 0.75, 0.75, 0.25, 0.20), ORANGE),
        (polygon([(0.12, 0.88), (0.16, 0.66), (0.34, 0.84)]), SLATE),
        (rect(0.45, 0.86, 0.90, 0.92), SLATE),
    ],
}

PREVIEW_BUTTONS = {
    "snapshot": [
        (rect(0.08, 0.28, 0.92, 0.84, 0.08), SLATE),
        (rect(0.32, 0.16, 0.62, 0.30, 0.04), SLATE),
        (circle(0.5, 0.56, 0.20), WHITE),
        (circle(0.5, 0.56, 0.13), BLUE),
    ],
    "snapshot_settings": [(gear(0.5, 0.5, 0.44, 0.32, 0.14, 8), SLATE)],
}


def placeholder_layers():
    strip = (70, 80, 95, 255)
    layers = [
        # film strip across the middle-left
        (rect(0.30, 0.22, 0.52, 0.78, 0.02), strip),
    ]
    for i in range(6):
        y = 0.26 + i * 0.085
        layers.append((rect(0.315, y, 0.335, y + 0.045), (235, 238, 242, 255)))
        layers.append((rect(0.485, y, 0.505, y + 0.045), (235, 238, 242, 255)))
    layers.append((rect(0.35, 0.27, 0.47, 0.48, 0.01), (120, 170, 230, 255)))
    layers.append((rect(0.35, 0.52, 0.47, 0.73, 0.01), (120, 170, 230, 255)))
    # arrow into the list
    layers.append((union(rect(0.55, 0.46, 0.63, 0.54), polygon([(0.62, 0.38), (0.62, 0.62), (0.68, 0.5)])), ORANGE))
    # plus badge
    layers.append((ellipse(0.745, 0.5, 0.17 * 236 / 552, 0.17), GREEN))
    layers.append((union(rect(0.71, 0.485, 0.78, 0.515), rect(0.738, 0.42, 0.752, 0.58)), WHITE))
    # dashed frame
    dash = []
    for i in range(0, 40):
        x0 = 0.03 + i * 0.0237
        dash.append(rect(x0, 0.05, x0 + 0.012, 0.065))
        dash.append(rect(x0, 0.935, x0 + 0.012, 0.95))
    for i in range(0, 18):
        y0 = 0.07 + i * 0.048
        dash.append(rect(0.03, y0, 0.037, y0 + 0.024))
        dash.append(rect(0.963, y0, 0.97, y0 + 0.024))
    layers.append((union(*dash), (170, 180, 195, 255)))
    return layers


def main():
    for name, layers in TOOLBAR.items():
        enabled, disabled = TOOLBAR_INDEXES[name]
        save("toolbar_%02d.png" % enabled, 48, 48, layers)
        if disabled is not None:
            save("toolbar_%02d.png" % disabled, 48, 48, [(s, grey(c)) for s, c in layers])
    for name, layers in LIST_BUTTONS.items():
        save("list_%s.png" % name, 16, 16, layers)
    for name, layers in PREVIEW_BUTTONS.items():
        save("preview_%s.png" % name, 20, 20, layers)
    save("placeholder.png", 552, 236, placeholder_layers(), samples=2, background=(246, 248, 251, 255))
    save("zemlo.png", 64, 64, [
        (rect(0.06, 0.06, 0.94, 0.94, 0.18), BLUE),
        (polygon([(0.30, 0.28), (0.72, 0.28), (0.72, 0.38), (0.44, 0.64), (0.72, 0.64), (0.72, 0.74),
                  (0.28, 0.74), (0.28, 0.64), (0.56, 0.38), (0.30, 0.38)]), WHITE),
    ])


if __name__ == "__main__":
    main()
