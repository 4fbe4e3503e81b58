#!/usr/bin/env python3
"""Draws the program's icons and writes them into res/.

The picture is a keycap seen from above with a composition mark on it: a
ring with a dot in its middle. Each icon file holds the picture at 16, 20,
24, 32 and 48 pixels square, so that Windows finds the size it asks for at
100%, 125%, 150% and 200% (the notification area's small icon: 16, 20, 24,
32; the About box's large one: 32, 48) and scales none: velm.ico, the
program's icon and the tray icon's plain look; velm-composing.ico, an amber
keycap, while a sequence is being collected; velm-off.ico, a pale grey
one, while the compose key is switched off; velm-failed.ico, a red one with
a cross for a mark, for a moment after a sequence failed (the cross tells
it from the others without its colour).

The program has a size limit, so every image is stored PNG-compressed with
a palette of 12 colours, each with its own opacity (4 bits per pixel): about
1,650 bytes for the five sizes of a look, where 16 colours take 1,800 and
the classic bitmaps 3,600 at 16 colours and 19,200 at 32 bits per pixel.

The output depends on nothing but this script, so running it again gives
the same bytes.

Usage: scripts/make-icon.py [FOLDER]   (default: res)
"""
import math
import os
import struct
import sys
import zlib

SIZE = 32  # the picture is drawn on a 32 by 32 grid
SIZES = (16, 20, 24, 32, 48)
COLOURS = 12
SAMPLES = 4  # supersampling per axis, for smooth edges

# Colours of each look: the keycap's rim, its top (lighter at the top edge,
# darker by `shade` at the bottom), the mark, and the opacity of the whole.
LOOKS = {
    "plain": {"rim": (0.11, 0.23, 0.42), "top": (0.24, 0.47, 0.80), "shade": 0.08, "mark": (1.0, 1.0, 1.0),
              "alpha": 1.0},
    "composing": {"rim": (0.55, 0.27, 0.02), "top": (0.98, 0.66, 0.12), "shade": 0.10, "mark": (1.0, 1.0, 1.0),
                  "alpha": 1.0},
    "off": {"rim": (0.55, 0.55, 0.55), "top": (0.78, 0.78, 0.78), "shade": 0.06, "mark": (1.0, 1.0, 1.0),
            "alpha": 1.0},
    "failed": {"rim": (0.50, 0.06, 0.06), "top": (0.86, 0.16, 0.14), "shade": 0.10, "mark": (1.0, 1.0, 1.0),
               "alpha": 1.0, "cross": True},
}


def rounded_box_distance(x, y, left, top, right, bottom, radius):
    """Signed distance from (x, y) to a rounded rectangle; negative inside."""
    cx = (left + right) / 2
    cy = (top + bottom) / 2
    hx = (right - left) / 2 - radius
    hy = (bottom - top) / 2 - radius
    qx = abs(x - cx) - hx
    qy = abs(y - cy) - hy
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    inside = min(max(qx, qy), 0.0)
    return outside + inside - radius


def over(dst, src):
    """Composites the straight-alpha colour src over dst (r, g, b, a in 0..1)."""
    sr, sg, sb, sa = src
    dr, dg, db, da = dst
    a = sa + da * (1 - sa)
    if a == 0:
        return (0.0, 0.0, 0.0, 0.0)
    mix = lambda s, d: (s * sa + d * da * (1 - sa)) / a
    return (mix(sr, dr), mix(sg, dg), mix(sb, db), a)


