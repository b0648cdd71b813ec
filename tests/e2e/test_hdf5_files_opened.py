"""HDF5 files that an image's links and mappings lead the library to: each is checked on the
very file the library opens, whichever candidate name it settles on, and read as checked when
its name or its bytes change after the check; external raw storage is read from the files
checked for it; a virtual data set of many files reads right under the usual limit of open
files, or is refused."""
import os
import re
import resource
import shutil
import subprocess
import threading
import time
import unittest
from concurrent.futures import ThreadPoolExecutor

import h5py
import numpy as np
import tifffile

import test_hdf5_swmr
from processor_time import HELD
from ryzo_e2e import (RYZO, check_no_sanitizer_report, expected, fixtures, race_runs, run,
                      scratch)

OUT = scratch("hdf5_files_opened")


def image(frames=None):
    shape = (64, 64) if frames is None else (frames, 64, 64)
    return (np.arange(int(np.prod(shape)), dtype=np.uint32).reshape(shape) * 7 % 60000 + 3
            ).astype(np.uint16)


def write_data(path, data):
    with h5py.File(path, "w") as f:
        f["entry/data/data"] = data
        f["entry/extra"] = np.arange(4, dtype=np.int32)


def damage_element_size(path):
    """The data type message of /entry/extra (signed 32-bit) claims elements of 2,000,000
    bytes; the image data set itself stays readable."""
    with open(path, "rb") as f:
        data = bytearray(f.read())
    # version 1, fixed point, little-endian signed; size 4; offset 0, precision 32
    message = b"\x10\x08\x00\x00\x04\x00\x00\x00\x00\x00\x20\x00"
    assert data.count(message) == 1, path
    at = data.index(message) + 4
    data[at:at + 4] = (2000000).to_bytes(4, "little")
    with open(path, "wb") as f:
        f.write(data)


def read32(args, cwd, env=None):
    out = os.path.join(OUT, "out_%d_%d.tif" % (os.getpid(), threading.get_ident()))
    if os.path.exists(out):
        os.remove(out)
    rc, _, err = run(["-sa", "-tiff32"] + args + [out], cwd=cwd, env=env, timeout=HELD)
    img = tifffile.imread(out) if rc == 0 and os.path.exists(out) else None
    return rc, img, err.decode(errors="replace")


class LinkedFiles(unittest.TestCase):
    """A/master.h5 is a symbolic link to ../B/master.h5, whose data set is an external link to
    data.h5 (or a virtual data set over vdata.h5): the library finds the file in B, the folder
    of the master once links are followed, or in a folder of HDF5_EXT_PREFIX."""

    def setUp(self):
        self.root = os.path.join(OUT, "linked")
        shutil.rmtree(self.root, ignore_errors=True)
        for d in ("A", "B", "C", "D"):
            os.makedirs(os.path.join(self.root, d))
        b = os.path.join(self.root, "B")
        with h5py.File(os.path.join(b, "master.h5"), "w") as f:
            f["entry/data/data"] = h5py.ExternalLink("data.h5", "/entry/data/data")
        write_data(os.path.join(b, "data.h5"), image())
        layout = h5py.VirtualLayout(shape=(64, 64), dtype=np.uint16)
        layout[:] = h5py.VirtualSource("vdata.h5", "entry/data/data", shape=(64, 64))
        with h5py.File(os.path.join(b, "vmaster.h5"), "w") as f:
            f.create_virtual_dataset("entry/data/data", layout, fillvalue=7)
        write_data(os.path.join(b, "vdata.h5"), image() + 1)
        for name in ("master.h5", "vmaster.h5"):
            os.symlink(os.path.join("..", "B", name), os.path.join(self.root, "A", name))
        shutil.copy(os.path.join(b, "master.h5"), os.path.join(self.root, "C", "master.h5"))

    def test_sound_files_read_with_h5pys_values(self):
        for name, want in (("master.h5", image()), ("vmaster.h5", image() + 1)):
            path = os.path.join(self.root, "A", name)
            with h5py.File(path, "r") as f:
                np.testing.assert_array_equal(f["entry/data/data"][()], want)
            with self.subTest(name):
                rc, img, err = read32([path], cwd=self.root)
                self.assertEqual(rc, 0, err)
                np.testing.assert_array_equal(img, want.astype(np.int32))

    def test_unsound_target_refused_wherever_it_is_found(self):
        b = os.path.join(self.root, "B")
        damage_element_size(os.path.join(b, "data.h5"))
        for args, env in (([os.path.join(self.root, "A", "master.h5")], None),
                          ([os.path.join(self.root, "C", "master.h5")], {"HDF5_EXT_PREFIX": b})):
            with self.subTest(args=args, env=env):
                rc, img, err = read32(args, cwd=self.root, env=env)
                self.assertEqual(rc, 255, err)
                self.assertIn("damaged HDF5 file: %s/data.h5: data type of 2000000 bytes" % b,
                              err)
                self.assertIsNone(img)

    def test_missing_target_named_once(self):
        # Tried from the path table and again as the master's first link: one line.
        path = os.path.join(self.root, "C", "master.h5")
        rc, img, err = read32([path], cwd=self.root)
        self.assertEqual(rc, 255, err)
        self.assertIsNone(img)
        self.assertEqual(err.count("Ryzo: the image /entry/data/data of %s can not be opened: "
                                   "its data file is missing or unreadable.\n" % path), 1, err)
        self.assertNotIn("can not open HDF5 dataset", err)


