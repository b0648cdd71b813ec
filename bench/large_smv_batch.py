#!/usr/bin/python3
"""Batch conversions of large 16-bit SMV frames by several builds, interleaved run by run.

Every case runs whole-process (cold: a fresh `ryzo`, fresh memory for the image) and warm
(bench_batch_warm: the same run looped inside one process, the image buffer kept from the run
before, as when the viewer loads the next frame of a series). The builds take turns within
every round, so load on the machine falls on all of them alike; medians are over the rounds.
Frames: synthetic SMV frames written here (scripts/make_demo_frame.py) from 1024 to 6144
pixels a side, little- and big-endian, the 4096 frame as MarCCD, and the SMV files of the
shared data folder.
Outputs: JPEG, palette TIFF and SMV.

Usage: large_smv_batch.py BUILD_DIR... [--runs N] [--loops L] [--only TEXT] [--shared DIR]
  BUILD_DIR: a build directory (ryzo, its format modules, bench/bench_batch_warm).
  --runs N:  rounds (default 25); --loops L: warm runs per process and round (default 5).
  --only TEXT: only the cases whose label contains TEXT (repeatable).
"""
import os
import statistics
import subprocess
import sys
import tempfile

from process_times import fresh

HERE = os.path.dirname(os.path.abspath(__file__))
PY = "/usr/bin/python3"


def warm(tool, loops, args):
    """Median wall ms of one warm run (bench_batch_warm prints 'median M best B')."""
    out = subprocess.run([tool, str(loops)] + args, capture_output=True, text=True, check=True)
    return float(out.stdout.split()[1])


def frames(tmp, shared):
    import numpy as np
    files = []
    for side in (1024, 2048, 4096, 6144):
        path = os.path.join(tmp, f"smv{side}.img")
        subprocess.run([PY, os.path.join(HERE, "..", "scripts", "make_demo_frame.py"), path,
                        str(side)], check=True, stdout=subprocess.DEVNULL)
        files.append(path)
    # The 4096 frame again in big-endian order: the reader swaps every block.
    src = os.path.join(tmp, "smv4096.img")
    raw = open(src, "rb").read()
    header = raw[:512].replace(b"little_endian", b"big_endian   ")
    words = np.frombuffer(raw[512:], dtype="<u2").astype(">u2")
    path = os.path.join(tmp, "smv4096_big.img")
    with open(path, "wb") as f:
        f.write(header + words.tobytes())
    files.append(path)
    # The same values as a MarCCD frame (4096-byte header, then the pixels), which the reader
    # widens in place: the other road of the fused 16-bit statistics.
    head = bytearray(4096)
    head[0:4] = b"II*\0"
    for off, v in {1052: 1234, 1104: 4096, 1108: 4096, 1112: 2, 1116: 8192, 1120: 16,
                   1128: 65535, 1796: 79000, 1800: 79000, 1932: 100000}.items():
        head[off:off + 4] = v.to_bytes(4, "little")
    path = os.path.join(tmp, "marccd4096.mccd")
    with open(path, "wb") as f:
        f.write(bytes(head) + raw[512:])
    files.append(path)
    if os.path.isdir(shared):
        files += [os.path.join(shared, n) for n in sorted(os.listdir(shared))
                  if n.endswith(".img")]
    return files


def main():
    builds, runs, loops, only = [], 25, 5, []
    shared = os.path.join(HERE, "..", "..", "shared", "data")
    it = iter(sys.argv[1:])
    for a in it:
        if a == "--runs":
            runs = int(next(it))
        elif a == "--loops":
            loops = int(next(it))
        elif a == "--only":
            only.append(next(it))
        elif a == "--shared":
            shared = next(it)
        else:
            builds.append(os.path.abspath(a))
    if not builds:
        print(__doc__)
        return 2
    with open("/proc/loadavg") as f:
        print("load before:", f.read().strip())
    with tempfile.TemporaryDirectory() as tmp:
        cases = []
        for src in frames(tmp, shared):
            for ext in ("jpg", "tif", "img"):
                label = f"{os.path.basename(src)} -> {ext}"
                if not only or any(o in label for o in only):
                    cases.append((label, src, ext))
        print(f"{runs} interleaved rounds; warm: median of {loops} runs in one process a round")
        print(f"{'case':28} {'build':>28} {'cold wall':>9} {'cold CPU':>9} {'warm':>8}")
        for label, src, ext in cases:
            cold = {b: [] for b in builds}
            hot = {b: [] for b in builds}
            for _ in range(runs):
                for b in builds:
                    out = os.path.join(tmp, f"out.{ext}")
                    if os.path.exists(out):
                        os.remove(out)
                    cold[b].append(fresh([os.path.join(b, "ryzo"), "-sa", src, out]))
                    if os.path.exists(out):
                        os.remove(out)
                    # An SMV output is written once: later runs would refuse to overwrite it.
                    if ext != "img":
                        hot[b].append(warm(os.path.join(b, "bench", "bench_batch_warm"), loops,
                                           ["-sa", src, out]))
            for b in builds:
                wall = statistics.median(s[0] for s in cold[b])
                cpu = statistics.median(s[1] for s in cold[b])
                w = f"{statistics.median(hot[b]):8.2f}" if hot[b] else f"{'-':>8}"
                print(f"{label:28} {b[-28:]:>28} {wall:9.2f} {cpu:9.2f} {w}", flush=True)
    with open("/proc/loadavg") as f:
        print("load after:", f.read().strip())
    return 0


if __name__ == "__main__":
    sys.exit(main())
