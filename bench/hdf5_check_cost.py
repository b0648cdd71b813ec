#!/usr/bin/python3
"""What the HDF5 reader's file checks cost, side by side with another build: for each HDF5 case,
the instructions one `ryzo -sa` run executes (valgrind's callgrind; counted, so the figure does
not move with the machine's load) and the files it opens (strace's openat calls that name the
case's files). Cases: the real files in ../shared/data, and virtual data sets of one row from
each of N files, written with h5py into a private temporary folder that is removed afterwards.

Usage: hdf5_check_cost.py NEW_BUILD [OLD_BUILD] [SOURCES,...]   (default sources: 100,1000)
"""
import os
import shutil
import subprocess
import sys
import tempfile

from instruction_count import instructions as count
from many_sources_files import write_rows

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "..", "..", "shared", "data")
new = os.path.abspath(sys.argv[1])
old = os.path.abspath(sys.argv[2]) if len(sys.argv) > 2 and sys.argv[2] != "-" else None
counts = [int(n) for n in (sys.argv[3] if len(sys.argv) > 3 else "100,1000").split(",")]


def instructions(build, args, folder):
    return count([os.path.join(build, "ryzo")] + args, folder)


def opens(build, args, folder, names):
    """openat calls of one run that name a file under one of names (folders or files)."""
    log = os.path.join(folder, "strace.log")
    subprocess.run(["strace", "-f", "-qq", "-e", "trace=openat", "-o", log,
                    os.path.join(build, "ryzo")] + args, capture_output=True, cwd=folder,
                   check=True)
    with open(log) as f:
        calls = [line for line in f if "openat(" in line]
    os.remove(log)
    return sum(1 for line in calls if any(n in line for n in names))


def main():
    folder = tempfile.mkdtemp(prefix="ryzo_bench_checks_")
    try:
        cases = [
            ("areadetector_2d.hdf5 to JPEG", [os.path.join(DATA, "areadetector_2d.hdf5")],
             "out.jpg", [DATA]),
            ("eiger2 bitshuffle-LZ4 frame", [os.path.join(DATA, "eiger2_bslz4_u16_data.h5")],
             "out.tif", [DATA]),
            ("eiger2 LZ4 frame", [os.path.join(DATA, "eiger2_lz4_u16_data.h5")], "out.tif",
             [DATA]),
            ("master and external data file", [os.path.join(DATA, "test_master.h5")],
             "out.tif", [DATA]),
        ]
        for n in counts:
            sub = os.path.join(folder, "v%d" % n)
            os.makedirs(sub)
            cases.append(("virtual, %d sources" % n, [write_rows(sub, n)[0]], "out.tif", [sub]))
        builds = [("new", new)] + ([("old", old)] if old else [])
        print("%-32s %-5s %14s %7s" % ("case", "build", "instructions", "opens"))
        for label, inputs, out, names in cases:
            got = {}
            for b, path in builds:
                args = ["-sa", "-tiff32"] if out.endswith(".tif") else ["-sa"]
                args = args + inputs + [os.path.join(folder, out)]
                got[b] = (instructions(path, args, folder), opens(path, args, folder, names))
                print("%-32s %-5s %14d %7d" % (label, b, got[b][0], got[b][1]), flush=True)
            if old:
                print("%-32s %-5s %13.2f%%" % ("", "new/old",
                                              100.0 * (got["new"][0] / got["old"][0] - 1)))
    finally:
        shutil.rmtree(folder, ignore_errors=True)


main()
