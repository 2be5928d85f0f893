#!/usr/bin/env python3
"""Draws icon 102: a page with a large "Č" and an arrow, the program's sign for turning one
encoding into another. Writes halvic-32.png (256-colour palette) and halvic-16.png (16-colour
palette) next to this script, and the same picture at 48, 64, 128 and 256 pixels. Only the standard library is used, so the pictures can be drawn
again on any machine; the PNGs are committed and the build does not run this.
"""
import math
import os
import struct
import zlib

PAPER = (250, 250, 244)
OUTLINE = (70, 78, 96)
FOLD = (206, 210, 218)
INK = (22, 66, 160)
ARROW = (226, 112, 22)
ARROW_EDGE = (150, 66, 10)

SUPER = 8  # samples a pixel side


def shapes(u):
    """Returns the picture as a function of a point in 32-unit coordinates (u is unused scale
    detail for the 16-pixel picture: thicker strokes read better there)."""
    thick = 1.0 + u

    def page(x, y):
        if not (2.5 <= x <= 21.5 and 1.5 <= y <= 28.5):
            return None
        if x > 15.5 and y < 1.5 + (x - 15.5):  # the folded corner is cut away
            return None
        edge = min(x - 2.5, 21.5 - x, y - 1.5, 28.5 - y)
        diag = (y - 1.5 - (x - 15.5)) / math.sqrt(2)
        if x > 15.5 and diag < thick * 0.9:
            return OUTLINE
        if edge < thick * 0.9:
            return OUTLINE
        if x > 15.5 and y < 7.5 and y - 1.5 >= (x - 15.5):
            return FOLD
        return PAPER

    def letter(x, y):
        cx, cy = 11.5, 19.0
        r = math.hypot(x - cx, y - cy)
        a = math.degrees(math.atan2(y - cy, x - cx))
        if 3.9 - u * 0.6 <= r <= 7.2 and not (-42 < a < 42):
            return INK
        # the caron: two strokes meeting below the middle
        for (x0, y0, x1, y1) in ((8.3, 4.8, 11.5, 8.0), (11.5, 8.0, 14.7, 4.8)):
            if seg_dist(x, y, x0, y0, x1, y1) < 1.15 + u * 0.4:
                return INK
        return None

    def arrow(x, y):
        # shaft from x 15 to 24, head from 23 to 31, centred on y 25
        cy = 25.0
        if 15.0 <= x <= 24.0 and abs(y - cy) <= 1.9 + u * 0.3:
            return ARROW_EDGE if abs(y - cy) > 1.0 + u * 0.3 or x < 16.0 else ARROW
        if 22.5 <= x <= 31.0:
            half = (31.0 - x) * 0.78
            if abs(y - cy) <= half:
                return ARROW_EDGE if abs(y - cy) > half - 1.0 or x < 23.5 else ARROW
        return None

    def at(x, y):
        for layer in (arrow, letter, page):
            c = layer(x, y)
            if c is not None:
                return c
        return None

    return at


def seg_dist(px, py, x0, y0, x1, y1):
    dx, dy = x1 - x0, y1 - y0
    t = max(0.0, min(1.0, ((px - x0) * dx + (py - y0) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (x0 + t * dx), py - (y0 + t * dy))


def render(size, u):
    at = shapes(u)
    scale = 32.0 / size
    pixels = []
    for j in range(size):
        row = []
        for i in range(size):
            acc = [0.0, 0.0, 0.0]
            covered = 0
            for sj in range(SUPER):
                for si in range(SUPER):
                    x = (i + (si + 0.5) / SUPER) * scale
                    y = (j + (sj + 0.5) / SUPER) * scale
                    c = at(x, y)
                    if c is not None:
                        covered += 1
                        for k in range(3):
                            acc[k] += c[k]
            if covered * 2 < SUPER * SUPER:
                row.append(None)
            else:
                row.append(tuple(round(a / covered) for a in acc))
        pixels.append(row)
    return pixels


def palette_for(pixels, colours):
    """Index 0 is transparent; the rest are the most frequent colours, merged greedily."""
    counts = {}
    for row in pixels:
        for p in row:
            if p is not None:
                counts[p] = counts.get(p, 0) + 1
    base = [PAPER, OUTLINE, FOLD, INK, ARROW, ARROW_EDGE]
    chosen = list(base)
    for p, _ in sorted(counts.items(), key=lambda kv: -kv[1]):
        if len(chosen) >= colours - 1:
            break
        if p not in chosen:
            chosen.append(p)
    return [(0, 0, 0)] + chosen


def nearest(palette, p):
    best, best_d = 1, None
    for n, q in enumerate(palette[1:], start=1):
        d = sum((a - b) ** 2 for a, b in zip(p, q))
        if best_d is None or d < best_d:
            best, best_d = n, d
    return best


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def write_png(path, pixels, colours, depth):
    palette = palette_for(pixels, colours)
    size = len(pixels)
    raw = bytearray()
    for row in pixels:
        idx = [0 if p is None else nearest(palette, p) for p in row]
        raw.append(0)
        if depth == 8:
            raw.extend(idx)
        else:
            for k in range(0, size, 2):
                raw.append((idx[k] << 4) | (idx[k + 1] if k + 1 < size else 0))
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, depth, 3, 0, 0, 0))
    png += chunk(b"PLTE", b"".join(bytes(c) for c in palette))
    png += chunk(b"tRNS", b"\x00")
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    write_png(os.path.join(here, "halvic-32.png"), render(32, 0.0), 256, 8)
    write_png(os.path.join(here, "halvic-16.png"), render(16, 0.9), 16, 4)
    # The larger pictures, for the desktop and for screens at a scale above 1.
    for size in (48, 64, 128, 256):
        write_png(os.path.join(here, "halvic-%d.png" % size), render(size, 0.0), 256, 8)


if __name__ == "__main__":
    main()
