#!/usr/bin/python3
"""How the HDF5 header listing grows with a file's objects: `ryzo -sa` converting (to SMV) a
small image that sits beside one group of N one-value data sets, for N from 1,000 to 100,000,
in both group layouts (symbol tables, as h5py writes by default, and the newest format's
indexed link storage), and a file of 1,000 nested groups. Prints the seconds and the peak
resident memory of each fresh run.

Usage: hdf5_listing.py [BUILD_DIR] [--before OLD_DIR] [--timeout SECONDS] [--sizes N,N,...]
  --before OLD_DIR: also run the `ryzo` in OLD_DIR (a saved earlier build: the executable with
                    its format modules beside it) on every case, for a before/after pair.
  --timeout:        a run taking longer is stopped and shown as "> SECONDS" (default 300).
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile

import h5py
import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
argv, before, timeout, sizes = [], None, 300.0, [1000, 5000, 10000, 100000]
_args = iter(sys.argv[1:])
for _a in _args:
    if _a == "--before":
        before = next(_args)
    elif _a == "--timeout":
        timeout = float(next(_args))
    elif _a == "--sizes":
        sizes = [int(n) for n in next(_args).split(",")]
    else:
        argv.append(_a)
build = argv[0] if argv else os.path.join(HERE, "..", "build")
work = tempfile.mkdtemp(prefix="ryzo_bench_listing_")


def flat(n, libver):
    path = os.path.join(work, "flat_%d_%s.h5" % (n, libver))
    with h5py.File(path, "w", libver=libver) as f:
        f["entry/data/data"] = np.arange(64 * 64, dtype=np.uint16).reshape(64, 64)
        g = f.create_group("values")
        for i in range(n):
            g["v%06d" % i] = np.int32(i)
    return path


def nested(n):
    path = os.path.join(work, "nested_%d.h5" % n)
    with h5py.File(path, "w") as f:
        f["entry/data/data"] = np.arange(64 * 64, dtype=np.uint16).reshape(64, 64)
        g = f
        for _ in range(n):
            g = g.create_group("g")
    return path


def run(ryzo, path):
    """(seconds or None when stopped, peak resident MB) of one fresh conversion, as measured by
    /usr/bin/time around the process alone."""
    out, usage = os.path.join(work, "out.img"), os.path.join(work, "usage.txt")
    for old in (out, usage):
        if os.path.exists(old):
            os.remove(old)
    p = subprocess.Popen(["/usr/bin/time", "-f", "%e %M", "-o", usage, ryzo, "-sa", path, out],
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                         start_new_session=True)
    try:
        p.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        os.killpg(p.pid, signal.SIGKILL)  # the timer and the conversion it runs
        p.wait()
        return None, None
    seconds, kb = open(usage).read().split()[-2:]
    if p.returncode != 0 or not os.path.exists(out):
        return float("nan"), float(kb) / 1024
    return float(seconds), float(kb) / 1024


def show(label, ryzo_dir, path):
    seconds, mb = run(os.path.join(ryzo_dir, "ryzo"), path)
    text = "> %.0f s" % timeout if seconds is None else "%.2f s, %.0f MB" % (seconds, mb)
    print("%-40s %s" % (label, text))
    sys.stdout.flush()


cases = [("%d data sets, %s" % (n, layout), lambda n=n, lv=lv: flat(n, lv))
         for n in sizes for layout, lv in (("symbol tables", "earliest"),
                                           ("indexed links", "latest"))]
cases.append(("1000 nested groups", lambda: nested(1000)))
for label, make in cases:
    path = make()
    if before:
        show(label + " (before)", before, path)
    show(label, build, path)
    os.remove(path)
shutil.rmtree(work)
