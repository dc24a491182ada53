#!/usr/bin/env python3
"""Writes a few small made-up FDS images for demonstrations and pictures.

    python3 tools/make_demo_disks.py FOLDER

The games hold no program: each side has a disk information block, a file
count and a few files of patterned bytes, which is all the tool needs to
list, read, write and serve them. Nothing here comes from a real disk.
"""
import os
import sys

SIDE_BYTES = 65500
KINDS = {"PRG": 0, "CHR": 1, "NT": 2}

# name: (game code, version, licensee, made (Showa year, month, day),
#        per side: a list of (file name, kind, load address, size))
GAMES = {
    "alpha.fds": ("ALP", 0, 0x01, (0x61, 0x02, 0x21),
                  [[("KYODAKU-", "CHR", 0x2800, 224), ("ALPHAPRG", "PRG", 0x6000, 0x6000),
                    ("ALPHACHR", "CHR", 0x0000, 0x2000)]]),
    "bravo.fds": ("BRV", 1, 0x01, (0x61, 0x07, 0x04),
                  [[("KYODAKU-", "CHR", 0x2800, 224), ("BRAVO-1", "PRG", 0x6000, 0x7000)],
                   [("BRAVO-2", "PRG", 0x6000, 0x7000), ("BRAVOCHR", "CHR", 0x0000, 0x2000)]]),
    "charlie.fds": ("CHL", 0, 0x01, (0x62, 0x11, 0x15),
                    [[("KYODAKU-", "CHR", 0x2800, 224), ("CHARLIE", "PRG", 0x6000, 0x4000),
                      ("SAVE", "PRG", 0x6000, 0x0100)]]),
    "delta.fds": ("DLT", 0, 0x01, (0x62, 0x03, 0x10),
                  [[("KYODAKU-", "CHR", 0x2800, 224), ("DELTA-A", "PRG", 0x6000, 0x5000),
                    ("DELTACHR", "CHR", 0x0000, 0x2000)],
                   [("DELTA-B", "PRG", 0x6000, 0x6000), ("DELTASAV", "PRG", 0x7F00, 0x0100)]]),
}


def info_block(code, version, licensee, made, side, file_count):
    block = bytearray(56)
    block[0] = 0x01
    block[1:15] = b"*NINTENDO-HVC*"
    block[15] = licensee
    block[16:19] = code.encode("ascii")
    block[19] = ord(" ")
    block[20] = version
    block[21] = side
    block[22] = 0  # the first disk of the game
    block[25] = file_count - 1  # boot files: up to the last one
    block[31:34] = bytes(made)
    block[34] = 0x49  # Japan
    block[53] = side  # the side it really is, as the disk says
    return bytes(block)


def file_blocks(number, name, kind, load, size, seed):
    header = bytearray(16)
    header[0] = 0x03
    header[1] = number
    header[2] = number
    header[3:11] = name.encode("ascii").ljust(8)
    header[11:13] = load.to_bytes(2, "little")
    header[13:15] = size.to_bytes(2, "little")
    header[15] = KINDS[kind]
    data = bytes((i * 7 + seed * 31 + (i >> 8)) & 0xFF for i in range(size))
    return bytes(header) + b"\x04" + data


def side_bytes(game, side_number):
    code, version, licensee, made, sides = GAMES[game]
    files = sides[side_number]
    out = info_block(code, version, licensee, made, side_number, len(files))
    out += bytes([0x02, len(files)])
    for number, (name, kind, load, size) in enumerate(files):
        out += file_blocks(number, name, kind, load, size, seed=len(game) + side_number * 3 + number)
    if len(out) > SIDE_BYTES:
        sys.exit(f"{game} side {side_number}: {len(out)} bytes do not fit a side")
    return out.ljust(SIDE_BYTES, b"\x00")


def image_bytes(game):
    sides = GAMES[game][4]
    header = b"FDS\x1a" + bytes([len(sides)]) + bytes(11)
    return header + b"".join(side_bytes(game, n) for n in range(len(sides)))


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_demo_disks.py FOLDER")
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for game in GAMES:
        with open(os.path.join(folder, game), "wb") as f:
            f.write(image_bytes(game))


if __name__ == "__main__":
    main()
