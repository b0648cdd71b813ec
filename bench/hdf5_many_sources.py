#!/usr/bin/python3
"""A virtual HDF5 data set drawing each of its rows from a file of its own (1,100 files by
default), read whole by `ryzo -sa -tiff32`: wall and CPU medians of interleaved runs of a new
and an old build, and whether each build's image holds h5py's values; beside them, h5py reading
the same data set in a process of its own, less what that process spends without the read
(starting and importing h5py). A soft limit of open files (e.g. 1024) can be set for the runs;
the hard limit is left as it is.

The files are written with h5py into a private temporary folder, removed afterwards.

Usage: hdf5_many_sources.py NEW_BUILD [OLD_BUILD] [ROUNDS] [SOURCES] [SOFT_LIMIT]
"""
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np
import tifffile

from many_sources_files import write_rows

new = sys.argv[1]
old = sys.argv[2] if len(sys.argv) > 2 and sys.argv[2] != "-" else None
rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 11
sources = int(sys.argv[4]) if len(sys.argv) > 4 else 1100
soft = int(sys.argv[5]) if len(sys.argv) > 5 else None
width = 16


def limit():
    if soft is not None:
        resource.setrlimit(resource.RLIMIT_NOFILE,
                           (soft, resource.getrlimit(resource.RLIMIT_NOFILE)[1]))


def timed(ryzo, master, out, want):
    """Wall and CPU seconds of one run, and whether it wrote h5py's values."""
    if os.path.exists(out):
        os.remove(out)
    t0 = time.perf_counter()
    proc = subprocess.Popen([ryzo, "-sa", "-tiff32", master, out], stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, preexec_fn=limit)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - t0
    right = status == 0 and os.path.exists(out) and np.array_equal(tifffile.imread(out), want)
    return wall, usage.ru_utime + usage.ru_stime, right


H5PY_READ = "import sys, h5py\nif sys.argv[2] == 'read':\n" \
            "    with h5py.File(sys.argv[1], 'r') as f:\n        f['entry/data/data'][()]\n"


def h5py_timed(master, what):
    """Wall and CPU seconds of a process that imports h5py and, with what 'read', reads."""
    t0 = time.perf_counter()
    proc = subprocess.Popen([sys.executable, "-c", H5PY_READ, master, what], preexec_fn=limit)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - t0
    return wall, usage.ru_utime + usage.ru_stime, status == 0


def main():
    folder = tempfile.mkdtemp(prefix="ryzo_bench_sources_")
    try:
        master, want = write_rows(folder, sources, width)
        builds = {"new": os.path.join(new, "ryzo")}
        if old:
            builds["old"] = os.path.join(old, "ryzo")
        runs = {b: ([], [], []) for b in list(builds) + ["h5py", "import"]}
        for _ in range(rounds):
            for b, ryzo in builds.items():
                wall, cpu, right = timed(ryzo, master, os.path.join(folder, "out.tif"), want)
                for k, v in enumerate((wall, cpu, right)):
                    runs[b][k].append(v)
            for b, what in (("h5py", "read"), ("import", "none")):
                for k, v in enumerate(h5py_timed(master, what)):
                    runs[b][k].append(v)
        print("%d sources, soft limit %s, medians of %d interleaved rounds" %
              (sources, soft if soft is not None else "as given", rounds))
        print("  %-5s %9s %9s %12s" % ("build", "wall ms", "cpu ms", "right runs"))
        for b in builds:
            walls, cpus, rights = runs[b]
            print("  %-5s %9.0f %9.0f %7d of %d" % (b, statistics.median(walls) * 1000,
                                                      statistics.median(cpus) * 1000,
                                                      sum(rights), len(rights)))
        if old:
            print("  new/old wall %.2f" % (statistics.median(runs["new"][0]) /
                                           statistics.median(runs["old"][0])))
        read = [statistics.median(runs["h5py"][k]) - statistics.median(runs["import"][k])
                for k in (0, 1)]
        print("  h5py's read (its import subtracted): wall %.0f ms, cpu %.0f ms" %
              (read[0] * 1000, read[1] * 1000))
        for b in builds:
            print("  %s/h5py: wall %.2f, cpu %.2f" % (
                b, statistics.median(runs[b][0]) / read[0], statistics.median(runs[b][1]) / read[1]))
    finally:
        shutil.rmtree(folder, ignore_errors=True)


main()
