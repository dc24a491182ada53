#!/usr/bin/env python3
"""Draws the program icon (a lorikeet's head in its colours) as a 64x64 PNG."""
import math
import struct
import sys
import zlib

SIZE = 64


def colour_at(x, y):
    cx, cy = x - 32 + 0.5, y - 32 + 0.5
    r = math.hypot(cx, cy)
    if r > 30:
        return (0, 0, 0, 0)
    if r > 28:
        return (20, 40, 30, 255)                      # outline
    if math.hypot(cx + 8, cy + 6) < 5:
        return (255, 255, 255, 255) if math.hypot(cx + 8, cy + 6) > 2.5 else (20, 20, 20, 255)
    if cx > 8 and abs(cy + 2) < 7 - (cx - 8) * 0.5:
        return (235, 70, 40, 255)                     # beak
    if cy < -4:
        return (40, 70, 200, 255)                     # blue head
    if cy < 8:
        return (250, 150, 30, 255)                    # orange chest
    return (40, 170, 70, 255)                         # green body


def png(pixels):
    raw = b"".join(b"\x00" + bytes(c for px in row for c in px) for row in pixels)
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


if __name__ == "__main__":
    out = sys.argv[1] if len(sys.argv) > 1 else "resources/lorikeet.png"
    with open(out, "wb") as f:
        f.write(png([[colour_at(x, y) for x in range(SIZE)] for y in range(SIZE)]))
