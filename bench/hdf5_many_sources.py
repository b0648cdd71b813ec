#!/usr/bin/python3
"""A virtual HDF5 data set drawing each of its rows from a file of its own (1,100 files by
default), read whole by `ryzo -sa -tiff32`: wall and CPU medians of interleaved runs of a new
and an old build, and whether each build's image holds h5py's values. A soft limit of open
files (e.g. 1024) can be set for the runs; the hard limit is left as it is.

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

import h5py
import numpy as np
import tifffile

new = sys.argv[1]
old = sys.argv[2] if len(sys.argv) > 2 and sys.argv[2] != "-" else None
rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 11
sources = int(sys.argv[4]) if len(sys.argv) > 4 else 1100
soft = int(sys.argv[5]) if len(sys.argv) > 5 else None
width = 16


def write(folder):
    layout = h5py.VirtualLayout(shape=(sources, width), dtype=np.int32)
    for i in range(sources):
        name = "row%05d.h5" % i
        with h5py.File(os.path.join(folder, name), "w") as f:
            f["data"] = (np.arange(width, dtype=np.int32) + 100 * i + 1).reshape(1, width)
        layout[i:i + 1] = h5py.VirtualSource(name, "data", shape=(1, width))
    master = os.path.join(folder, "master.h5")
    with h5py.File(master, "w") as f:
        f.create_virtual_dataset("entry/data/data", layout, fillvalue=0)
    with h5py.File(master, "r") as f:
        return master, f["entry/data/data"][()]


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


def main():
    folder = tempfile.mkdtemp(prefix="ryzo_bench_sources_")
    try:
        master, want = write(folder)
        builds = {"new": os.path.join(new, "ryzo")}
        if old:
            builds["old"] = os.path.join(old, "ryzo")
        runs = {b: ([], [], []) for b in builds}
        for _ in range(rounds):
            for b, ryzo in builds.items():
                wall, cpu, right = timed(ryzo, master, os.path.join(folder, "out.tif"), want)
                for k, v in enumerate((wall, cpu, right)):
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
    finally:
        shutil.rmtree(folder, ignore_errors=True)


main()
