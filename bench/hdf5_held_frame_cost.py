#!/usr/bin/python3
"""What reading a frame of a file a writer still holds costs against the same frame once the
writer has closed the file: the instructions counted by valgrind's callgrind (counted, so the
figure does not move with the machine's load), side by side in one run. Cold: one whole
`ryzo -sa -tiff32` process. Warm: one more run inside a process that has read the frame before
(bench_batch_warm; the file stays open between runs, as when the viewer steps through frames),
taken as the difference between three runs and one. A child process (h5py, SWMR writing) writes
two 2 MiB frames (1024 x 1024 unsigned 16-bit) into a private temporary folder, holds the file
while the held figures are taken, then closes it. Layouts: one frame to a chunk (plain and
bitshuffle-LZ4), four frames to a chunk (plain, gzip and bitshuffle-LZ4; the chunk's last two
frames not written, so the frame read is judged on its values too), contiguous storage of
four frames allocated up front, and chunks smaller than a frame: 64 tiles of 128 x 128 pixels
holding three frames each (the chunk's last frame not written), and strips of 16 rows.

Usage: hdf5_held_frame_cost.py BUILD [OTHER_BUILD]   (BUILD: a build folder with ryzo and
bench/bench_batch_warm; with OTHER_BUILD, its figures too)
"""
import os
import shutil
import subprocess
import sys
import tempfile

from instruction_count import instructions

builds = [os.path.abspath(b) for b in sys.argv[1:3]]

WRITER = r"""
import sys
import h5py
import hdf5plugin
import numpy as np
path, kind = sys.argv[1], sys.argv[2]
side = 1024
frames = 4 if kind.endswith("4") or kind == "contiguous" else 1
options = ({"compression": "gzip"} if kind.startswith("gzip") else
           hdf5plugin.Bitshuffle(cname="lz4") if kind.startswith("bitshuffle") else {})
with h5py.File(path, "w", libver="latest") as f:
    if kind == "contiguous":
        dcpl = h5py.h5p.create(h5py.h5p.DATASET_CREATE)
        dcpl.set_layout(h5py.h5d.CONTIGUOUS)
        dcpl.set_alloc_time(h5py.h5d.ALLOC_TIME_EARLY)
        dcpl.set_fill_time(h5py.h5d.FILL_TIME_ALLOC)
        group = f.require_group("entry/data")
        d = h5py.Dataset(h5py.h5d.create(group.id, b"data", h5py.h5t.STD_U16LE,
                                         h5py.h5s.create_simple((frames, side, side)), dcpl=dcpl))
    else:
        chunks = {"tiles3": (3, 128, 128), "rows": (1, 16, side)}.get(kind, (frames, side, side))
        d = f.create_dataset("entry/data/data", shape=(0, side, side),
                             maxshape=(None, side, side), dtype="uint16",
                             chunks=chunks, **options)
    f.swmr_mode = True
    for k in range(2):
        if kind != "contiguous":
            d.resize((k + 1, side, side))
        values = (np.arange(side * side, dtype=np.uint32) * 7 + 1000 * k) % 60000
        d[k] = values.reshape(side, side)
        d.flush()
    print("held", flush=True)
    sys.stdin.read()
print("closed", flush=True)
"""


def figures(build, path, folder):
    """(cold, warm) instructions of reading frame 1 of path."""
    args = ["-sa", "-tiff32", "-slab", "1", path, os.path.join(folder, "out.tif")]
    cold = instructions([os.path.join(build, "ryzo")] + args, folder)
    warm = [instructions([os.path.join(build, "bench", "bench_batch_warm"), str(n)] + args,
                         folder) for n in (1, 3)]
    return cold, (warm[1] - warm[0]) // 2


def main():
    folder = tempfile.mkdtemp(prefix="ryzo_bench_held_")
    try:
        print("%-11s %-7s %-40s %14s %14s" % ("frame", "file", "build", "cold", "warm"))
        for kind in ("plain", "bitshuffle", "plain4", "gzip4", "bitshuffle4", "contiguous",
                     "tiles3", "rows"):
            path = os.path.join(folder, kind + ".h5")
            writer = subprocess.Popen([sys.executable, "-c", WRITER, path, kind],
                                      stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
            if writer.stdout.readline().strip() != "held":
                raise SystemExit("the writer failed")
            got = {}
            for state in ("held", "closed"):
                if state == "closed":
                    writer.stdin.close()
                    if writer.stdout.readline().strip() != "closed":
                        raise SystemExit("the writer did not close its file")
                    writer.wait()
                for build in builds:
                    got[state, build] = figures(build, path, folder)
                    print("%-11s %-7s %-40s %14d %14d" % ((kind, state, build) + got[state, build]),
                          flush=True)
            for build in builds:
                held, closed = got["held", build], got["closed", build]
                print("%-11s %-7s %-40s %14.3f %14.3f" % (kind, "ratio", build,
                                                          held[0] / closed[0], held[1] / closed[1]))
    finally:
        shutil.rmtree(folder, ignore_errors=True)


main()
