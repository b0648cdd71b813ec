#!/usr/bin/python3
"""Packed decoding of a 3000 x 3000 image: fabio's compiled mar345 decoder beside ours.

Makes a detector-like frame, packs it with fabio's packer, times fabio's decoder on it, then
runs bench_packed on the same file in the same run and prints both.

Usage: bench/packed_vs_fabio.py [path of bench_packed]   (default: build/bench/bench_packed)
"""
import json
import os
import subprocess
import sys
import tempfile
import time

import numpy as np
import fabio.ext.mar345_IO as mar345_io

SIDE = 3000


def frame():
    rng = np.random.RandomState(3000)
    y, x = np.mgrid[0:SIDE, 0:SIDE]
    r = np.hypot(x - SIDE / 2.0, y - SIDE / 2.0)
    spots = ((x % 97 < 3) & (y % 89 < 3)) * 5000
    return (rng.poisson(20, (SIDE, SIDE)) + 2000.0 / (1 + r / 50) + spots).astype(np.int32)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    bench = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "build", "bench",
                                                               "bench_packed")
    image = frame()
    packed = mar345_io.compress_pck(image)
    start = packed.index(b"\n", 1) + 1
    # fabio's two decoders; told where the stream starts they skip the search for it.
    variants = {
        "default": {},
        "CCP4": dict(use_CCP4=True),
        "CCP4, stream start given": dict(version=1, normal_start=start, use_CCP4=True),
    }
    fabio_ms = {}
    for label, kw in variants.items():
        best = float("inf")
        for _ in range(5):
            t = time.perf_counter()
            values = mar345_io.uncompress_pck(packed, SIDE, SIDE, 0, **kw)
            best = min(best, time.perf_counter() - t)
        if not np.array_equal(values, image):
            sys.exit("fabio's %s decoder did not give the packed values back" % label)
        fabio_ms[label] = best * 1e3
    fastest = min(fabio_ms.values())
    with tempfile.NamedTemporaryFile(suffix=".pck") as f:
        f.write(packed)
        f.flush()
        env = dict(os.environ, RYZO_PACKED_BENCH_FILE=f.name)
        out = subprocess.run([bench, "--benchmark_format=json", "--benchmark_min_time=1"],
                             env=env, check=True, capture_output=True, text=True).stdout
    ours = {b["name"]: b["real_time"] for b in json.loads(out)["benchmarks"]}
    print("packed 3000 x 3000 (%d bytes), best wall time per decode:" % len(packed))
    for label, ms in fabio_ms.items():
        print("  fabio uncompress_pck, %-24s %8.1f ms" % (label, ms))
    for name, ms in ours.items():
        print("  ryzo %-41s %8.1f ms  (%.1fx faster than fabio's fastest)" % (name, ms, fastest / ms))


if __name__ == "__main__":
    main()
