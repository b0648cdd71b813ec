#!/usr/bin/python3
"""Load + show per image with warm buffers: `RYZO_LOOPS=N ryzo -benchmark frame` on a private
Xvfb (its "Time:" line over N loads: read, statistics, contrast, mapping, picture into the
600 x 600 Image window) beside fabio + PIL doing read + min/max contrast + 8-bit map of the
same file in-process, best of a few runs, in one run of this script. Frames: a 4096 x 4096
16-bit SMV and the Pilatus 6M CBF of ../shared/data (decompressed first, so both read the same
plain file). Also the whole-process (cold) time of one `ryzo -exit` load. Target: ryzo's time
per image at most one quarter of fabio + PIL's.

Usage: display_vs_fabio.py [path/to/ryzo] [loops] [rounds] [--old OLD_RYZO]
  --old: also the older build, interleaved round by round with the new one and the peer.
"""
import gzip
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import fabio
import numpy as np
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
from xvfb import Xvfb  # noqa: E402


def fabio_pil(src):
    data = fabio.open(src).data.astype(np.float32)
    lo, hi = float(data.min()), float(data.max())
    scaled = np.clip((data - lo) * (255.0 / max(hi - lo, 1.0)), 0, 255).astype(np.uint8)
    return Image.fromarray(scaled)


def best_of(fn, repeats):
    times = []
    for _ in range(repeats):
        t = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t)
    return min(times)


def ryzo_per_image(ryzo, env, src, loops):
    p = subprocess.run([ryzo, "-benchmark", src], env=dict(env, RYZO_LOOPS=str(loops)),
                       capture_output=True, text=True, check=True)
    total = float(re.search(r"Time: ([0-9.]+)", p.stderr).group(1))
    return total / loops


def main():
    args, old = [], None
    it = iter(sys.argv[1:])
    for a in it:
        if a == "--old":
            old = next(it)
        else:
            args.append(a)
    ryzo = args[0] if args else os.path.join(HERE, "..", "build", "ryzo")
    loops = int(args[1]) if len(args) > 1 else 50
    rounds = int(args[2]) if len(args) > 2 else 3
    builds = ([("before", old)] if old else []) + [("ryzo", ryzo)]
    data = os.path.join(HERE, "..", "..", "shared", "data")
    with tempfile.TemporaryDirectory() as tmp, Xvfb(depth=24) as x:
        frames = []
        smv = os.path.join(tmp, "frame.img")
        subprocess.run([sys.executable, os.path.join(HERE, "..", "scripts", "make_demo_frame.py"),
                        smv, "4096"], check=True, stdout=subprocess.DEVNULL)
        frames.append(("4096 x 4096 SMV", smv))
        cbf_gz = os.path.join(data, "pilatus6m_full.cbf.gz")
        if os.path.exists(cbf_gz):
            cbf = os.path.join(tmp, "pilatus6m.cbf")
            with gzip.open(cbf_gz) as f, open(cbf, "wb") as g:
                shutil.copyfileobj(f, g)
            frames.append(("Pilatus 6M CBF", cbf))
        env = x.env()
        for name, src in frames:
            # Rounds interleave the builds and the peer, so load on the machine falls on all.
            warm = {b: [] for b, _ in builds}
            cold = {b: [] for b, _ in builds}
            ref = []
            for _ in range(rounds):
                ref.append(best_of(lambda: fabio_pil(src), 1))
                for b, exe in builds:
                    warm[b].append(ryzo_per_image(exe, env, src, loops))
                    cold[b].append(best_of(lambda: subprocess.run(
                        [exe, "-exit", src], env=env, check=True, capture_output=True), 1))
            rm = statistics.median(ref)
            for b, _ in builds:
                wm = statistics.median(warm[b])
                print("%-16s %-6s load+show %6.1f ms/image (min %6.1f, warm, %d loads)  whole "
                      "process %7.1f ms (min %7.1f)  fabio+PIL %6.1f ms (min %6.1f)  ratio by "
                      "medians %.3f (target <= 0.25)"
                      % (name, b, wm * 1e3, min(warm[b]) * 1e3, loops,
                         statistics.median(cold[b]) * 1e3, min(cold[b]) * 1e3, rm * 1e3,
                         min(ref) * 1e3, wm / rm))


if __name__ == "__main__":
    main()
