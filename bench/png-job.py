#!/usr/bin/env python3
"""The PNG scramble job as a numpy + Pillow script, the yardstick of bench/png-job.sh:
Pillow reads the PNG, numpy XORs every key at once (the keystream of baseline-job.py) and
Pillow writes the PNG at its default settings.

usage: png-job.py IN OUT
"""

import os
import sys

import numpy as np
from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from importlib import import_module

key_states = import_module("baseline-job").key_states


def main(argv):
    if len(argv) != 3:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    with Image.open(argv[1]) as image:
        rgb = np.array(image.convert("RGB"))
    height, width = rgb.shape[:2]
    keys = (key_states(width * height) >> np.uint64(32)).astype(np.uint32).reshape(height, width)
    rgb[:, :, 0] ^= (keys >> 16).astype(np.uint8)
    rgb[:, :, 1] ^= (keys >> 8).astype(np.uint8)
    rgb[:, :, 2] ^= keys.astype(np.uint8)
    Image.fromarray(rgb).save(argv[2])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