def sample(x, y, look):
    """Colour of the picture at one point of the 32 by 32 grid, before smoothing."""
    colour = (0.0, 0.0, 0.0, 0.0)
    alpha = look["alpha"]
    # Key body: the darker rim of the cap.
    if rounded_box_distance(x, y, 1.5, 1.5, 30.5, 30.5, 6) < 0:
        colour = over(colour, look["rim"] + (alpha,))
    # Key top: lighter, shifted up so the rim reads as the cap's side.
    if rounded_box_distance(x, y, 4.0, 3.0, 28.0, 25.5, 4.5) < 0:
        shade = look["shade"] * (y - 3.0) / 22.5
        r, g, b = look["top"]
        colour = over(colour, (r - shade, g - shade, b - shade, alpha))
    if look.get("cross"):
        # A cross where the mark would be: two bars at right angles.
        dx, dy = x - 16.0, y - 14.25
        if max(abs(dx), abs(dy)) <= 7.0 and min(abs(dx + dy), abs(dx - dy)) <= 1.9:
            colour = over(colour, look["mark"] + (alpha,))
        return colour
    # The composition mark: a ring and a dot.
    r = math.hypot(x - 16.0, y - 14.25)
    if 6.0 <= r <= 8.5 or r <= 2.5:
        colour = over(colour, look["mark"] + (alpha,))
    return colour


def pixel(px, py, size, look):
    """One pixel of a size by size image, averaged over its sub-samples
    (premultiplied average)."""
    scale = SIZE / size
    r = g = b = a = 0.0
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            cr, cg, cb, ca = sample((px + (sx + 0.5) / SAMPLES) * scale, (py + (sy + 0.5) / SAMPLES) * scale, look)
            r += cr * ca
            g += cg * ca
            b += cb * ca
            a += ca
    n = SAMPLES * SAMPLES
    if a == 0:
        return (0, 0, 0, 0)
    to_byte = lambda v: max(0, min(255, int(round(v * 255))))
    return (to_byte(r / a), to_byte(g / a), to_byte(b / a), to_byte(a / n))


def chunk(kind, data):
    """One PNG chunk: length, type, data, CRC."""
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png_image(size, look):
    """The image as a PNG with a palette of COLOURS colours, each with its
    opacity (PLTE and tRNS), 4 bits per pixel. Colours and opacities are
    rounded to 4 bits a channel; the palette holds full transparency and
    the commonest of the rest, and every pixel takes the nearest entry.
    Entries run from the least to the most opaque, so that the opacity
    chunk ends before the opaque ones."""
    pixels = [[pixel(px, py, size, look) for px in range(size)] for py in range(size)]
    rounded = lambda p: (0, 0, 0, 0) if p[3] < 9 else tuple(min(255, (c + 8) // 17 * 17) for c in p)
    counts = {}
    for row in pixels:
        for p in row:
            counts[rounded(p)] = counts.get(rounded(p), 0) + 1
    common = [c for c in sorted(counts, key=lambda c: (-counts[c], c)) if c != (0, 0, 0, 0)][:COLOURS - 1]
    colours = [(0, 0, 0, 0)] + sorted(common, key=lambda c: (c[3], c))

    def index(p):
        p = rounded(p)
        distance = lambda c: sum((a - b) ** 2 for a, b in zip(c, p))
        return min(range(len(colours)), key=lambda i: (distance(colours[i]), i))

    rows = bytearray()
    for row in pixels:
        packed = bytearray((size + 1) // 2)
        for px, p in enumerate(row):
            packed[px // 2] |= index(p) << (4 if px % 2 == 0 else 0)
        rows += b"\0" + packed  # filter: none
    opacity = bytes(c[3] for c in colours).rstrip(b"\xff")
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 4, 3, 0, 0, 0)) +
            chunk(b"PLTE", b"".join(bytes(c[:3]) for c in colours)) + chunk(b"tRNS", opacity) +
            chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b""))


def icon_file(images):
    """The icon file: directory, one entry per (size, data), the images."""
    data = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, image in images:
        data += struct.pack("<BBBBHHII", size, size, COLOURS, 0, 1, 4, len(image), offset)
        offset += len(image)
    return data + b"".join(image for _, image in images)


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "res")
    for name, look in (("velm.ico", "plain"), ("velm-composing.ico", "composing"), ("velm-off.ico", "off"),
                       ("velm-failed.ico", "failed")):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(icon_file([(size, png_image(size, LOOKS[look])) for size in SIZES]))


if __name__ == "__main__":
    main()