def as_nobody():
    """Runs the child as nobody: to root, permission bits are no obstacle."""
    os.setgroups([])
    os.setgid(65534)
    os.setuid(65534)


class UnopenableDataFile(unittest.TestCase):
    """master.h5 links its image to data.h5, which is there but can not be opened: no read
    permission, or a link that leads back to itself. The library tries the file under two
    names (the master's folder, and the current folder, which is the master's), in two steps
    of the data-set choice: it is named once, with the reason, and no library error stack."""

    def test_named_once(self):
        d = os.path.join(OUT, "unopenable")
        shutil.rmtree(d, ignore_errors=True)
        os.makedirs(d)
        os.chmod(d, 0o755)
        master = os.path.join(d, "master.h5")
        with h5py.File(master, "w") as f:
            f["entry/data/data"] = h5py.ExternalLink("data.h5", "/entry/data/data")
        os.chmod(master, 0o644)
        data = os.path.join(d, "data.h5")
        preexec = as_nobody if os.geteuid() == 0 else None
        for label, reason in (("no read permission", "Permission denied"),
                              ("a link to itself", "Too many levels of symbolic links")):
            with self.subTest(label):
                if os.path.lexists(data):
                    os.remove(data)
                if reason == "Permission denied":
                    write_data(data, image())
                    os.chmod(data, 0)
                else:
                    os.symlink("data.h5", data)
                p = subprocess.run([RYZO, "-sa", "-tiff32", "master.h5", "out.tif"], cwd=d,
                                   timeout=60, stdin=subprocess.DEVNULL, capture_output=True,
                                   preexec_fn=preexec)
                err = p.stderr.decode(errors="replace")
                check_no_sanitizer_report(p.stderr)
                if "can not open HDF5 file" in err or "master.h5: Permission" in err:
                    self.skipTest("nobody can not reach %s" % d)
                self.assertEqual(p.returncode, 255, err)
                self.assertIn("Ryzo: can not open %s: %s\n" % (data, reason), err)
                self.assertEqual(err.count("data.h5"), 1, err)
                self.assertNotIn("its data file is missing or unreadable", err)
                self.assertNotIn("HDF5-DIAG", err)


