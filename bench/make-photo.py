#!/usr/bin/env python3
"""A photograph of SIDE x SIDE pixels for the PNG benchmarks: one of the public photographs
Debian's python3-skimage ships, enlarged, with a camera's fine grain so that it compresses
as a photograph does, not as a smooth drawing. Writes it as PNG (Pillow's defaults) and as
a 24-bit BMP.

usage: make-photo.py SIDE OUT.png OUT.bmp
"""

import sys

import numpy as np
from PIL import Image


def main(argv):
    side = int(argv[1])
    try:
        from skimage import data
        base = Image.fromarray(data.astronaut())
    except Exception:  # no skimage: a gradient stands in for the photograph
        y, x = np.mgrid[0:512, 0:512]
        base = Image.fromarray(np.dstack([x // 2, y // 2, (x + y) // 4]).astype(np.uint8))
    photo = np.asarray(base.convert("RGB").resize((side, side), Image.BICUBIC)).astype(np.int16)
    grain = np.random.default_rng(1).normal(0, 3, photo.shape).astype(np.int16)
    photo = np.clip(photo + grain, 0, 255).astype(np.uint8)
    Image.fromarray(photo).save(argv[2])
    Image.fromarray(photo).save(argv[3])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
