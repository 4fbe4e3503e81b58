#!/usr/bin/env python3
"""Draws the program's icon and writes res/velm.ico.

The picture is a keycap seen from above with a composition mark on it: a
ring with a dot in its middle. The file holds one 32 by 32 image at 32 bits
per pixel, stored the classic way (header with doubled height, colour rows
bottom-up, then a one-bit mask), 4264 bytes in all. The output depends on
nothing but this script, so running it again gives the same bytes.

Usage: scripts/make-icon.py [OUTPUT]   (default: res/velm.ico)
"""
import math
import os
import struct
import sys

SIZE = 32
SAMPLES = 4  # supersampling per axis, for smooth edges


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


def sample(x, y):
    """Colour of the picture at one point, before smoothing."""
    colour = (0.0, 0.0, 0.0, 0.0)
    # Key body: the darker rim of the cap.
    if rounded_box_distance(x, y, 1.5, 1.5, 30.5, 30.5, 6) < 0:
        colour = over(colour, (0.11, 0.23, 0.42, 1.0))
    # Key top: lighter, shifted up so the rim reads as the cap's side.
    if rounded_box_distance(x, y, 4.0, 3.0, 28.0, 25.5, 4.5) < 0:
        shade = 0.08 * (y - 3.0) / 22.5
        colour = over(colour, (0.24 - shade, 0.47 - shade, 0.80 - shade, 1.0))
    # The composition mark: a ring and a dot, in white.
    r = math.hypot(x - 16.0, y - 14.25)
    if 6.0 <= r <= 8.5 or r <= 2.5:
        colour = over(colour, (1.0, 1.0, 1.0, 1.0))
    return colour


def pixel(px, py):
    """One pixel, averaged over its sub-samples (premultiplied average)."""
    r = g = b = a = 0.0
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            cr, cg, cb, ca = sample(px + (sx + 0.5) / SAMPLES, py + (sy + 0.5) / SAMPLES)
            r += cr * ca
            g += cg * ca
            b += cb * ca
            a += ca
    n = SAMPLES * SAMPLES
    if a == 0:
        return (0, 0, 0, 0)
    to_byte = lambda v: max(0, min(255, int(round(v * 255))))
    return (to_byte(r / a), to_byte(g / a), to_byte(b / a), to_byte(a / n))


def image():
    """The image as it is stored in the file: header, colour, mask."""
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 32, 0, SIZE * SIZE * 4 + SIZE * 4, 0, 0, 0, 0)
    colour = bytearray()
    mask = bytearray()
    for py in reversed(range(SIZE)):  # rows bottom-up
        bits = 0
        for px in range(SIZE):
            r, g, b, a = pixel(px, py)
            colour += bytes((b, g, r, a))
            bits = (bits << 1) | (1 if a == 0 else 0)  # set: transparent
        mask += struct.pack(">I", bits)  # 32 pixels fill one row exactly
    data = header + colour + mask
    assert len(data) == 4264, len(data)
    return data


def icon_file(data):
    """The icon file: directory, one entry, the image."""
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, 1, 32, len(data), 6 + 16)
    return directory + entry + data


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "res", "velm.ico")
    with open(out, "wb") as f:
        f.write(icon_file(image()))


if __name__ == "__main__":
    main()
