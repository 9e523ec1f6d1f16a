#!/usr/bin/env python3
"""Makes the program's menu icon from the page background picture.

The icon is a rounded tile cut from the honeycomb band of tevrobeemix.png
(the left edge of every page), deepened towards the brand colour, with one
white honeycomb cell in the middle. It is written as
OUTPUT_DIR/hicolor/NxN/apps/tevro-corvane.png for each size N, and drawn at
twice the size as OUTPUT_DIR/hicolor/NxN@2/apps/tevro-corvane.png for
screens of high density (from BACKGROUND@2x.png when it lies beside the
background, with its finer lines).

Usage: make-icons.py BACKGROUND_PNG OUTPUT_DIR [SIZE...]
       (sizes default to 16 22 24 32 48 64 128 256)
Only the standard library is used: the PNG reader below reads what
make-images.py writes (and any 8-bit RGB or RGBA PNG without interlacing).
"""
import importlib.util
import math
import os
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
_spec = importlib.util.spec_from_file_location("make_images", os.path.join(HERE, "make-images.py"))
images = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(images)

DEFAULT_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)
ICON_NAME = "tevro-corvane"

# The square of the background picture the tile is cut from: inside the
# honeycomb band, where the band is at its strongest.
CROP_X, CROP_Y, CROP_SIZE = 0, 150, 96


def read_png(path):
    """Returns (width, height, channels, rows) of an 8-bit RGB/RGBA PNG."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(f"{path}: not a PNG file")
    pos, idat, header = 8, bytearray(), None
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind = data[pos + 4:pos + 8]
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat.extend(body)
        elif kind == b"IEND":
            break
    if header is None:
        raise ValueError(f"{path}: no header")
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace:
        raise ValueError(f"{path}: only 8-bit RGB or RGBA without interlacing is read")
    channels = 3 if colour == 2 else 4
    raw = zlib.decompress(bytes(idat))
    stride = width * channels
    rows, previous, offset = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[offset], bytearray(raw[offset + 1:offset + 1 + stride])
        offset += 1 + stride
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                predictor = left if pa <= pb and pa <= pc else (up if pb <= pc else corner)
                line[i] = (line[i] + predictor) & 0xFF
            elif kind != 0:
                raise ValueError(f"{path}: unknown filter {kind}")
        rows.append(line)
        previous = line
    return width, height, channels, rows


def icon(picture, size, picture_scale=1):
    """The icon of `size` pixels from `picture`, the background drawn at
    `picture_scale` (1, or 2 for its @2x drawing): a square with corners
    rounded by `radius`, a white honeycomb cell (pointy-top, as the page's)
    with a brand-coloured core in the middle, around it the band sampled
    bilinearly and deepened towards the brand colour.

    colour_at runs for every point of every icon, so it is written out in
    one function, without calls of its own."""
    samples = 4 if size <= 64 else 2
    radius = size * 0.18
    scale = CROP_SIZE * picture_scale / size
    deep = images.mix(images.BRAND, (255, 255, 255), 0.15)
    core = images.mix(images.BRAND, (255, 255, 255), 0.10)
    white = (255, 255, 255)
    width, height, channels, rows = picture
    last_x, last_y = width - 1.0, height - 1.0
    left, top = CROP_X * picture_scale, CROP_Y * picture_scale
    low, high, reach = radius, size - radius, radius * radius
    centre, cell_radius, root3 = size / 2, size * 0.30, math.sqrt(3)
    d0, d1, d2 = deep

    def colour_at(fx, fy):
        cx = min(max(fx, low), high)
        cy = min(max(fy, low), high)
        if not (fx - cx) ** 2 + (fy - cy) ** 2 <= reach:
            return None
        dx, dy = abs(fx - centre), abs(fy - centre)
        cell = max(dx * 2 / root3, dx / root3 + dy) / cell_radius
        if cell <= 0.45:
            return core
        if cell <= 1.0:
            return white
        # The band is pale behind the pages; the icon deepens it towards the
        # brand colour, keeping its honeycomb lines (bilinear sample, then mix).
        x = min(max(left + fx * scale - 0.5, 0.0), last_x)
        y = min(max(top + fy * scale - 0.5, 0.0), last_y)
        x0, y0 = int(x), int(y)
        x1, y1 = min(x0 + 1, width - 1), min(y0 + 1, height - 1)
        tx = max(0.0, min(1.0, x - x0))
        ty = max(0.0, min(1.0, y - y0))
        upper, lower = rows[y0], rows[y1]
        a, b = x0 * channels, x1 * channels
        t0 = upper[a] + (upper[b] - upper[a]) * tx
        t1 = upper[a + 1] + (upper[b + 1] - upper[a + 1]) * tx
        t2 = upper[a + 2] + (upper[b + 2] - upper[a + 2]) * tx
        u0 = lower[a] + (lower[b] - lower[a]) * tx
        u1 = lower[a + 1] + (lower[b + 1] - lower[a + 1]) * tx
        u2 = lower[a + 2] + (lower[b + 2] - lower[a + 2]) * tx
        b0 = t0 + (u0 - t0) * ty
        b1 = t1 + (u1 - t1) * ty
        b2 = t2 + (u2 - t2) * ty
        light = (b0 + b1 + b2) / (3 * 255.0)
        t = max(0.0, min(1.0, (light - 0.80) / 0.20 * 0.55))
        return (d0 + (b0 - d0) * t, d1 + (b1 - d1) * t, d2 + (b2 - d2) * t)

    return images.supersample(size, size, samples, colour_at)


def main(argv):
    if len(argv) < 3:
        sys.stderr.write("usage: make-icons.py BACKGROUND_PNG OUTPUT_DIR [SIZE...]\n")
        return 2
    picture = read_png(argv[1])
    root, extension = os.path.splitext(argv[1])
    sharp_path = root + "@2x" + extension
    sharp, sharp_scale = (read_png(sharp_path), 2) if os.path.exists(sharp_path) else (picture, 1)
    sizes = [int(s) for s in argv[3:]] or list(DEFAULT_SIZES)
    for size in sizes:
        for name, pixels, source, source_scale in ((f"{size}x{size}", size, picture, 1),
                                                   (f"{size}x{size}@2", 2 * size, sharp, sharp_scale)):
            directory = os.path.join(argv[2], "hicolor", name, "apps")
            os.makedirs(directory, exist_ok=True)
            images.write_png(os.path.join(directory, ICON_NAME + ".png"), pixels, pixels,
                             icon(source, pixels, source_scale), alpha=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
