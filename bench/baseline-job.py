#!/usr/bin/env python3
"""The whole scramble job as a numpy + Pillow script, the other yardstick of
bench/job-vs-baseline.sh: Pillow reads the picture, numpy makes every key at once with a
vectorised jump-ahead of the keystream and XORs them in, and the 32-bit BMP is written as
zandrel-cli writes it.

usage: baseline-job.py IN OUT
"""

import struct
import sys

import numpy as np
from PIL import Image

KEY_SEED = 0x5A616E64
RESEED_MULTIPLIER = 22695477
DRAW_MULTIPLIER = 0x0000015A00004E35
MASK64 = (1 << 64) - 1


def key_states(count, seed=KEY_SEED):
    """The keystream state after each of the first `count` draws after a reseed."""
    states = np.empty(count, dtype=np.uint64)
    if count == 0:
        return states
    seeded = (seed * RESEED_MULTIPLIER + 1) & 0xFFFFFFFF
    states[0] = (seeded * DRAW_MULTIPLIER + 1) & MASK64
    # The states so far, jumped ahead by as many draws as there are, give the next as many:
    # state after k more draws = A_k * state + C_k (mod 2^64), and the jump doubles each time.
    a, c = DRAW_MULTIPLIER, 1
    filled = 1
    while filled < count:
        n = min(filled, count - filled)
        states[filled:filled + n] = states[:n] * np.uint64(a) + np.uint64(c)
        filled += n
        a, c = (a * a) & MASK64, (a * c + c) & MASK64
    return states


def main(argv):
    if len(argv) != 3:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    with Image.open(argv[1]) as image:
        rgb = np.asarray(image.convert("RGB"), dtype=np.uint32)  # rows from the top
    height, width = rgb.shape[:2]
    words = rgb[:, :, 2] | rgb[:, :, 1] << 8 | rgb[:, :, 0] << 16
    keys = (key_states(width * height) >> np.uint64(32)).astype(np.uint32) & np.uint32(0xFFFFFF)
    words ^= keys.reshape(height, width)

    image_size = 4 * width * height
    header = struct.pack("<2sIHHI", b"BM", 54 + image_size, 0, 0, 54)
    header += struct.pack("<IiiHHIIiiII", 40, width, height, 1, 32, 0, image_size, 0, 0, 0, 0)
    with open(argv[2], "wb") as out:
        out.write(header)
        out.write(np.ascontiguousarray(words[::-1]).astype("<u4").tobytes())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
