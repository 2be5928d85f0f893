#!/usr/bin/env python3
"""Writes halvic.ico, icon 102 of the Windows build, from the two palette PNGs of icon 102
(resources/icons): the 32 x 32 picture in 256 colours and the 16 x 16 one in 16 colours, each
as a device-independent bitmap with its palette and a transparency mask, as classic icons are.
Only the standard library is used; the .ico is committed and the build does not run this.
"""
import os
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ICONS = os.path.join(HERE, "..", "icons")


def read_png(path):
    """Returns (width, height, bit depth, palette [(r, g, b)], alphas [a], rows [[index]])."""
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", path
    at, idat, palette, alphas = 8, b"", [], []
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        at += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert colour == 3 and interlace == 0, "a palette PNG, not interlaced"
        elif kind == b"PLTE":
            palette = [tuple(body[i:i + 3]) for i in range(0, len(body), 3)]
        elif kind == b"tRNS":
            alphas = list(body)
        elif kind == b"IDAT":
            idat += body
    raw = zlib.decompress(idat)
    stride = (width * depth + 7) // 8
    rows, previous, at = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            left = line[i - 1] if i >= 1 else 0
            up, corner = previous[i], previous[i - 1] if i >= 1 else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                best = left if pa <= pb and pa <= pc else up if pb <= pc else corner
                line[i] = (line[i] + best) & 0xFF
        previous = line
        per = 8 // depth
        rows.append([(line[x // per] >> (8 - depth * (x % per + 1))) & ((1 << depth) - 1)
                     for x in range(width)])
    alphas += [255] * (len(palette) - len(alphas))
    return width, height, depth, palette, alphas, rows


def dib(png_path, bits):
    width, height, _, palette, alphas, rows = read_png(png_path)
    colours = 1 << bits
    assert len(palette) <= colours, png_path
    header = struct.pack("<IiiHHIIiiII", 40, width, height * 2, 1, bits, 0, 0, 0, 0, colours, 0)
    table = b"".join(struct.pack("<BBBB", b, g, r, 0)
                     for r, g, b in palette + [(0, 0, 0)] * (colours - len(palette)))

    def packed(values, depth):
        out, per, stride = bytearray(), 8 // depth, ((width * depth + 31) // 32) * 4
        for start in range(0, width, per):
            byte = 0
            for k, v in enumerate(values[start:start + per]):
                byte |= v << (8 - depth * (k + 1))
            out.append(byte)
        return bytes(out + bytearray(stride - len(out)))

    # Bottom-up rows; a transparent pixel is index 0 in the picture and set in the mask.
    xor = b"".join(packed([0 if alphas[i] < 128 else i for i in row], bits) for row in rows[::-1])
    mask = b"".join(packed([1 if alphas[i] < 128 else 0 for i in row], 1) for row in rows[::-1])
    return width, colours, header + table + xor + mask


def main():
    images = [dib(os.path.join(ICONS, "halvic-32.png"), 8),
              dib(os.path.join(ICONS, "halvic-16.png"), 4)]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for width, colours, data in images:
        out += struct.pack("<BBBBHHII", width, width, colours % 256, 0, 1,
                           colours.bit_length() - 1, len(data), offset)
        offset += len(data)
    out += b"".join(data for _, _, data in images)
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "halvic.ico")
    open(target, "wb").write(out)


if __name__ == "__main__":
    main()
