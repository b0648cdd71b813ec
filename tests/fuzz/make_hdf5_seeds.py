#!/usr/bin/python3
"""Seeds for the whole-file HDF5 fuzz target, written by h5py and hdf5plugin: every group and
attribute storage, paged file space, virtual data sets (mappings of every form),
variable-length strings (contiguous, chunked, filtered, in a large data set), a user block, a
file written for single-writer/multiple-reader access, every chunk index, and every filter the
readers accept. Each file is small (a few kilobytes) so that the fuzzer mutates structure, not pixels.
Usage: make_hdf5_seeds.py OUTDIR
"""
import os
import sys

import h5py
import hdf5plugin
import numpy as np

IMAGE = (np.arange(24 * 32, dtype=np.uint16).reshape(24, 32) * 7) % 300


def header_keys(f):
    """The keys the geometry look-ups search for, as in a detector's master file."""
    d = f.require_group("entry/instrument/detector")
    d["x_pixel_size"] = 75e-6
    d["detector_distance"] = 0.12
    d["beam_center_x"] = 11.5
    d["beam_center_y"] = 12.5
    d["count_time"] = 0.1
    f.require_group("entry/instrument/beam")["incident_wavelength"] = 1.0


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)

    def path(name):
        return os.path.join(out, "seed_" + name + ".h5")

    with h5py.File(path("dense"), "w", libver="latest", track_order=True) as f:
        f.create_dataset("entry/data/data", data=IMAGE)
        g = f.create_group("entry/instrument/detector", track_order=True)
        for i in range(20):
            g.create_dataset("value_%02d" % i, data=np.float64(i))
        for i in range(12):
            g.attrs["attr_%02d" % i] = np.arange(i + 1, dtype=np.int32)
        f["entry/alias"] = h5py.SoftLink("/entry/data/data")
        f["entry/elsewhere"] = h5py.ExternalLink("other.h5", "/data")
    with h5py.File(path("paged"), "w", libver="latest", fs_strategy="page",
                   fs_page_size=4096, fs_persist=True) as f:
        f.create_dataset("entry/data/data", data=IMAGE)
        header_keys(f)
        for i in range(12):
            f.create_dataset("entry/sample/value_%02d" % i, data=np.float64(i))
    with h5py.File(path("vlen"), "w") as f:
        f.create_dataset("entry/data/data", data=IMAGE)
        header_keys(f)
        f.create_dataset("entry/title", data=np.array(["first", "second", "third"], object),
                         dtype=h5py.string_dtype())
        f["entry/fixed"] = np.bytes_("two\nlines")
        f["entry/data"].attrs["signal"] = "data"
    # Variable-length strings in chunks (B-tree index, plain and through shuffle and deflate)
    # and in a data set of 70,000 elements of which only the first chunk is stored.
    strings = np.array(["first", "second", "third", "", "fifth"], object)
    with h5py.File(path("vlen_chunked"), "w") as f:
        f.create_dataset("entry/data/data", data=IMAGE)
        header_keys(f)
        f.create_dataset("entry/notes", data=strings, dtype=h5py.string_dtype(), chunks=(2,),
                         maxshape=(None,))
        f.create_dataset("entry/packed", data=strings, dtype=h5py.string_dtype(), chunks=(4,),
                         compression="gzip", shuffle=True)
    with h5py.File(path("vlen_large"), "w") as f:
        f.create_dataset("entry/data/data", data=IMAGE)
        header_keys(f)
        d = f.create_dataset("entry/names", shape=(70000,), dtype=h5py.string_dtype(),
                             chunks=(256,))
        d[:5] = strings
    with h5py.File(path("source"), "w") as f:
        f.create_dataset("frames", data=np.stack([IMAGE, IMAGE + 1]), chunks=(1, 24, 32),
                         maxshape=(None, 24, 32))
    layout = h5py.VirtualLayout(shape=(2, 24, 32), dtype=np.uint16)
    layout[:] = h5py.VirtualSource("seed_source.h5", "frames", shape=(2, 24, 32))
    with h5py.File(path("virtual"), "w", libver="latest") as f:
        f.create_virtual_dataset("entry/data/data", layout, fillvalue=0)
    # Virtual mappings in the other forms: alternate frames, and one block per frame without
    # end (the regular form, an unlimited count).
    layout = h5py.VirtualLayout(shape=(4, 24, 32), dtype=np.uint16)
    layout[0::2] = h5py.VirtualSource("seed_source.h5", "frames", shape=(2, 24, 32))
    layout[1::2] = h5py.VirtualSource("seed_source.h5", "frames", shape=(2, 24, 32))
    with h5py.File(path("virtual_strided"), "w", libver="latest") as f:
        f.create_virtual_dataset("entry/data/data", layout, fillvalue=0)
    with h5py.File(path("virtual_unlimited"), "w", libver="latest") as f:
        unlimited = h5py.h5s.UNLIMITED
        spaces = [h5py.h5s.create_simple((2, 24, 32), (unlimited, 24, 32)) for _ in range(3)]
        for space in spaces[:2]:
            space.select_hyperslab((0, 0, 0), (unlimited, 1, 1), block=(1, 24, 32))
        dcpl = h5py.h5p.create(h5py.h5p.DATASET_CREATE)
        dcpl.set_virtual(spaces[0], b"seed_source.h5", b"frames", spaces[1])
        h5py.h5d.create(f.create_group("entry/data").id, b"data", h5py.h5t.NATIVE_UINT16,
                        spaces[2], dcpl=dcpl)
    # A user block put in front of a finished file: the superblock states base address 0.
    with open(path("vlen"), "rb") as f:
        plain = f.read()
    with open(path("userblock"), "wb") as f:
        f.write(b"<HDF_UserBlock>\n".ljust(512, b"\0") + plain)
    with h5py.File(path("swmr"), "w", libver="latest") as f:
        d = f.create_dataset("entry/data/data", shape=(0, 24, 32), maxshape=(None, 24, 32),
                             chunks=(1, 24, 32), dtype=np.uint16)
        f.swmr_mode = True
        d.resize((2, 24, 32))
        d[:] = np.stack([IMAGE, IMAGE])
        d.flush()
    # Chunk indexes: fixed array, extensible array, v2 B-tree, single chunk; old-style B-tree.
    with h5py.File(path("indexes"), "w", libver="latest") as f:
        f.create_dataset("fixed", data=IMAGE, chunks=(8, 8))
        f.create_dataset("extensible", data=IMAGE, chunks=(8, 8), maxshape=(None, 32))
        f.create_dataset("btree2", data=IMAGE, chunks=(8, 8), maxshape=(None, None))
        f.create_dataset("single", data=IMAGE, chunks=IMAGE.shape)
        f.create_dataset("entry/data/data", data=IMAGE, compression="gzip", shuffle=True,
                         fletcher32=True, chunks=(12, 16))
    filters = {
        "gzip": dict(compression="gzip"),
        "lzf": dict(compression="lzf"),
        "scaleoffset": dict(scaleoffset=0),
        "lz4": hdf5plugin.LZ4(nbytes=256),
        "bslz4": hdf5plugin.Bitshuffle(cname="lz4"),
        "bszstd": hdf5plugin.Bitshuffle(cname="zstd"),
        "zstd": hdf5plugin.Zstd(),
        "blosc": hdf5plugin.Blosc(),
    }
    for name, kwargs in filters.items():
        try:
            with h5py.File(path("filter_" + name), "w") as f:
                f.create_dataset("entry/data/data", data=np.stack([IMAGE, IMAGE[::-1]]),
                                 chunks=(1, 24, 32), **kwargs)
                header_keys(f)
        except ValueError as e:  # no plugin here to write it with
            os.remove(path("filter_" + name))
            print("no %s seed: %s" % (name, e), file=sys.stderr)
    with h5py.File(path("types"), "w") as f:
        for t in ("i1", "u1", "<i2", ">u2", "<i4", "u4", "i8", "u8", "f4", ">f8"):
            f.create_dataset("t_" + t.strip("<>"), data=IMAGE.astype(t))
        f.create_dataset("entry/data/data", data=np.frombuffer(b"\x01" * 64, "V64"))


if __name__ == "__main__":
    main()
