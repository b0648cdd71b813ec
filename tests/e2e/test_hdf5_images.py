"""HDF5 images end to end: element types, frames and slabs, compression, piped input, the
header listing, and the real detector files compared with h5py."""
import gzip
import os
import shutil
import sys
import unittest

import h5py
import hdf5plugin  # noqa: F401  (registers the filters h5py needs for the real files)
import numpy as np
import tifffile

from processor_time import HELD
from ryzo_e2e import SANITIZED, needs_shared_data, run, scratch, SHARED_DATA

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures"))
import make_hdf5_fixtures as fixtures  # noqa: E402

INT_MIN = -2147483648
OUT = scratch("hdf5_images")


def setUpModule():
    global TYPES, COMPRESSED, STACKS, FRAMES, LISTING
    TYPES = fixtures.write_types(OUT)
    COMPRESSED, _ = fixtures.write_compressed(OUT)
    STACKS, FRAMES = fixtures.write_stacks(OUT)
    LISTING = fixtures.write_listing(OUT)


def read32(path, *options):
    """ryzo -sa -tiff32 path: (status, 32-bit image or None, stderr text)."""
    out = os.path.join(OUT, "out_%d.tif" % os.getpid())
    if os.path.exists(out):
        os.remove(out)
    rc, _, err = run(["-sa", "-tiff32"] + list(options) + [path, out])
    img = tifffile.imread(out) if rc == 0 and os.path.exists(out) else None
    return rc, img, err.decode(errors="replace")


def to_int32(a):
    """Nearest integer, ties to even; NaN and values outside int32 give INT_MIN."""
    r = np.rint(a)
    bad = ~np.isfinite(r) | (r < -2147483648.0) | (r > 2147483647.0)
    return np.where(bad, INT_MIN, np.where(bad, 0, r)).astype(np.int64)


def expected_single(x, fscale, offset):
    """One frame under the conversion rules: 32-bit elements read with their own bits as
    signed, 64-bit as signed 64-bit, everything else widened exactly."""
    if x.dtype == np.uint32:
        x = x.view(np.int32)
    if x.dtype == np.uint64:
        x = x.view(np.int64)
    v = x.astype(np.float64)
    if fscale != 1.0 or offset != 0:
        v = v * fscale + float(offset)
    return to_int32(v)


