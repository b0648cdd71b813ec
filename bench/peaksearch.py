#!/usr/bin/python3
"""Whole-process time of `ryzo -find_peaks` on a generated 4096 x 4096 SMV frame with about
1000 spots, against one read pass of the same image (reading the file, and loading it through
ryzo's own loader with -sa -printheader). Best of N runs each.

    bench/peaksearch.py RYZO [RUNS]
"""
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURE = os.path.join(HERE, "..", "tests", "fixtures", "make_peak_frames.py")


def best_of(runs, args, cwd):
    best = None
    for _ in range(runs):
        t0 = time.perf_counter()
        subprocess.run(args, cwd=cwd, check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        t = time.perf_counter() - t0
        best = t if best is None else min(best, t)
    return best * 1000


def main(argv):
    if len(argv) < 2:
        sys.stderr.write(__doc__)
        return 2
    ryzo = os.path.abspath(argv[1])
    runs = int(argv[2]) if len(argv) > 2 else 5
    with tempfile.TemporaryDirectory() as d:
        frame = os.path.join(d, "bench_4096.img")
        subprocess.run([sys.executable, FIXTURE, "--bench", frame], check=True)
        read = best_of(runs, ["cat", frame], d)
        load = best_of(runs, [ryzo, "-sa", "-printheader", frame], d)
        peaks = best_of(runs, [ryzo, "-find_peaks", frame], d)
        with open(os.path.join(d, "peaks.file")) as f:
            lines = sum(1 for _ in f) - 1
    print("%-36s %9.1f ms" % ("read the file (cat)", read))
    print("%-36s %9.1f ms" % ("load it (ryzo -sa -printheader)", load))
    print("%-36s %9.1f ms  (%d peaks written)" % ("ryzo -find_peaks, whole process", peaks, lines))
    print("search alone, estimated: %.1f ms = %.2f x the load" % (peaks - load, (peaks - load) / load))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
