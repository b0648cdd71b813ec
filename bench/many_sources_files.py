"""The files of the many-sources benchmarks: a virtual HDF5 data set whose row i comes from a
file of its own holding 100 i + 1 ... 100 i + width, written with h5py."""
import os

import h5py
import numpy as np


def write_rows(folder, sources, width=16):
    """Writes the sources and master.h5 into folder; the master's path and h5py's values."""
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
