"""Side by side: ryzo's HDF5 frame read (bench_hdf5_read) and h5py's, on the same generated
4148 x 4362 uint32 bitshuffle+LZ4 stack with sparse counts, one chunk per frame.
Usage: hdf5_read.py BUILD_DIR [STACK_PATH]
       hdf5_read.py --write STACK_PATH
Without STACK_PATH the stack is written into a temporary folder of this run's own and removed
at the end; a STACK_PATH that is not there yet is written and kept. --write only writes the
stack (bench_hdf5_read run alone asks for it so)."""
import os
import shutil
import subprocess
import sys
import tempfile
import time

import h5py
import hdf5plugin
import numpy as np

ny, nx, nframes = 4148, 4362, 10


def write_stack(path):
    rng = np.random.default_rng(3)
    with h5py.File(path, "w") as f:
        ds = f.create_dataset("entry/data/data", shape=(nframes, ny, nx), dtype=np.uint32,
                              chunks=(1, ny, nx), **hdf5plugin.Bitshuffle(cname="lz4"))
        for i in range(nframes):
            frame = rng.poisson(0.2, size=(ny, nx)).astype(np.uint32)
            frame[:, 1030:1040] = 4294967295  # module gaps
            ds[i] = frame


def best(fn, repeat=5):
    times = []
    for _ in range(repeat):
        t = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t)
    return min(times) * 1000


def compare(build, path):
    if not os.path.exists(path):
        write_stack(path)
    with h5py.File(path, "r") as f:
        d = f["entry/data/data"]
        one = best(lambda: d[0])
        ten = best(lambda: d[0:10].sum(axis=0, dtype=np.int32), repeat=3)
    print("h5py: one frame %.1f ms, sum of ten frames %.1f ms" % (one, ten))
    sys.stdout.flush()
    subprocess.run([os.path.join(build, "bench", "bench_hdf5_read")],
                   env=dict(os.environ, RYZO_BENCH_H5=path), check=False)


if len(sys.argv) == 3 and sys.argv[1] == "--write":
    write_stack(sys.argv[2])
else:
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    if len(sys.argv) > 2:
        compare(build, sys.argv[2])
    else:
        folder = tempfile.mkdtemp(prefix="ryzo_bench_hdf5_")
        try:
            compare(build, os.path.join(folder, "stack.h5"))
        finally:
            shutil.rmtree(folder, ignore_errors=True)
