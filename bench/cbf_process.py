#!/usr/bin/python3
"""Whole-process time of `ryzo -sa frame.cbf frame.jpg` on the Pilatus 6M frame, side by side
with fabio + PIL doing the same (read, contrast from percentiles, grey JPEG). Prints the best
of N runs of each and their ratio.

Usage: cbf_process.py RYZO [SHARED_DATA_DIR] [RUNS]
"""
import gzip
import os
import subprocess
import sys
import tempfile
import time

ryzo = sys.argv[1]
shared = sys.argv[2] if len(sys.argv) > 2 else os.path.join(
    os.path.dirname(os.path.abspath(__file__)), "..", "..", "shared", "data")
runs = int(sys.argv[3]) if len(sys.argv) > 3 else 5

FABIO_PIL = r"""
import sys, numpy as np, fabio
from PIL import Image
data = fabio.open(sys.argv[1]).data
lo, hi = np.percentile(data[data >= 0], [1, 99.5])
pic = np.clip((data - lo) * (255.0 / max(hi - lo, 1)), 0, 255).astype(np.uint8)
Image.fromarray(255 - pic).save(sys.argv[2], quality=75)
"""


def best(cmd):
    times = []
    for _ in range(runs):
        t0 = time.perf_counter()
        subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        times.append(time.perf_counter() - t0)
    return min(times)


with tempfile.TemporaryDirectory() as tmp:
    frame = os.path.join(tmp, "frame.cbf")
    with gzip.open(os.path.join(shared, "pilatus6m_full.cbf.gz"), "rb") as f:
        open(frame, "wb").write(f.read())
    script = os.path.join(tmp, "fabio_pil.py")
    open(script, "w").write(FABIO_PIL)
    ours = best([ryzo, "-sa", frame, os.path.join(tmp, "ryzo.jpg")])
    theirs = best(["/usr/bin/python3", script, frame, os.path.join(tmp, "fabio.jpg")])
    print(f"ryzo -sa frame.cbf frame.jpg: {ours * 1000:.1f} ms")
    print(f"fabio + PIL:                  {theirs * 1000:.1f} ms")
    print(f"ratio: {ours / theirs:.3f} (target at most 0.333)")