class SourceReplacedByFifo(unittest.TestCase):
    """Another process swaps a virtual source between a sound file and a FIFO every
    millisecond while the image is loaded, 40 times, four at a time: no run waits on the FIFO,
    and a run that succeeds has the source's values, never the fill value."""

    def test_no_run_held_or_filled(self):
        d = os.path.join(OUT, "swapped")
        shutil.rmtree(d, ignore_errors=True)
        os.makedirs(d)
        write_data(os.path.join(d, "sound.h5"), image())
        os.mkfifo(os.path.join(d, "fifo"))
        layout = h5py.VirtualLayout(shape=(64, 64), dtype=np.uint16)
        layout[:] = h5py.VirtualSource("src.h5", "entry/data/data", shape=(64, 64))
        master = os.path.join(d, "master.h5")
        with h5py.File(master, "w") as f:
            f.create_virtual_dataset("entry/data/data", layout, fillvalue=7)
        src = os.path.join(d, "src.h5")
        os.link(os.path.join(d, "sound.h5"), src)
        stop = threading.Event()

        def swap():
            # Each replacement is one rename: the name is never missing.
            k = 0
            while not stop.is_set():
                tmp = os.path.join(d, "tmp")
                os.link(os.path.join(d, "fifo" if k % 2 == 0 else "sound.h5"), tmp)
                os.replace(tmp, src)
                k += 1
                time.sleep(0.001)

        held = threading.Event()  # the test has failed: the runs not started yet are not made

        def load(i):
            mode = (["-tiff32"], ["-printheader"])[i % 2]
            out = os.path.join(d, "out%d.tif" % i)
            args = ["-sa"] + mode + [master] + ([out] if mode == ["-tiff32"] else [])
            try:
                if held.is_set():
                    raise subprocess.TimeoutExpired(args, HELD)
                rc, _, err = run(args, cwd=d, timeout=HELD)
            except subprocess.TimeoutExpired:
                held.set()
                return None, None, b"held"
            img = tifffile.imread(out) if rc == 0 and mode == ["-tiff32"] else None
            return rc, img, err

        swapper = threading.Thread(target=swap)
        swapper.start()
        try:
            with ThreadPoolExecutor(4) as pool:
                results = list(pool.map(load, range(race_runs(40))))
        finally:
            stop.set()
            swapper.join()
        for rc, img, err in results:
            self.assertIsNotNone(rc, "a run was held")
            self.assertIn(rc, (0, 255), err)
            if img is not None:
                np.testing.assert_array_equal(img, image().astype(np.int32))


class SymlinkedSourcesRepointed(unittest.TestCase):
    """Four virtual sources s0.h5 ... s3.h5, one frame each, are symbolic links that a loop
    repoints between two sound files (a0.h5 and b0.h5, ...) while frames are read from another
    folder than the master's: 300 runs, four at a time. A run reads the frame of one of the two
    files, or is refused naming the source; never the fill value with exit status 0."""

    def frame(self, k, other):
        return (np.arange(64 * 64, dtype=np.uint32).reshape(64, 64) % 1000 + 1 + 1000 * k +
                100 * other).astype(np.uint16)

    def test_never_filled(self):
        d = os.path.join(OUT, "repointed")
        shutil.rmtree(d, ignore_errors=True)
        os.makedirs(d)
        layout = h5py.VirtualLayout(shape=(4, 64, 64), dtype=np.uint16)
        for k in range(4):
            for other, prefix in enumerate("ab"):
                with h5py.File(os.path.join(d, "%s%d.h5" % (prefix, k)), "w") as f:
                    f["data"] = self.frame(k, other)
            os.symlink("a%d.h5" % k, os.path.join(d, "s%d.h5" % k))
            layout[k] = h5py.VirtualSource("s%d.h5" % k, "data", shape=(64, 64))
        master = os.path.join(d, "master.h5")
        with h5py.File(master, "w") as f:
            f.create_virtual_dataset("entry/data/data", layout, fillvalue=0)
        stop = threading.Event()

        def repoint():
            turn = 0
            while not stop.is_set():
                for k in range(4):
                    tmp = os.path.join(d, "t%d" % k)
                    os.symlink("%s%d.h5" % ("ab"[turn % 2], k), tmp)
                    os.replace(tmp, os.path.join(d, "s%d.h5" % k))
                turn += 1

        def load(i):
            k = i % 4
            out = os.path.join(d, "out%d.tif" % i)
            rc, _, err = run(["-sa", "-tiff32", "-slab", str(k + 1), master, out], cwd="/",
                             timeout=60)
            img = tifffile.imread(out) if rc == 0 else None
            return k, rc, img, err.decode(errors="replace")

        looper = threading.Thread(target=repoint)
        looper.start()
        try:
            with ThreadPoolExecutor(4) as pool:
                results = list(pool.map(load, range(race_runs(300))))
        finally:
            stop.set()
            looper.join()
        filled = 0
        for k, rc, img, err in results:
            self.assertIn(rc, (0, 255), err)
            if rc == 0:
                filled += not ((img == self.frame(k, 0)).all() or (img == self.frame(k, 1)).all())
            else:
                self.assertRegex(err, r"data file %s/s%d\.h5 " % (d, k))
                self.assertNotIn("is not a sound HDF5 file", err)
                self.assertNotIn("HDF5-DIAG", err)
        self.assertEqual(filled, 0, "runs that read another frame than a source's, exit 0")