def swapped(x, opts):
    """x as the user's swaps leave it: -swap reverses each 2-byte pair, -swaw exchanges the
    2-byte halves of each 4 bytes, -swadw the 4-byte halves of each 8, in that order."""
    b = np.frombuffer(x.tobytes(), np.uint8).copy()
    for opt, group, part in (("-swap", 2, 1), ("-swaw", 4, 2), ("-swadw", 8, 4)):
        if opt in opts:
            n = b.size - b.size % group
            b[:n] = b[:n].reshape(-1, group // part, part)[:, ::-1, :].reshape(-1)
    return b.view(x.dtype).reshape(x.shape)


class ElementTypes(unittest.TestCase):
    def test_every_road_applies_every_swap(self):
        # 32-bit frames unscaled go straight into the image; scaled ones and other types
        # through a block buffer; both must apply the user's swaps alike.
        for t in ("int32", "uint32", "uint16", "int64"):
            x = fixtures.limit_values(t)
            for swaps in (["-swap"], ["-swaw"], ["-swadw"], ["-swap", "-swaw", "-swadw"]):
                for scale in ([], ["-iscale", "0.5"]):
                    with self.subTest(type=t, swaps=swaps, scale=scale):
                        rc, img, err = read32(TYPES[t], *(swaps + scale))
                        self.assertEqual(rc, 0, err)
                        want = expected_single(swapped(x, swaps), 0.5 if scale else 1.0, 0)
                        np.testing.assert_array_equal(img.astype(np.int64), want)

    def test_every_type_with_and_without_scaling(self):
        for t, path in TYPES.items():
            x = fixtures.limit_values(t)
            for fscale, offset in [(1.0, 0), (0.5, 3), (2.0, -7), (1.0, 1)]:
                opts = [] if (fscale, offset) == (1.0, 0) else [
                    "-iscale", repr(fscale), "-offset", str(offset)]
                with self.subTest(type=t, fscale=fscale, offset=offset):
                    rc, img, err = read32(path, *opts)
                    self.assertEqual(rc, 0, err)
                    np.testing.assert_array_equal(img.astype(np.int64),
                                                  expected_single(x, fscale, offset))


class Frames(unittest.TestCase):
    def test_last_three_of_a_hundred_frames(self):
        rc, img, err = read32(STACKS["stack"], "-slab", "98", "-slabs", "3")
        self.assertEqual(rc, 0, err)
        self.assertIn("Reading slabs 98-100 of 100", err)
        np.testing.assert_array_equal(img, FRAMES[97:].astype(np.int64).sum(axis=0))

    def test_average_and_swapped_axes_agree(self):
        want = np.rint(FRAMES[10:14].astype(np.float64).mean(axis=0)).astype(np.int64)
        rc, img, err = read32(STACKS["stack"], "-slab", "11", "-slabs", "4",
                              "-slab_combine", "avg")
        self.assertEqual(rc, 0, err)
        np.testing.assert_array_equal(img, want)
        rc, img, err = read32(STACKS["swapped"], "-swap_array_order", "-slab", "11", "-slabs",
                              "4", "-slab_combine", "sum")
        self.assertEqual(rc, 0, err)
        np.testing.assert_array_equal(img, FRAMES[10:14].astype(np.int64).sum(axis=0))

    def test_rank_four_and_bitshuffle_frames(self):
        rc, img, err = read32(STACKS["rank4"], "-slab", "3", "-slabs", "2")
        self.assertEqual(rc, 0, err)
        np.testing.assert_array_equal(img, FRAMES[2:4].astype(np.int64).sum(axis=0))
        rc, img, err = read32(STACKS["bs_stack"], "-slab", "50", "-slabs", "10")
        self.assertEqual(rc, 0, err)
        np.testing.assert_array_equal(img, FRAMES[49:59].astype(np.int64).sum(axis=0))

    def test_bitshuffle_frames_read_as_the_unfiltered_file(self):
        layouts = fixtures.write_bitshuffle_layouts(OUT)
        deep, wide = layouts["deep"][2], layouts["wide"][2]
        # Frames on the last axis: each pixel's frames lie side by side, not frame after frame.
        pinned = [("deep", ["-swap_array_order", "-slabs", "2"], deep.sum(axis=2)),
                  ("wide", ["-swap_array_order", "-slabs", "8"], wide.sum(axis=2)),
                  ("wide", ["-swap_array_order", "-slab", "3", "-slabs", "4"],
                   wide[:, :, 2:6].sum(axis=2))]
        for label, opts, want in pinned:
            with self.subTest(label=label, opts=opts):
                rc, img, err = read32(layouts[label][0], *opts)
                self.assertEqual(rc, 0, err)
                np.testing.assert_array_equal(img, want.astype(np.int64))
        swap_sets = [[], ["-swap"], ["-swaw"], ["-swadw"], ["-swap", "-swaw", "-swadw"]]
        if SANITIZED:  # the last runs each swap's road, which is what the sanitizers look at
            swap_sets = [[], ["-swap", "-swaw", "-swadw"]]
        frame_sets = {
            "frames": [["-slab", "2"], ["-slab", "2", "-slabs", "3"],
                       ["-slab", "2", "-slabs", "3", "-slab_combine", "avg"],
                       ["-slab", "2", "-slabs", "3", "-iscale", "0.5", "-offset", "3"],
                       ["-swap_array_order", "-slab", "2", "-slabs", "5", "-slab_combine",
                        "avg"]],
            "wide": [["-slab", "2"], ["-slabs", "2", "-slab_combine", "avg"],
                     ["-swap_array_order", "-slab", "2", "-slabs", "5"],
                     ["-swap_array_order", "-slabs", "8", "-iscale", "0.5", "-offset", "3"]]}
        for label, others in frame_sets.items():
            bs, plain, _ = layouts[label]
            for opts in [s + o for s in swap_sets for o in others]:
                with self.subTest(label=label, opts=opts):
                    rc, want, err = read32(plain, *opts)
                    self.assertEqual(rc, 0, err)
                    rc, img, err = read32(bs, *opts)
                    self.assertEqual(rc, 0, err)
                    np.testing.assert_array_equal(img, want)

    def test_whole_2d_bitshuffle_images_read_as_the_unfiltered_file(self):
        # One chunk holding the whole image is decoded straight into it; narrow types are
        # read into the image's own tail and widened in place. Two chunks take the library.
        rng = np.random.default_rng(41)
        shape = (37, 523)
        for t in ("uint8", "uint16", "int16", "int32", "uint32"):
            info = np.iinfo(t)
            x = rng.integers(info.min, info.max, shape, endpoint=True).astype(t)
            x[0, :4] = [info.min, info.max, 0, 1]
            plain = os.path.join(OUT, "whole2d_%s_plain.h5" % t)
            with h5py.File(plain, "w") as f:
                f.create_dataset("entry/data/data", data=x)
            for chunks in (shape, (19, 523)):
                bs = os.path.join(OUT, "whole2d_%s_%d.h5" % (t, chunks[0]))
                with h5py.File(bs, "w") as f:
                    f.create_dataset("entry/data/data", data=x, chunks=chunks,
                                     **hdf5plugin.Bitshuffle(cname="lz4"))
                # Both files read 16-bit values alike (filtered ones are otherwise signed).
                for opts in (["-no_dectris_kludge"] + o for o in
                             ([], ["-swap"], ["-swaw"], ["-iscale", "0.5", "-offset", "3"])):
                    with self.subTest(type=t, chunks=chunks, opts=opts):
                        rc, img, err = read32(bs, *opts)
                        self.assertEqual(rc, 0, err)
                        rc, want, err = read32(plain, *opts)
                        self.assertEqual(rc, 0, err)
                        np.testing.assert_array_equal(img, want)
                        if len(opts) == 1:
                            np.testing.assert_array_equal(img.astype(np.int64),
                                                          expected_single(x, 1.0, 0))

    def test_frame_choices_out_of_range(self):
        cases = [(["-slab", "99", "-slabs", "3"],
                  "WARNING: current_slab + slab_thickness > total_slabs\n"),
                 (["-slab", "101"], "WARNING: Bad slab value. Range is 1 - 100\n"),
                 (["-slabs", "101"], "WARNING: Bad slab thickness. Range is 1 - 100\n")]
        for opts, msg in cases:
            with self.subTest(opts=opts):
                rc, img, err = read32(STACKS["stack"], *opts)
                self.assertEqual(rc, 255)
                self.assertIn(msg, err)
                self.assertIn("ryzo: error loading", err)


class Compression(unittest.TestCase):
    def test_every_compression_and_the_gzip_pipe_give_the_same_image(self):
        rc, plain, err = read32(COMPRESSED["plain"])
        self.assertEqual(rc, 0, err)
        np.testing.assert_array_equal(plain,
                                      fixtures.compression_image().view(np.int32))
        for label, path in COMPRESSED.items():
            with self.subTest(label=label):
                rc, img, err = read32(path)
                self.assertEqual(rc, 0, err)
                np.testing.assert_array_equal(img, plain)
        for label in ("plain", "bslz4"):
            gz = os.path.join(OUT, "piped_%s.h5.gz" % label)
            with open(COMPRESSED[label], "rb") as src, gzip.open(gz, "wb") as dst:
                shutil.copyfileobj(src, dst)
            with self.subTest(piped=label):
                rc, img, err = read32(gz)
                self.assertEqual(rc, 0, err)
                np.testing.assert_array_equal(img, plain)


class Listing(unittest.TestCase):
    def test_printheader_lists_the_file(self):
        rc, out, err = run(["-sa", "-printheader", LISTING])
        self.assertEqual(rc, 0, err)
        text = out.decode()
        for line in ["/entry/\n", "/entry/soft -> /entry/data\n",
                     "/entry/ext -> listing_other.h5 ( /frames )\n",
                     "/entry/data = 100 x 200, H5T_STD_U16LE, H5Z_FILTER_DEFLATE\n",
                     "/entry/twenty = 0 1 2 3 4 ...[10 values]... 15 16 17 18 19\n",
                     "/entry/multi = alpha\n  beta\n  gamma\n", "/entry/scalar = 2.5\n"]:
            self.assertIn(line, text)

    def test_listing_of_every_kind_of_entry(self):
        path = fixtures.write_mixed_listing(OUT)
        rc, out, err = run(["-sa", "-printheader", path])
        self.assertEqual(rc, 0, err)
        self.assertEqual(listing_of(out), MIXED_LISTING)

    def test_one_group_of_5000_data_sets(self):
        path, img = fixtures.write_many_datasets(OUT, 5000)
        rc, out, err = run(["-sa", "-printheader", path])
        self.assertEqual(rc, 0, err)
        lines = listing_of(out).splitlines()
        values = ["/values/v%05d = %d" % (i, i) for i in range(5000)]
        self.assertEqual(sorted(line for line in lines if line.startswith("/values/v")), values)
        self.assertIn("/entry/data/data = 6 x 8, H5T_STD_U16LE", lines)
        rc, got, err = read32(path)
        self.assertEqual(rc, 0, err)
        np.testing.assert_array_equal(got, img)

    def test_groups_nested_too_deep_for_the_listing(self):
        # The listing goes 100 groups down and says where it stopped; the image near the top
        # is read. 30000 symbol tables inside each other also take the structure checks far
        # deeper than any stack could follow them one call per group.
        cut = "/" + "g/" * 100 + "...  (not listed: groups nested deeper than 100)"
        for n, libver in [(1000, "earliest"), (1000, "latest"), (30000, "earliest")]:
            with self.subTest(groups=n, libver=libver):
                path, img = fixtures.write_nested(OUT, n, libver)
                rc, out, err = run(["-sa", "-printheader", path])
                self.assertEqual(rc, 0, err)
                lines = listing_of(out).splitlines()
                self.assertEqual(lines[:4], ["/", "/entry/", "/entry/data/",
                                             "/entry/data/data = 6 x 8, H5T_STD_U16LE"])
                self.assertEqual(lines[4:], ["/" + "g/" * k for k in range(1, 101)] + [cut])
                self.assertIn(b"Ryzo: HDF5 objects inside groups nested deeper than 100 are "
                              b"not listed.\n", err)
                rc, got, err = read32(path)
                self.assertEqual(rc, 0, err)
                np.testing.assert_array_equal(got, img)
                os.remove(path)


# Written by hand from the fixture: groups in name order, a group's soft and external links
# right after its line, the data set under the first of its two hard links, the cycle and
# the root's link left out.
MIXED_LISTING = """/
/dtype  (Datatype)
/entry/
/entry/dangling -> /nowhere
/entry/soft -> /entry/data
/entry/alias = 4 x 5, H5T_STD_U16LE, H5Z_FILTER_DEFLATE
/entry/count = 7
/entry/fixed = first
  second
/entry/many = (2000 values)
/entry/multi = alpha
  beta
  gamma
/entry/plain = 2 x 3 x 4, H5T_STD_I16LE
/entry/scalar = 2.5
/entry/twenty = 0 1 2 3 4 ...[10 values]... 15 16 17 18 19
/links/
/links/back -> /entry
/links/ext -> mixed_other.h5 ( /frames )
/z/
/z/inner/
/z/inner/deep = 1 2 3
"""


def listing_of(out):
    """The listing that -printheader prints between its Begin and End lines."""
    text = out.decode()
    begin = text.index("\n", text.index("Begin Header for ")) + 1
    return text[begin:text.rindex("\nEnd Header for ")]


class DataInOtherFiles(unittest.TestCase):
    """External raw storage and virtual data sets: read only from files beside the image that
    are what they claim; anything else is refused quickly, by name, without output."""

    @classmethod
    def setUpClass(cls):
        cls.paths = fixtures.write_elsewhere(OUT)
        cls.dir = os.path.dirname(cls.paths["ext_beside"])

    def refusals(self):
        d = self.dir + "/"
        return {
            "ext_passwd": "data file /etc/passwd is named by an absolute path",
            "ext_environ": "data file /proc/self/environ is named by an absolute path",
            "ext_dotdot": "data file %setc/hostname %s" % (
                "../" * 12, "lies outside" if os.path.exists("/etc/hostname") else "is missing"),
            "ext_link": "data file link.bin lies outside",
            "ext_fifo": "data file pipe.bin is not a regular file",
            "ext_short": "data file short.bin holds 2000 bytes, not the 4000 from offset 0",
            "vds_fifo": "data file %spipe.h5 is not a regular file" % d,
            "vds_endless_fifo": "data file %spipe.h5 is not a regular file" % d,
            "vds_missing": "data file nothere.h5 is missing",
            "vds_pattern": "data file pipe_%b.h5 is named by a pattern (data)",
            "vds_folder": "data file %sfolder.h5 is not a regular file" % d,
            "vds_text": "data file %snotes.h5 is not a sound HDF5 file (no superblock)" % d,
            "vds_cut": "data file %scut.h5 is not a sound HDF5 file (contiguous data outside "
                       "the file)" % d,
            "gz_ext_beside": "data file raw.bin is named by a file decompressed into memory",
            "gz_vds_beside": "data file source.h5 is named by a file decompressed into memory",
            "vds_self": "data file %svds_self.h5 leads back to the data set itself "
                        "(entry/data/data)" % d,
        }

    def test_refused_in_both_batch_modes(self):
        out = os.path.join(OUT, "elsewhere_out.tif")
        for label, why in self.refusals().items():
            for mode in (["-sa", "-tiff32", self.paths[label], out],
                         ["-sa", "-printheader", self.paths[label]]):
                with self.subTest(label=label, mode=mode[1]):
                    if os.path.exists(out):
                        os.remove(out)
                    # A FIFO or a source that leads back to itself would hold the run for ever.
                    rc, stdout, err = run(mode, cwd=self.dir, timeout=HELD)
                    err = err.decode(errors="replace")
                    self.assertEqual(rc, 255, err)
                    self.assertIn("Ryzo: HDF5 dataset /entry/data/data: " + why, err)
                    self.assertIn("; not read\n", err)
                    self.assertFalse(os.path.exists(out))
                    self.assertNotIn(b"root:", stdout)

    def test_files_beside_it_read_as_h5py(self):
        want = fixtures.elsewhere_image().astype(np.int64)
        with h5py.File(self.paths["vds_beside"], "r") as f:
            np.testing.assert_array_equal(f["entry/data/data"][()], want)
        dapl = h5py.h5p.create(h5py.h5p.DATASET_ACCESS)
        dapl.set_efile_prefix(self.dir.encode())
        with h5py.File(self.paths["ext_beside"], "r") as f:
            dset = h5py.Dataset(h5py.h5d.open(f.id, b"entry/data/data", dapl=dapl))
            np.testing.assert_array_equal(dset[()], want)
        # Run from another folder: the data files are found beside the image, not there.
        for label in ("ext_beside", "vds_beside"):
            with self.subTest(label=label):
                rc, img, err = read32(self.paths[label])
                self.assertEqual(rc, 0, err)
                np.testing.assert_array_equal(img, want)

    def test_what_is_checked_is_what_is_read(self):
        # The library puts HDF5_EXTFILE_PREFIX before the access list's folder: a bare name
        # then means a file in that folder, which is outside the image's.
        bare = os.path.join(self.dir, "ext_bare.h5")
        with h5py.File(bare, "w") as f:
            f.create_dataset("entry/data/data", shape=(4, 4), dtype=np.uint8,
                             external=[("passwd", 0, 16)])
        out = os.path.join(OUT, "bare.tif")
        for env, why in ((None, "data file passwd is missing"),
                         ({"HDF5_EXTFILE_PREFIX": "/etc"}, "data file passwd lies outside")):
            with self.subTest(env=env):
                rc, _, err = run(["-sa", "-tiff32", bare, out], env=env, timeout=HELD)
                self.assertEqual(rc, 255)
                self.assertIn(why, err.decode())
        rc, _, err = run(["-sa", "-tiff32", self.paths["ext_beside"], out],
                         env={"HDF5_EXTFILE_PREFIX": "/etc"}, timeout=HELD)
        self.assertEqual(rc, 255)
        self.assertIn("data file raw.bin is missing", err.decode())

    def test_source_folders_that_lead_nowhere_are_passed_over(self):
        # Folders of HDF5_VDS_PREFIX where no source is: one that is not there, and a regular
        # file named as a folder (its candidate path runs through the file). The library looks
        # on; so does the reader, and finds the source beside the file.
        want = fixtures.elsewhere_image().astype(np.int64)
        not_a_folder = os.path.join(self.dir, "not_a_folder")
        with open(not_a_folder, "w") as f:
            f.write("a file\n")
        out = os.path.join(OUT, "prefix_%d.tif" % os.getpid())
        for prefix in (os.path.join(self.dir, "no_such_folder"), not_a_folder):
            with self.subTest(prefix=os.path.basename(prefix)):
                if os.path.exists(out):
                    os.remove(out)
                rc, _, err = run(["-sa", "-tiff32", self.paths["vds_beside"], out],
                                 env={"HDF5_VDS_PREFIX": prefix}, timeout=HELD)
                self.assertEqual(rc, 0, err.decode(errors="replace"))
                np.testing.assert_array_equal(tifffile.imread(out), want)

    def test_frames_need_only_the_sources_they_read(self):
        want = fixtures.elsewhere_image().astype(np.int64)
        rc, img, err = read32(self.paths["vds_half"], "-slab", "2")
        self.assertEqual(rc, 0, err)
        np.testing.assert_array_equal(img, want + 1)
        for slab in ("3", "4"):
            rc, img, err = read32(self.paths["vds_half"], "-slab", slab)
            self.assertEqual(rc, 255)
            self.assertIn("data file nothere.h5 is missing", err)

    def test_listing_shows_no_bytes_of_another_file(self):
        rc, out, err = run(["-sa", "-printheader", self.paths["listed_passwd"]], timeout=HELD)
        self.assertEqual(rc, 0, err)
        self.assertIn(b"/entry/notes = \n", out)
        self.assertIn(b"data file /etc/passwd is named by an absolute path", err)


def smv_header(path):
    with open(path, "rb") as f:
        head = f.read(512).decode(errors="replace")
    return dict(kv.strip().split("=", 1) for kv in head.strip("{}\n ").split(";")
                if "=" in kv)


class FilterPlugins(unittest.TestCase):
    """Debian's bitshuffle and LZF filter plugins are built to flush denormal numbers to zero,
    for the whole process, as soon as they are loaded: ryzo opens the first itself, and the
    library opens every plugin of its folder to look for a filter no plugin provides. The
    look-ups after either still see a detector_energy_in_eV of 1e-310 as the value it is,
    refused with its message like -5 eV (both would give wavelengths outside any range)."""

    def write(self, name, energy, unknown_filter):
        path = os.path.join(OUT, name)
        with h5py.File(path, "w") as f:
            f.create_dataset("entry/data/data", data=np.arange(64 * 64, dtype=np.uint16)
                             .reshape(64, 64), chunks=(64, 64), **hdf5plugin.Bitshuffle())
            f["entry/instrument/detector/detector_energy_in_eV"] = energy
            if unknown_filter:  # listed (and read for the listing) after the energy
                f.create_dataset("zz/filtered", data=np.arange(16, dtype=np.int32),
                                 chunks=(16,), **hdf5plugin.BZip2())
        if unknown_filter:  # the bzip2 filter's id in the pipeline becomes one no plugin has
            with open(path, "rb") as f:
                data = bytearray(f.read())
            at = data.index(b"HDF5 bzip2") - 8
            self.assertEqual(data[at:at + 2], (307).to_bytes(2, "little"))
            data[at:at + 2] = (32013).to_bytes(2, "little")
            with open(path, "wb") as f:
                f.write(data)
        return path

    def test_denormal_energy_said_like_a_negative_one(self):
        for unknown_filter in (False, True):
            for energy, shown in ((-5.0, "-5"), (1e-310, "1e-310")):
                with self.subTest(unknown_filter=unknown_filter, energy=shown):
                    path = self.write("energy_%s_%d.h5" % (shown, unknown_filter), energy,
                                      unknown_filter)
                    rc, img, err = read32(path)
                    self.assertEqual(rc, 0, err)
                    if unknown_filter:
                        self.assertIn("error: H5Dread for zz/filtered\n", err)
                    self.assertIn("ryzo: %s: header value detector_energy_in_eV = %s does not "
                                  "fit\n" % (path, shown), err)


class Geometry(unittest.TestCase):
    def test_master_geometry_reaches_the_smv_header(self):
        master, frames = fixtures.write_geometry_master(OUT)
        out = os.path.join(OUT, "geo.img")
        if os.path.exists(out):
            os.remove(out)
        rc, _, err = run(["-sa", "-smv32bits", master, out])
        self.assertEqual(rc, 0, err)
        h = smv_header(out)
        self.assertEqual(h["WAVELENGTH"], "0.976300")
        self.assertEqual(h["DISTANCE"], "150.000")
        self.assertEqual(h["PIXEL_SIZE"], "0.075000")


@needs_shared_data
class RealFiles(unittest.TestCase):
    def compare(self, name, dataset, signed16):
        path = os.path.join(SHARED_DATA, name)
        with h5py.File(path, "r") as f:
            want = f[dataset][0] if f[dataset].ndim == 3 else f[dataset][()]
        if want.dtype == np.uint16 and signed16:
            want = want.view(np.int16)
        if want.dtype == np.uint32:
            want = want.view(np.int32)
        rc, img, err = read32(path)
        self.assertEqual(rc, 0, err)
        np.testing.assert_array_equal(img.astype(np.int64), want.astype(np.int64))

    def test_eiger_files_equal_h5py(self):
        # LZ4 and bitshuffle files get the signed 16-bit rule (gaps 65535 become -1).
        self.compare("eiger2_bslz4_u16_data.h5", "/entry/data/data", True)
        self.compare("eiger2_bslz4_u32_data.h5", "/entry/data/data", True)
        self.compare("eiger2_lz4_u16_data.h5", "/entry/data/data", True)

    def test_master_file_reads_its_data_file_from_elsewhere(self):
        with h5py.File(os.path.join(SHARED_DATA, "test_data_000001.h5"), "r") as f:
            want = f["/entry/data/data"][0].view(np.int16).astype(np.int64)
        out = os.path.join(OUT, "master.tif")
        rc, _, err = run(["-sa", "-tiff32", os.path.join(SHARED_DATA, "test_master.h5"), out],
                         cwd="/")
        self.assertEqual(rc, 0, err)
        np.testing.assert_array_equal(tifffile.imread(out).astype(np.int64), want)

    def test_areadetector_file(self):
        self.compare("areadetector_2d.hdf5", "/entry/data/data", False)


if __name__ == "__main__":
    unittest.main()
