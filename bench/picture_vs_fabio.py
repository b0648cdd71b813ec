#!/usr/bin/python3
"""Whole-process picture conversion of a 4096 x 4096 SMV frame: `ryzo -sa frame.img frame.jpg`
beside the same job done with fabio and PIL (read, min/max contrast, 8-bit map, JPEG), in one
run. Prints the best of several wall-clock times of each and their ratio (target: ryzo at most
half the time of fabio + PIL).

Usage: picture_vs_fabio.py [path/to/ryzo] [repeats]
"""
import os
import subprocess
import sys
import tempfile
import time

import fabio
import numpy as np
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))


def fabio_pil(src, dst):
    data = fabio.open(src).data.astype(np.float32)
    lo, hi = float(data.min()), float(data.max())
    scaled = np.clip((data - lo) * (255.0 / max(hi - lo, 1.0)), 0, 255).astype(np.uint8)
    Image.fromarray(scaled).save(dst, quality=75)


def best_of(fn, repeats):
    times = []
    for _ in range(repeats):
        t = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t)
    return min(times)


def main():
    ryzo = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "build", "ryzo")
    repeats = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "frame.img")
        subprocess.run([sys.executable, os.path.join(HERE, "..", "scripts", "make_demo_frame.py"),
                        src, "4096"], check=True)
        out_r, out_f = os.path.join(tmp, "ryzo.jpg"), os.path.join(tmp, "fabio.jpg")

        def run_ryzo():
            subprocess.run([ryzo, "-sa", src, out_r], check=True, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)

        t_ryzo = best_of(run_ryzo, repeats)
        t_fabio = best_of(lambda: fabio_pil(src, out_f), repeats)
    print(f"ryzo -sa frame.img frame.jpg (4096 x 4096): {t_ryzo * 1000:.1f} ms")
    print(f"fabio + PIL, same job:                      {t_fabio * 1000:.1f} ms")
    print(f"ratio ryzo / fabio+PIL: {t_ryzo / t_fabio:.2f} (target <= 0.50)")
    return 0 if t_ryzo <= 0.5 * t_fabio else 1


if __name__ == "__main__":
    sys.exit(main())