class MappingShapes(unittest.TestCase):
    """Virtual data sets whose frames each draw on some of their sources: frames taken in turn
    from two files, frames split in halves between files, a virtual data set of virtual data
    sets (its inner file also reached through a link in another folder). Every frame reads as
    h5py reads it, from another folder than the master's; a source the read does not draw on
    is neither needed nor refused."""

    def setUp(self):
        self.dir = os.path.join(OUT, "shapes")
        shutil.rmtree(self.dir, ignore_errors=True)
        os.makedirs(os.path.join(self.dir, "inner"))
        stack = image(4)
        for k, name in enumerate(("even.h5", "odd.h5")):
            write_data(os.path.join(self.dir, name), stack[k::2])
        for k, name in enumerate(("top.h5", "bottom.h5")):
            write_data(os.path.join(self.dir, name), stack[:, 32 * k:32 * k + 32] + 5)

    def master(self, name, parts, shape=(4, 64, 64)):
        """parts: (frames of the master, source file, its frames, its shape)."""
        layout = h5py.VirtualLayout(shape=shape, dtype=np.uint16)
        for where, src, taken, src_shape in parts:
            layout[where] = h5py.VirtualSource(src, "entry/data/data", shape=src_shape)[taken]
        path = os.path.join(self.dir, name)
        with h5py.File(path, "w") as f:
            f.create_virtual_dataset("entry/data/data", layout, fillvalue=7)
        return path

    def test_every_frame_as_h5py_reads_it(self):
        d, every = "entry/data/data", np.s_[:]
        turns = self.master("turns.h5", [(np.s_[0::2], "even.h5", every, (2, 64, 64)),
                                         (np.s_[1::2], "odd.h5", every, (2, 64, 64))])
        halves = self.master("halves.h5", [(np.s_[:, :32], "top.h5", every, (4, 32, 64)),
                                           (np.s_[:, 32:], "bottom.h5", every, (4, 32, 64))])
        os.replace(turns, os.path.join(self.dir, "inner", "turns.h5"))
        for name in ("even.h5", "odd.h5"):
            os.symlink(os.path.join("..", name), os.path.join(self.dir, "inner", name))
        os.symlink(os.path.join("inner", "turns.h5"), os.path.join(self.dir, "linked.h5"))
        nested = self.master("nested.h5",
                             [(np.s_[0:2], "inner/turns.h5", np.s_[2:4], (4, 64, 64)),
                              (np.s_[2:4], "halves.h5", np.s_[0:2], (4, 64, 64))])
        nested_link = self.master("nested_link.h5", [(every, "linked.h5", every, (4, 64, 64))])
        for path in (os.path.join(self.dir, "inner", "turns.h5"), halves, nested, nested_link):
            with h5py.File(path, "r") as f:
                want = f[d][()]
            self.assertFalse((want == 7).all(axis=(1, 2)).any(), path)  # every frame mapped
            for k in range(4):
                with self.subTest(path=path, frame=k + 1):
                    rc, img, err = read32(["-slab", str(k + 1), path], cwd="/")
                    self.assertEqual(rc, 0, err)
                    np.testing.assert_array_equal(img, want[k].astype(np.int32))


class SelectionOfManyBlocks(unittest.TestCase):
    """A master reading every other row and column of an inner virtual data set, whose two
    mappings interleave a.h5 and b.h5 the same way (tests/fixtures/make_hdf5_sources.py): the
    selection read of the inner data set has too many blocks to be tried against each mapping,
    so whether the read draws on a source is not known before it. Both sources are checked;
    the image is a.h5's (b.h5, checked, is not needed by the read), and a.h5 missing is refused
    instead of read as the fill value."""

    def test_sources_the_read_may_draw_on(self):
        src = fixtures("make_hdf5_sources")
        want = expected(src, "strided")
        names = ("strided_master.h5", "strided_inner.h5", "strided_a.h5", "strided_b.h5")
        for missing in (None, "strided_a.h5"):
            with self.subTest(missing=missing):
                d = os.path.join(OUT, "strided_%s" % missing)
                shutil.rmtree(d, ignore_errors=True)
                os.makedirs(d)
                for name in names:
                    if name != missing:
                        shutil.copy(os.path.join(src, name), d)
                rc, img, err = read32([os.path.join(d, names[0])], cwd="/")
                self.assertNotIn("HDF5-DIAG", err)
                if missing is None:
                    self.assertEqual(rc, 0, err)
                    np.testing.assert_array_equal(img, want)
                else:
                    self.assertEqual(rc, 255, err)
                    self.assertIn("data file %s is missing; not read" % missing, err)


