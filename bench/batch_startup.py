#!/usr/bin/python3
"""Whole-process time of batch runs of two builds side by side: `ryzo -version` and a tiny
`-sa` conversion (a 16 x 16 SMV frame to JPEG), interleaved run by run.

Usage: bench/batch_startup.py BEFORE_RYZO AFTER_RYZO [RUNS]
Used to check that batch runs do not pay for the viewer (its X libraries live in a module
that only interactive runs open). The first run of each is reported apart (cold caches).
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time


def tiny_frame(path):
    header = (b"{\nHEADER_BYTES=512;\nDIM=2;\nBYTE_ORDER=little_endian;\n"
              b"TYPE=unsigned_short;\nSIZE1=16;\nSIZE2=16;\n}\n")
    with open(path, "wb") as f:
        f.write(header.ljust(512, b" ") + bytes(range(256)) * 2)


def once(args):
    env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
    start = time.perf_counter()
    subprocess.run(args, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=True)
    return time.perf_counter() - start


def main():
    before, after = sys.argv[1], sys.argv[2]
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 40
    d = tempfile.mkdtemp(prefix="ryzo_batch_bench_")
    frame = os.path.join(d, "tiny.img")
    tiny_frame(frame)
    cases = {"-version": ["-version"],
             "-sa tiny.img tiny.jpg": ["-sa", frame, os.path.join(d, "tiny.jpg")]}
    for name, args in cases.items():
        times = {before: [], after: []}
        for _ in range(runs):
            for ryzo in (before, after):
                times[ryzo].append(once([ryzo] + args))
        medians = {}
        for label, ryzo in (("before", before), ("after", after)):
            t = times[ryzo]
            medians[label] = statistics.median(t[1:])
            print("%-24s %-6s first %6.2f ms  median %6.2f ms  min %6.2f ms"
                  % (name, label, t[0] * 1e3, medians[label] * 1e3, min(t[1:]) * 1e3))
        print("%-24s after / before = %.3f" % (name, medians["after"] / medians["before"]))


if __name__ == "__main__":
    main()
