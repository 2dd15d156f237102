#!/usr/bin/env python3
"""Draws the kit's four 24x24 icons (a check-mark tick and a downward chevron, each in white and in
near black) as 8-bit RGBA PNGs with anti-aliased edges on a transparent ground.

    python3 ulvo-kit/tools/make_icons.py ulvo-kit/data

Each glyph is a thick polyline with round joins; the coverage of every pixel is measured on a
16x16 grid of samples, so the output is the same on every machine."""
import math
import struct
import sys
import zlib
from pathlib import Path

SIZE = 24
SAMPLES = 16

GLYPHS = {
    "tick": ([(5.5, 12.5), (10.0, 17.0), (18.5, 7.5)], 2.4),
    "chevron": ([(6.5, 9.5), (12.0, 15.0), (17.5, 9.5)], 2.2),
}
COLOURS = {"light": (255, 255, 255), "dark": (20, 20, 24)}


def distance_to_segment(px, py, a, b):
    ax, ay = a
    bx, by = b
    dx, dy = bx - ax, by - ay
    t = ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)
    t = max(0.0, min(1.0, t))
    cx, cy = ax + t * dx, ay + t * dy
    return math.hypot(px - cx, py - cy)


def coverage(points, width):
    half = width / 2
    rows = []
    for y in range(SIZE):
        row = []
        for x in range(SIZE):
            inside = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    px = x + (sx + 0.5) / SAMPLES
                    py = y + (sy + 0.5) / SAMPLES
                    d = min(distance_to_segment(px, py, points[i], points[i + 1]) for i in range(len(points) - 1))
                    if d <= half:
                        inside += 1
            row.append(round(255 * inside / (SAMPLES * SAMPLES)))
        rows.append(row)
    return rows


def png(rows, colour):
    raw = bytearray()
    for row in rows:
        raw.append(0)  # no filter
        for alpha in row:
            if alpha == 0:
                raw += bytes(4)
            else:
                raw += bytes(colour) + bytes([alpha])

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) +
            chunk(b"IEND", b""))


def main():
    out = Path(sys.argv[1] if len(sys.argv) > 1 else ".")
    out.mkdir(parents=True, exist_ok=True)
    for glyph, (points, width) in GLYPHS.items():
        rows = coverage(points, width)
        for scheme, colour in COLOURS.items():
            path = out / f"kit-{glyph}-{scheme}.png"
            path.write_bytes(png(rows, colour))
            print(path, path.stat().st_size, "bytes")


if __name__ == "__main__":
    main()