class EndlessMappingOverAMissingFile(unittest.TestCase):
    """Frames interleaved over a.h5 and b.h5 by mappings without end, a.h5 not written yet: the
    header listing and the read both check the sources, and the refusal is said once."""

    def test_refused_in_one_line(self):
        d = os.path.join(OUT, "endless_missing")
        shutil.rmtree(d, ignore_errors=True)
        os.makedirs(d)
        test_hdf5_swmr.VirtualMappingsOverHeldSources.endless_interleaved(
            os.path.join(d, "master.h5"))
        with h5py.File(os.path.join(d, "b.h5"), "w", libver="latest") as f:
            f.create_dataset("entry/data/data", data=image(2), maxshape=(None, 64, 64),
                             chunks=(1, 64, 64))
        for options in ([], ["-slab", "2"]):
            with self.subTest(options=options):
                rc, _, err = read32(options + ["master.h5"], cwd=d)
                self.assertEqual(rc, 255, err)
                self.assertEqual(err.count("data file a.h5 is missing; not read"), 1, err)


def load_while(step, master, cwd, runs=40, env=None):
    """Loads master runs times, four at a time, while another thread repeats step(k) as fast as
    it can; the exit statuses and the images of the runs that succeeded. A run is bounded in
    time."""
    stop = threading.Event()

    def swap():
        k = 0
        while not stop.is_set():
            step(k)
            k += 1
            time.sleep(0.0005)

    swapper = threading.Thread(target=swap)
    swapper.start()
    held = threading.Event()  # a run was held: the test has failed, no more are started

    def load(_):
        if held.is_set():
            return None
        try:
            return read32([master], cwd=cwd, env=env)
        except subprocess.TimeoutExpired:
            held.set()
            raise

    try:
        with ThreadPoolExecutor(4) as pool:
            results = list(pool.map(load, range(race_runs(runs))))
    finally:
        stop.set()
        swapper.join()
    return results


class SourceSwappedForOutsideStorage(unittest.TestCase):
    """A virtual data set's source src.h5 changes, while images are loaded, between a sound
    file and one whose data set keeps its data in external storage at an absolute path
    outside the folder: by renames (a run reads the sound values or is refused), or by
    rewriting src.h5 in place (the pixels are then whatever the file holds where the checked
    data set keeps them). The outside bytes never reach an image, no source is left at the
    fill value, and no run crashes."""

    def setUp(self):
        self.dir = os.path.join(OUT, "swapped_outside")
        shutil.rmtree(self.dir, ignore_errors=True)
        os.makedirs(self.dir)
        write_data(os.path.join(self.dir, "sound.h5"), image())
        outside = os.path.join(OUT, "outside.bin")
        np.full((64, 64), 0xEEEE, np.uint16).tofile(outside)
        with h5py.File(os.path.join(self.dir, "outside.h5"), "w") as f:
            f.create_dataset("entry/data/data", shape=(64, 64), dtype=np.uint16,
                             external=[(outside, 0, 64 * 64 * 2)])
        layout = h5py.VirtualLayout(shape=(64, 64), dtype=np.uint16)
        layout[:] = h5py.VirtualSource("src.h5", "entry/data/data", shape=(64, 64))
        self.master = os.path.join(self.dir, "master.h5")
        with h5py.File(self.master, "w") as f:
            f.create_virtual_dataset("entry/data/data", layout, fillvalue=7)
        self.src = os.path.join(self.dir, "src.h5")

    def check(self, results, exact):
        for rc, img, err in results:
            self.assertIn(rc, (0, 255), err)
            if rc == 0:
                self.assertFalse((img == 0xEEEE).any(), "outside bytes read")
                self.assertFalse((img == 7).all(axis=1).any(), "filled in")
                if exact:
                    np.testing.assert_array_equal(img, image().astype(np.int32))

    def test_renamed_back_and_forth(self):
        os.link(os.path.join(self.dir, "sound.h5"), self.src)

        def step(k):
            tmp = os.path.join(self.dir, "tmp.h5")
            if os.path.exists(tmp):
                os.remove(tmp)
            os.link(os.path.join(self.dir, ("outside.h5", "sound.h5")[k % 2]), tmp)
            os.replace(tmp, self.src)

        self.check(load_while(step, self.master, self.dir), True)

    def test_rewritten_in_place(self):
        contents = []
        for name in ("sound.h5", "outside.h5"):
            with open(os.path.join(self.dir, name), "rb") as f:
                contents.append(f.read())
        with open(self.src, "wb") as f:
            f.write(contents[0])

        def step(k):
            with open(self.src, "r+b") as f:  # the same file throughout
                f.write(contents[(k + 1) % 2])
                f.truncate()

        self.check(load_while(step, self.master, self.dir, env=library_loss_accepted()), False)


