#!/usr/bin/python3
"""Whole-process time of batch runs of two builds side by side: `ryzo -version` and a tiny
`-sa` conversion (a 16 x 16 SMV frame to JPEG), interleaved run by run; wall time and CPU time (user + system, less sensitive to a
loaded machine).

Usage: bench/batch_startup.py BEFORE_RYZO AFTER_RYZO [RUNS]
Used to check that batch runs do not pay for the viewer (its X libraries live in a module
that only interactive runs open). The first run of each is reported apart (cold caches).
"""
import os
import resource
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
    """Wall time and CPU time (user + system) of one whole run."""
    env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    subprocess.run(args, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=True)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall, cpu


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
            wall = [t[0] for t in times[ryzo]]
            cpu = [t[1] for t in times[ryzo]]
            medians[label] = (statistics.median(wall[1:]), statistics.median(cpu[1:]))
            print("%-24s %-6s first %6.2f ms  wall median %6.2f ms  min %6.2f ms  "
                  "cpu median %6.2f ms" % (name, label, wall[0] * 1e3, medians[label][0] * 1e3,
                                           min(wall[1:]) * 1e3, medians[label][1] * 1e3))
        print("%-24s after / before: wall %.3f, cpu %.3f"
              % (name, medians["after"][0] / medians["before"][0],
                 medians["after"][1] / medians["before"][1]))

if __name__ == "__main__":
    main()
