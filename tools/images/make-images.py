#!/usr/bin/env python3
"""Draws the wizard's two pictures and writes them as PNG files.

  tevrobeemix.png        background of the 675 x 450 pages. The page shows it
                         10 pixels in and 20 down, so the picture is 665 x 430;
                         the question column (page x 143..583) stays plain.
  dialog-information.png the 22 x 22 information icon: a white "i" in a blue
                         disc, with a transparent surround.

Each is drawn a second time at twice the size, NAME@2x.png (1330 x 860 and
44 x 44), the same drawing with twice the pixels, for screens of high
density (a device pixel ratio of 2, as with QT_SCALE_FACTOR=2).

Usage: make-images.py [OUTPUT_DIR]   (default: the images/ directory)
Only the standard library is used (zlib for the PNG data).
"""
import math
import os
import struct
import sys
import zlib


def write_png(path, width, height, rows, alpha):
    """rows: list of bytearrays, RGB or RGBA per pixel."""
    raw = bytearray()
    for row in rows:
        raw.append(0)  # no filter
        raw.extend(row)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    colour_type = 6 if alpha else 2
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def mix(a, b, t):
    t = max(0.0, min(1.0, t))
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def smoothstep(e0, e1, x):
    t = max(0.0, min(1.0, (x - e0) / (e1 - e0)))
    return t * t * (3 - 2 * t)


def hex_edge_distance(x, y, size):
    """Distance of (x, y) to the nearest edge of a pointy-top hexagon grid
    with circumradius `size` (0 on an edge)."""
    w = math.sqrt(3) * size
    h = 1.5 * size
    row = math.floor(y / h)
    best = None
    for r in (row - 1, row, row + 1):
        offset = (w / 2) if r % 2 else 0.0
        col = math.floor((x - offset) / w)
        for c in (col - 1, col, col + 1):
            cx = c * w + offset + w / 2
            cy = r * h + size
            dx, dy = abs(x - cx), abs(y - cy)
            # hexagonal norm of a pointy-top hexagon: its vertical sides and
            # the two slanted pairs
            d = max(dx, dx * 0.5 + dy * math.sqrt(3) / 2)
            if best is None or d < best:
                best = d
    return abs(size * math.sqrt(3) / 2 - best)


# Page coordinates of the picture's top-left corner.
OFFSET_X, OFFSET_Y = 10, 20
COLUMN_LEFT, COLUMN_RIGHT = 143, 583
BRAND = (203, 30, 88)
PAPER_TOP = (246, 245, 248)
PAPER_BOTTOM = (233, 232, 238)


def at_scale(i, scale):
    """The picture coordinate (in pixels of the 1x picture, pixel centres at
    whole numbers) of pixel i of the picture drawn at `scale`."""
    return (i + 0.5) / scale - 0.5


def background(scale=1):
    width, height = 665 * scale, 430 * scale
    rows = []
    for y in range(height):
        row = bytearray()
        py = at_scale(y, scale) + OFFSET_Y
        for x in range(width):
            px = at_scale(x, scale) + OFFSET_X
            colour = mix(PAPER_TOP, PAPER_BOTTOM, py / 450.0)
            # A soft brand-coloured band on the left, fading towards the
            # question column, with a faint honeycomb in it.
            band = 1.0 - smoothstep(20.0, COLUMN_LEFT - 8.0, px)
            if band > 0.0:
                tint = mix(colour, mix(BRAND, (255, 255, 255), 0.72), band)
                edge = hex_edge_distance(px, py, 18.0)
                line = (1.0 - smoothstep(0.4, 1.4, edge)) * band * 0.55
                colour = mix(tint, mix(BRAND, (255, 255, 255), 0.35), line)
            # A narrow quiet echo on the right, behind the information icons.
            right = smoothstep(COLUMN_RIGHT + 30.0, 675.0, px)
            if right > 0.0:
                colour = mix(colour, mix(BRAND, (255, 255, 255), 0.85), right)
            row.extend(int(round(c)) for c in colour)
        rows.append(row)
    return width, height, rows


def supersample(width, height, samples, colour_at):
    """RGBA rows: each pixel averages samples x samples points; colour_at(x, y)
    gives an RGB colour or None (nothing there), and the share of points with
    a colour is the pixel's opacity."""
    rows = []
    for y in range(height):
        row = bytearray()
        for x in range(width):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(samples):
                for sx in range(samples):
                    c = colour_at(x + (sx + 0.5) / samples, y + (sy + 0.5) / samples)
                    if c is None:
                        continue
                    acc[0] += c[0]
                    acc[1] += c[1]
                    acc[2] += c[2]
                    acc[3] += 1.0
            if acc[3] == 0:
                row.extend((0, 0, 0, 0))
            else:
                cov = acc[3] / (samples * samples)
                row.extend((int(round(acc[0] / acc[3])), int(round(acc[1] / acc[3])),
                            int(round(acc[2] / acc[3])), int(round(255 * cov))))
        rows.append(row)
    return rows


def information_icon(scale=1):
    size = 22
    samples = 4
    centre = (size / 2.0, size / 2.0)
    radius = 10.2
    top_blue = (95, 150, 220)
    bottom_blue = (30, 85, 170)
    rim = (20, 60, 130)

    def in_letter(x, y):
        # dot
        if (x - 11.0) ** 2 + (y - 6.2) ** 2 <= 1.75 ** 2:
            return True
        # stem with a small foot
        if 9.7 <= x <= 12.3 and 9.0 <= y <= 16.6:
            return True
        if 8.6 <= x <= 13.4 and 15.2 <= y <= 16.6:
            return True
        if 8.9 <= x <= 12.3 and 9.0 <= y <= 10.2:
            return True
        return False

    def colour_at(fx, fy):
        d = math.hypot(fx - centre[0], fy - centre[1])
        if d > radius:
            return None
        if in_letter(fx, fy):
            return (255, 255, 255)
        if d > radius - 1.0:
            return rim
        return mix(top_blue, bottom_blue, (fy - 1.0) / 20.0)

    rows = supersample(size * scale, size * scale, samples, lambda fx, fy: colour_at(fx / scale, fy / scale))
    return size * scale, size * scale, rows


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "..", "images")
    os.makedirs(out, exist_ok=True)
    for scale, suffix in ((1, ""), (2, "@2x")):
        w, h, rows = background(scale)
        write_png(os.path.join(out, f"tevrobeemix{suffix}.png"), w, h, rows, alpha=False)
        w, h, rows = information_icon(scale)
        write_png(os.path.join(out, f"dialog-information{suffix}.png"), w, h, rows, alpha=True)


if __name__ == "__main__":
    main()