def library_loss_accepted():
    """The environment of a run whose source is rewritten under the HDF5 library's open handle:
    the library then loses a small block on its own error path (32 bytes, a stack that ends in
    libhdf5, built without frame pointers, so no function of its can be named). Only these runs
    accept a loss inside libhdf5; everywhere else the sanitizer build's list stands alone."""
    opts = os.environ.get("LSAN_OPTIONS", "")
    m = re.search(r"suppressions=([^:]+)", opts)
    if not m:
        return None
    path = os.path.join(OUT, "lsan_rewritten.supp")
    with open(m.group(1)) as f, open(path, "w") as g:
        g.write(f.read() + "\nleak:libhdf5_serial.so\n")
    env = dict(os.environ)
    env["LSAN_OPTIONS"] = opts.replace(m.group(0), "suppressions=" + path)
    return env


class EndlessSourceSwappedForOutsideStorage(SourceSwappedForOutsideStorage):
    """The same swaps under a mapping without end: frames along the first axis come from
    src.h5 for as many as it holds, so the library opens the source when the data set is
    opened, to find its extent, before anything is checked."""

    def setUp(self):
        super().setUp()
        unlimited = h5py.h5s.UNLIMITED

        def frames():
            space = h5py.h5s.create_simple((1, 64, 64), (unlimited, 64, 64))
            space.select_hyperslab((0, 0, 0), (unlimited, 1, 1), (1, 1, 1), (1, 64, 64))
            return space

        for name in ("sound.h5", "outside.h5"):  # the same shape, one frame
            with h5py.File(os.path.join(self.dir, name), "a") as f:
                data = f["entry/data/data"][()].reshape(1, 64, 64)
                del f["entry/data/data"]
                if name == "sound.h5":
                    f["entry/data/data"] = data
                else:
                    f.create_dataset("entry/data/data", shape=(1, 64, 64), dtype=np.uint16,
                                     external=[(os.path.join(OUT, "outside.bin"), 0,
                                                64 * 64 * 2)])
        dcpl = h5py.h5p.create(h5py.h5p.DATASET_CREATE)
        dcpl.set_fill_value(np.array(7, np.uint16))
        dcpl.set_virtual(frames(), b"src.h5", b"entry/data/data", frames())
        with h5py.File(self.master, "w") as f:
            h5py.h5d.create(f.require_group("entry/data").id, b"data", h5py.h5t.NATIVE_UINT16,
                            h5py.h5s.create_simple((1, 64, 64), (unlimited, 64, 64)), dcpl=dcpl)
        for name, want in (("sound.h5", image()), ("outside.h5", np.full((64, 64), 0xEEEE))):
            shutil.copy(os.path.join(self.dir, name), self.src)
            with h5py.File(self.master, "r") as f:
                self.assertEqual(f["entry/data/data"].maxshape, (None, 64, 64))
                np.testing.assert_array_equal(f["entry/data/data"][0], want)
        os.remove(self.src)

    def test_still_source_read_or_refused(self):
        for name, want in (("sound.h5", image()), ("outside.h5", None)):
            with self.subTest(name):
                if os.path.exists(self.src):
                    os.remove(self.src)
                os.link(os.path.join(self.dir, name), self.src)
                rc, img, err = read32([self.master], cwd=self.dir)
                if want is None:
                    self.assertEqual(rc, 255, err)
                    self.assertIn("data file %s keeps data set entry/data/data in further files"
                                  % self.src, err)
                else:
                    self.assertEqual(rc, 0, err)
                    np.testing.assert_array_equal(img, want.astype(np.int32))


