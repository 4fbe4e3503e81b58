#!/usr/bin/env python3
"""Draws the program's icons and writes them into res/.

The picture is a keycap seen from above with a composition mark on it: a
ring with a dot in its middle. velm.ico, the program's icon, holds one 32 by
32 image at 32 bits per pixel, stored the classic way (header with doubled
height, colour rows bottom-up, then a one-bit mask), 4264 bytes in all.

The tray icon shows two more looks of the same picture, each a single 16 by
16 image, the size the notification area shows at 96 dpi, with 16 colours
(4 bits per pixel, a palette and a one-bit mask: 296 bytes, where 32 bits
per pixel would take 1128 and the program has a size limit):
velm-composing.ico, an amber keycap, while a sequence is being collected,
and velm-off.ico, a pale grey one, while the compose key is switched off.
The shell scales them at higher dpi.

The output depends on nothing but this script, so running it again gives
the same bytes.

Usage: scripts/make-icon.py [FOLDER]   (default: res)
"""
import math
import os
import struct
import sys

SIZE = 32  # the picture is drawn on a 32 by 32 grid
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
    # The composition mark: a ring and a dot.
    r = math.hypot(x - 16.0, y - 14.25)
    if 6.0 <= r <= 8.5 or r <= 2.5:
        colour = over(colour, look["mark"] + (alpha,))
    return colour


def pixel(px, py, size, look):
    """One pixel of a size by size image, averaged over its sub-samples
    (premultiplied average)."""
    scale = SIZE // size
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


def image(size, look):
    """The image as it is stored in the file: header, colour, mask. Each
    mask row is padded to 32 bits."""
    mask_row = (size + 31) // 32 * 4
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, size * size * 4 + size * mask_row, 0, 0, 0, 0)
    colour = bytearray()
    mask = bytearray()
    for py in reversed(range(size)):  # rows bottom-up
        bits = 0
        for px in range(size):
            r, g, b, a = pixel(px, py, size, look)
            colour += bytes((b, g, r, a))
            bits = (bits << 1) | (1 if a == 0 else 0)  # set: transparent
        mask += (bits << (mask_row * 8 - size)).to_bytes(mask_row, "big")
    data = header + colour + mask
    assert len(data) == 40 + size * size * 4 + size * mask_row, len(data)
    return data


def palette_image(size, look):
    """The image with 16 colours: header, palette, 4-bit colour rows
    bottom-up, mask. A pixel at least half opaque takes its colour without
    the alpha; the others are transparent (mask set, colour 0, black). The
    palette holds black and the 15 commonest colours, rounded to 4 bits a
    channel; every other colour takes the nearest of them."""
    pixels = [[pixel(px, py, size, look) for px in range(size)] for py in range(size)]
    shown = lambda p: p[3] >= 128
    rounded = lambda p: tuple(min(255, (c + 8) // 17 * 17) for c in p[:3])
    counts = {}
    for row in pixels:
        for p in row:
            if shown(p):
                counts[rounded(p)] = counts.get(rounded(p), 0) + 1
    colours = [(0, 0, 0)] + sorted(counts, key=lambda c: (-counts[c], c))[:15]
    colours += [(0, 0, 0)] * (16 - len(colours))

    def index(p):
        if not shown(p):
            return 0
        distance = lambda c: sum((a - b) ** 2 for a, b in zip(c, p[:3]))
        return min(range(1, 16), key=lambda i: (distance(colours[i]), i))

    mask_row = (size + 31) // 32 * 4
    colour_row = (size * 4 + 31) // 32 * 4
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 4, 0, size * (colour_row + mask_row), 0, 0, 0, 0)
    palette = b"".join(bytes((b, g, r, 0)) for r, g, b in colours)
    colour = bytearray()
    mask = bytearray()
    for py in reversed(range(size)):  # rows bottom-up
        bits = 0
        row = bytearray(colour_row)
        for px in range(size):
            p = pixels[py][px]
            row[px // 2] |= index(p) << (4 if px % 2 == 0 else 0)
            bits = (bits << 1) | (0 if shown(p) else 1)  # set: transparent
        colour += row
        mask += (bits << (mask_row * 8 - size)).to_bytes(mask_row, "big")
    return header + palette + colour + mask


def icon_file(size, bits, data):
    """The icon file: directory, one entry, the image."""
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", size, size, 16 if bits == 4 else 0, 0, 1, bits, len(data), 6 + 16)
    return directory + entry + data


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "res")
    with open(os.path.join(folder, "velm.ico"), "wb") as f:
        f.write(icon_file(32, 32, image(32, LOOKS["plain"])))
    for name, look in (("velm-composing.ico", "composing"), ("velm-off.ico", "off")):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(icon_file(16, 4, palette_image(16, LOOKS[look])))


if __name__ == "__main__":
    main()
