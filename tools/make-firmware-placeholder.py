#!/usr/bin/env python3
"""Builds the placeholder firmware image the tool carries until the real one
replaces resources/firmware/firmware.bin (same size, any content: the tool
never looks inside; only the virtual gadget checks the header below).

    python3 tools/make-firmware-placeholder.py resources/firmware/firmware.bin

Header, what the virtual gadget's bootloader checks before it installs:
    0..39   "LORIKEET-PLACEHOLDER-FIRMWARE v0x80", NUL-padded
    40      firmware version (the low byte of the USB release number)
    41      flash layout version (its high byte)
    42..43  0
    44..47  image size in bytes, little-endian
    48..51  CRC-32 (the zlib one) of bytes 52 to the end, little-endian
The rest is a fixed pseudo-random filler, so the image is the same on every run.
"""
import struct
import sys
import zlib

SIZE = 7501
MARKER = b"LORIKEET-PLACEHOLDER-FIRMWARE v0x80"
HEADER = 52
VERSION = 0x80
LAYOUT = 0x03


def build():
    body = bytearray()
    state = 0x1F2E3D4C
    while len(body) < SIZE - HEADER:
        # xorshift32: a filler with no long runs of 0xFF, like real code.
        state ^= (state << 13) & 0xFFFFFFFF
        state ^= state >> 17
        state ^= (state << 5) & 0xFFFFFFFF
        body.append(state & 0xFF)
    header = MARKER.ljust(40, b"\0") + bytes([VERSION, LAYOUT, 0, 0])
    header += struct.pack("<II", SIZE, zlib.crc32(body) & 0xFFFFFFFF)
    image = header + body
    assert len(header) == HEADER and len(image) == SIZE
    return bytes(image)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    with open(sys.argv[1], "wb") as out:
        out.write(build())


if __name__ == "__main__":
    main()