class ManySources(unittest.TestCase):
    """A virtual data set whose rows come from as many files, each row i holding
    100 i + 1 ... 100 i + 16: under a soft limit of 128 open files (the hard limit as it is)
    160 files read as h5py reads them (as more files than the usual soft limit of 1024 do);
    under a limit of 40, 60 files read right or are refused, never with rows left at the fill
    value; read as they are, 200 files are each opened once."""

    def write(self, n):
        d = os.path.join(OUT, "many_%d" % n)
        master = os.path.join(d, "master.h5")
        if not os.path.exists(master):
            os.makedirs(d, exist_ok=True)
            layout = h5py.VirtualLayout(shape=(n, 16), dtype=np.int32)
            for i in range(n):
                name = "row%04d.h5" % i
                with h5py.File(os.path.join(d, name), "w") as f:
                    f["data"] = (np.arange(16, dtype=np.int32) + 100 * i + 1).reshape(1, 16)
                layout[i:i + 1] = h5py.VirtualSource(name, "data", shape=(1, 16))
            with h5py.File(master + ".tmp", "w") as f:
                f.create_virtual_dataset("entry/data/data", layout, fillvalue=0)
            os.replace(master + ".tmp", master)
        with h5py.File(master, "r") as f:
            want = f["entry/data/data"][()]
        self.assertTrue((want != 0).all())
        return d, master, want

    def load_limited(self, master, cwd, soft, hard=None):
        def limit():
            resource.setrlimit(resource.RLIMIT_NOFILE,
                               (soft, hard or resource.getrlimit(resource.RLIMIT_NOFILE)[1]))

        out = os.path.join(cwd, "out.tif")
        if os.path.exists(out):
            os.remove(out)
        p = subprocess.run([RYZO, "-sa", "-tiff32", master, out], cwd=cwd, timeout=120,
                           stdin=subprocess.DEVNULL, capture_output=True, preexec_fn=limit,
                           env={k: v for k, v in os.environ.items() if k != "DISPLAY"})
        check_no_sanitizer_report(p.stderr)
        img = tifffile.imread(out) if p.returncode == 0 else None
        return p.returncode, img, p.stderr.decode(errors="replace")

    def test_more_files_than_the_soft_limit(self):
        d, master, want = self.write(160)
        rc, img, err = self.load_limited(master, d, 128)
        hard = resource.getrlimit(resource.RLIMIT_NOFILE)[1]
        if hard != resource.RLIM_INFINITY and hard < 260:
            self.assertIn(rc, (0, 255), err)  # no room to raise the limit: refused at most
        else:
            self.assertEqual(rc, 0, err)
        if rc == 0:
            np.testing.assert_array_equal(img, want)
        else:
            self.assertRegex(err, r"row\d{4}\.h5 can not be opened \(Too many open files\)")

    def test_a_limit_of_forty(self):
        d, master, want = self.write(60)
        rc, img, err = self.load_limited(master, d, 40, 40)
        self.assertIn(rc, (0, 255), err)
        if rc == 0:
            np.testing.assert_array_equal(img, want)
        else:
            self.assertRegex(err, r"row\d{4}\.h5 can not be opened \(Too many open files\)")

    @unittest.skipUnless(shutil.which("strace"), "needs strace")
    def test_each_file_opened_once_by_the_reader(self):
        """The master is opened once to tell its format and once to read it; each source once."""
        d, master, want = self.write(200)
        out, log = os.path.join(d, "out.tif"), os.path.join(d, "openat.log")
        # The leak checker of a sanitizer build can not run under ptrace; the rest of it can.
        env = dict(os.environ)
        env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "detect_leaks=0"]))
        p = subprocess.run(["strace", "-f", "-qq", "-e", "trace=openat", "-o", log, RYZO, "-sa",
                            "-tiff32", master, out], cwd=d, timeout=120, stdin=subprocess.DEVNULL,
                           capture_output=True, env=env)
        self.assertEqual(p.returncode, 0, p.stderr.decode(errors="replace"))
        np.testing.assert_array_equal(tifffile.imread(out), want)
        with open(log) as f:
            named = re.findall(r'openat\([^"]*"([^"]*)"', f.read())
        names = [os.path.basename(n) for n in named if n.endswith(".h5")]
        opened = {n: names.count(n) for n in set(names)}
        self.assertEqual(opened.pop("master.h5"), 2)
        self.assertEqual(opened, {"row%04d.h5" % i: 1 for i in range(200)})


