#!/usr/bin/env python3
"""Draws the program's 32 x 32, 16-colour icon: a small landscape whose right half is
scrambled into coloured noise. Writes zandrel.png (4-bit palette PNG) and zandrel.ico (the
same image as the Windows program's icon resource: one 4-bit DIB, opaque) beside this script.
Deterministic: running it again gives the same bytes."""

import struct
import zlib
from pathlib import Path

SIZE = 32

# The classic 16-colour palette.
PALETTE = [
    (0x00, 0x00, 0x00), (0x80, 0x00, 0x00), (0x00, 0x80, 0x00), (0x80, 0x80, 0x00),
    (0x00, 0x00, 0x80), (0x80, 0x00, 0x80), (0x00, 0x80, 0x80), (0xC0, 0xC0, 0xC0),
    (0x80, 0x80, 0x80), (0xFF, 0x00, 0x00), (0x00, 0xFF, 0x00), (0xFF, 0xFF, 0x00),
    (0x00, 0x00, 0xFF), (0xFF, 0x00, 0xFF), (0x00, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
]
BLACK, GREEN, NAVY, GREY, LIME, YELLOW, BLUE, AQUA, WHITE = 0, 2, 4, 8, 10, 11, 12, 14, 15


def landscape(x, y):
    if (x - 9) ** 2 + (y - 9) ** 2 <= 12:
        return YELLOW
    hill = 20 + ((x - 12) ** 2) // 24
    if y >= hill + 4:
        return GREEN
    if y >= hill:
        return LIME
    return AQUA if y > 12 else BLUE


def draw():
    pixels = [[landscape(x, y) for x in range(SIZE)] for y in range(SIZE)]
    state = 0x5A616E64
    for by in range(2, SIZE - 2, 2):
        for bx in range(17, SIZE - 2, 2):
            state = (state * 1103515245 + 12345) & 0xFFFFFFFF
            colour = (state >> 16) & 15
            for y in (by, by + 1):
                for x in (bx, bx + 1):
                    pixels[y][x] = colour
    for y in range(SIZE):
        pixels[y][16] = WHITE
    for i in range(SIZE):
        for x, y in ((i, 0), (i, SIZE - 1), (0, i), (SIZE - 1, i)):
            pixels[y][x] = NAVY
        for x, y in ((i, 1), (1, i)):
            if 0 < i < SIZE - 1:
                pixels[y][x] = GREY
    return pixels


def png(pixels):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    rows = b""
    for row in pixels:
        rows += b"\0" + bytes((row[x] << 4) | row[x + 1] for x in range(0, SIZE, 2))
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 4, 3, 0, 0, 0)  # 4-bit palette
    palette = b"".join(bytes(rgb) for rgb in PALETTE)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"PLTE", palette)
            + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def ico(pixels):
    # A DIB image: its header (height doubled: colour rows, then the AND mask), the
    # palette, the 4-bit rows bottom-up, and a mask of zeros (every pixel shows).
    stride, mask_stride = SIZE // 2, 4
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, 2 * SIZE, 1, 4, 0, 0, 0, 0, 16, 0)
    palette = b"".join(bytes((b, g, r, 0)) for r, g, b in PALETTE)
    rows = b"".join(bytes((row[x] << 4) | row[x + 1] for x in range(0, SIZE, 2)) for row in reversed(pixels))
    image = header + palette + rows + bytes(mask_stride * SIZE)
    assert len(rows) == stride * SIZE
    directory = struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", SIZE, SIZE, 16, 0, 1, 4, len(image), 22)
    return directory + image


if __name__ == "__main__":
    Path(__file__).with_name("zandrel.png").write_bytes(png(draw()))
    Path(__file__).with_name("zandrel.ico").write_bytes(ico(draw()))