class ExternalStorage(unittest.TestCase):
    """Raw data in external files, read from the descriptors checked for them: a stated offset
    is honoured, and a file too short for its offset plus the data is refused."""

    def make(self, name, shape, offset, file_bytes, frames_data):
        d = os.path.join(OUT, "external")
        os.makedirs(d, exist_ok=True)
        raw = os.path.join(d, name + ".bin")
        body = frames_data.tobytes()
        blob = bytes(range(256)) * (offset // 256 + 1)
        blob = (blob[:offset] + body + b"\xee" * max(0, file_bytes - offset - len(body)))
        with open(raw, "wb") as f:
            f.write(blob[:file_bytes])
        path = os.path.join(d, name + ".h5")
        with h5py.File(path, "w") as f:
            f.create_dataset("entry/data/data", shape=shape, dtype=np.uint16,
                             external=[(name + ".bin", offset, len(body))])
        return path

    def test_offset_honoured_and_short_file_refused(self):
        one = image()
        path = self.make("short", (64, 64), 4096, 8192, one)
        rc, img, err = read32([path], cwd="/")
        self.assertEqual(rc, 255, err)
        self.assertIn("data file short.bin holds 8192 bytes, not the 8192 from offset 4096", err)
        self.assertIsNone(img)

        path = self.make("offset", (64, 64), 4096, 4096 + 8192, one)
        dapl = h5py.h5p.create(h5py.h5p.DATASET_ACCESS)
        dapl.set_efile_prefix(os.path.dirname(path).encode())
        with h5py.File(path, "r") as f:
            dset = h5py.Dataset(h5py.h5d.open(f.id, b"entry/data/data", dapl=dapl))
            np.testing.assert_array_equal(dset[()], one)
        rc, img, err = read32([path], cwd="/")
        self.assertEqual(rc, 0, err)
        np.testing.assert_array_equal(img, one.astype(np.int32))

    def test_frames_in_three_files(self):
        stack = image(3)
        d = os.path.join(OUT, "external")
        os.makedirs(d, exist_ok=True)
        external = []
        for k, offset in enumerate((0, 700, 33)):
            name = "three_%d.bin" % k
            with open(os.path.join(d, name), "wb") as f:
                f.write(b"\x55" * offset + stack[k].tobytes() + b"\xaa" * 100)
            external.append((name, offset, stack[k].nbytes))
        path = os.path.join(d, "three.h5")
        with h5py.File(path, "w") as f:
            f.create_dataset("entry/data/data", shape=stack.shape, dtype=np.uint16,
                             external=external)
        want = stack.astype(np.int64)
        for options, expect in ((["-slab", "1"], want[0]), (["-slab", "2"], want[1]),
                                (["-slab", "3"], want[2]),
                                (["-slab", "1", "-slabs", "3"], want.sum(axis=0)),
                                (["-slab", "2", "-slabs", "2"], want[1:].sum(axis=0))):
            with self.subTest(options=options):
                rc, img, err = read32(options + [path], cwd="/")
                self.assertEqual(rc, 0, err)
                np.testing.assert_array_equal(img.astype(np.int64), expect)

    def test_frames_and_their_sums(self):
        stack = image(4)
        path = self.make("frames", stack.shape, 1000, 1000 + stack.nbytes, stack)
        want = stack.astype(np.int64)
        for options, expect in ((["-slab", "3"], want[2]),
                                (["-slab", "2", "-slabs", "3"], want[1:4].sum(axis=0)),
                                (["-swap_array_order", "-slab", "2"], want[:, :, 1])):
            with self.subTest(options=options):
                rc, img, err = read32(options + [path], cwd="/")
                self.assertEqual(rc, 0, err)
                np.testing.assert_array_equal(img.astype(np.int64), expect)


if __name__ == "__main__":
    unittest.main()
