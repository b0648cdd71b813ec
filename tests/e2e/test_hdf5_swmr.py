"""An HDF5 file that a writer still holds open for single-writer/multiple-reader (SWMR) writing
is read as far as the writer has flushed it, directly, through a master file's external link
or a virtual data set, also by a viewer holding it open between frames; a frame it has not
flushed yet (past an extent that may grow, inside it with its chunk not written, or holding
only the fill value where its storage comes first) is refused with one line naming the file
and the frame, and a frame cut off by the file's end with one damaged-file line: never zeros.
Every file is read for SWMR, and one that no writer holds is still read no further than the end
its superblock states; there a chunk never written reads as the fill value."""
import os
import shutil
import struct
import subprocess
import sys
import unittest

import h5py
import hdf5plugin
import numpy as np
import tifffile

from ryzo_e2e import HERE, PYTHON, Session, expected, fixtures, run, scratch
from xvfb import Xvfb

FIXTURES = os.path.join(os.path.dirname(HERE), "fixtures")
sys.path.insert(0, FIXTURES)
from write_hdf5_swmr import frame  # noqa: E402

OUT = scratch("hdf5_swmr")


class Writer:
    """The writer in a child process; append() returns once the frames are flushed."""

    def __init__(self, path, *options):
        self.p = subprocess.Popen([PYTHON, os.path.join(FIXTURES, "write_hdf5_swmr.py"), path]
                                  + list(options),
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

    def say(self, text, answer):
        if text is None:
            self.p.stdin.close()
        else:
            self.p.stdin.write(text)
            self.p.stdin.flush()
        line = self.p.stdout.readline().strip()
        if line != answer:
            raise AssertionError("writer said %r, not %r" % (line, answer))

    def append(self, count, total):
        self.say("%d\n" % count, "flushed %d" % total)

    def extend(self, count, extent):
        """The extent grows by count frames, flushed before their chunks are written."""
        self.say("+%d\n" % count, "extent %d" % extent)

    def close(self):
        self.say(None, "closed")
        self.p.wait(timeout=60)

    def kill(self):
        """Ends the writer if it still runs, and closes the pipes to it."""
        if self.p.poll() is None:
            self.p.kill()
            self.p.wait()
        for pipe in (self.p.stdin, self.p.stdout):
            if not pipe.closed:
                pipe.close()


def read_frame(path, k):
    """ryzo's 32-bit TIFF of frame k (from 1): (exit status, image or None, standard error)."""
    out = os.path.join(OUT, "frame_%d.tif" % os.getpid())
    if os.path.exists(out):
        os.remove(out)
    rc, _, err = run(["-sa", "-tiff32", "-slab", str(k), path, out], timeout=60)
    image = tifffile.imread(out) if rc == 0 and os.path.exists(out) else None
    return rc, image, err.decode(errors="replace")


class FileAWriterHolds(unittest.TestCase):
    def setUp(self):
        self.dir = scratch("hdf5_swmr/%s_%d" % (self._testMethodName, os.getpid()))
        self.data = os.path.join(self.dir, "data.h5")
        self.master = os.path.join(self.dir, "series_master.h5")
        for name in (self.data, self.master):
            if os.path.exists(name):
                os.remove(name)
        self.writer = Writer(self.data)
        self.addCleanup(self.writer.kill)
        with h5py.File(self.master, "w") as f:
            f["entry/data/data"] = h5py.ExternalLink("data.h5", "/entry/data/data")

    def assertFrame(self, path, k):
        rc, image, err = read_frame(path, k)
        self.assertEqual(rc, 0, err)
        self.assertTrue((image == frame(k)).all(), "%s frame %d" % (path, k))
        self.assertNotIn("HDF5-DIAG", err)

    def assertNotFlushed(self, path, k, flushed):
        rc, image, err = read_frame(path, k)
        self.assertEqual(rc, 255, err)
        self.assertIsNone(image)
        said = [line for line in err.splitlines() if "frame %d" % k in line]
        self.assertEqual(said, ["Ryzo: frame %d of %s has not been flushed by its writer yet "
                                "(%d so far); not read" % (k, path, flushed)], err)
        self.assertNotIn("HDF5-DIAG", err)
        self.assertNotIn("read error -1", err)

    def test_frames_read_while_written(self):
        self.writer.append(1, 1)
        for path in (self.data, self.master):
            with self.subTest(path=os.path.basename(path), frames=1):
                self.assertFrame(path, 1)
                self.assertNotFlushed(path, 2, 1)
        self.writer.append(4, 5)
        for path in (self.data, self.master):
            with self.subTest(path=os.path.basename(path), frames=5):
                for k in (2, 5):
                    self.assertFrame(path, k)
                self.assertNotFlushed(path, 6, 5)
        # Written to the end and closed: a file like any other.
        self.writer.close()
        for path in (self.data, self.master):
            with self.subTest(path=os.path.basename(path), closed=True):
                self.assertFrame(path, 5)
                rc, _, err = read_frame(path, 6)
                self.assertEqual(rc, 255, err)
                self.assertIn("WARNING: Bad slab value. Range is 1 - 5", err)

    def test_a_block_of_frames_reaching_past_the_flushed_ones(self):
        self.writer.append(3, 3)
        rc, _, err = run(["-sa", "-tiff32", "-slab", "2", "-slabs", "3", self.data,
                          os.path.join(OUT, "block_%d.tif" % os.getpid())], timeout=60)
        self.assertEqual(rc, 255, err)
        self.assertIn(b"Ryzo: frame 4 of %s has not been flushed by its writer yet (3 so far)"
                      % self.data.encode(), err)


def fresh(name):
    """An empty scratch folder of this test process: its path."""
    d = scratch("hdf5_swmr/%s_%d" % (name, os.getpid()))
    shutil.rmtree(d, ignore_errors=True)
    os.makedirs(d)
    return d


def refusals(err, path):
    """The program's own lines that name path."""
    return [line for line in err.splitlines() if line.startswith("Ryzo: ") and path in line]


class NotFlushedCase(unittest.TestCase):
    def assertNotFlushed(self, path, args, line):
        out = os.path.join(OUT, "not_written_%d.tif" % os.getpid())
        rc, _, err = run(["-sa", "-tiff32"] + args + [path, out], timeout=60)
        err = err.decode(errors="replace")
        self.assertEqual(rc, 255, err)
        self.assertEqual(refusals(err, path), [line % path], err)
        self.assertNotIn("HDF5-DIAG", err)

    def assertRead(self, path, k, want):
        rc, image, err = read_frame(path, k)
        self.assertEqual(rc, 0, err)
        np.testing.assert_array_equal(image, want)

    def assertAsH5py(self, path, k):
        """Frame k as h5py reads it, or refused where h5py can not read it (a virtual data
        set's mapping reaching past its source's extent)."""
        with h5py.File(path, "r") as f:
            try:
                want = f["entry/data/data"][k - 1]
            except OSError:
                want = None
        if want is not None:
            self.assertRead(path, k, want)
        else:
            rc, image, err = read_frame(path, k)
            self.assertEqual(rc, 255, err)
            self.assertNotIn("HDF5-DIAG", err)


class FramesNotWrittenYet(NotFlushedCase):
    """Frames inside the data set's extent whose chunks the writer has not written: the extent
    set up front, or grown and flushed before the frame's chunk. Each read gives the frame's
    values or the one line; once the writer has closed the file, such a frame reads as the fill
    value, as h5py reads it."""

    def test_extent_set_up_front(self):
        path = os.path.join(fresh("extent"), "held.h5")
        writer = Writer(path, "--extent", "10")
        self.addCleanup(writer.kill)
        writer.append(3, 3)
        not_yet = "Ryzo: frame %d of %%s has not been flushed by its writer yet (3 so far); not read"
        for args, frame_named in ((["-slab", "4"], 4), (["-slab", "8"], 8),
                                  (["-slab", "2", "-slabs", "3"], 4)):
            with self.subTest(args=args):
                self.assertNotFlushed(path, args, not_yet % frame_named)
        rc, image, err = read_frame(path, 3)
        self.assertEqual(rc, 0, err)
        np.testing.assert_array_equal(image, frame(3))
        writer.close()
        with h5py.File(path, "r") as f:
            unwritten = f["entry/data/data"][7]
        rc, image, err = read_frame(path, 8)
        self.assertEqual(rc, 0, err)
        np.testing.assert_array_equal(image, unwritten)

    def test_extent_flushed_before_the_chunk(self):
        path = os.path.join(fresh("resized"), "held.h5")
        writer = Writer(path)
        self.addCleanup(writer.kill)
        writer.append(3, 3)
        writer.extend(1, 4)
        self.assertNotFlushed(path, ["-slab", "4"], "Ryzo: frame 4 of %s has not been flushed "
                              "by its writer yet (3 so far); not read")
        writer.append(1, 4)
        rc, image, err = read_frame(path, 4)
        self.assertEqual(rc, 0, err)
        np.testing.assert_array_equal(image, frame(4))


NOT_FLUSHED = "Ryzo: frame %d of %%s has not been flushed by its writer yet (%d so far); not read"
# Where only values could tell how many frames are written, no count is given.
NOT_FLUSHED_UNCOUNTED = "Ryzo: frame %d of %%s has not been flushed by its writer yet; not read"
ONLY_FILL = ("Ryzo: frame %d of %%s holds only the fill value while a writer holds the file; "
             "not read (the file is marked as held by a writer, which may have stopped without "
             "closing it: h5clear -s clears the mark)")


class StorageBeforeItsFrames(NotFlushedCase):
    """Storage a writer has not written into yet exists where a chunk holds several frames
    (stored whole with its first frame), where frames are stored contiguously (allocated with
    the data set), and behind a virtual data set whose source a writer holds. A frame there
    that holds only the fill value is refused in one line; once
    the writer has let go it reads as h5py reads it. The frames written so far are counted
    only where the storage tells them for sure. Frames past an extent that can not grow are
    out of range."""

    def writer(self, name, *options):
        path = os.path.join(fresh(name), "held.h5")
        writer = Writer(path, *options)
        self.addCleanup(writer.kill)
        return path, writer

    def test_several_frames_to_a_chunk(self):
        for name, options, grow in (("chunks", ["--extent", "20"], 0),
                                    ("gzip", ["--extent", "20", "--gzip"], 0),
                                    ("grown", [], 4)):
            with self.subTest(name):
                path, writer = self.writer(name, "--chunk-frames", "4", *options)
                if grow:
                    writer.extend(grow, grow)
                writer.append(1, 1)
                self.assertRead(path, 1, frame(1))
                for args, line in ((["-slab", "2"], ONLY_FILL % 2),
                                   (["-slab", "4"], ONLY_FILL % 4),
                                   (["-slab", "1", "-slabs", "3"], ONLY_FILL % 2),
                                   (["-slab", "5"], NOT_FLUSHED_UNCOUNTED % 5)):
                    with self.subTest(name, args=args):
                        self.assertNotFlushed(path, args, line)
                writer.append(2, 3)
                self.assertRead(path, 3, frame(3))
                self.assertNotFlushed(path, ["-slab", "4"], ONLY_FILL % 4)
                writer.close()
                self.assertAsH5py(path, 4)

    def test_contiguous_frames(self):
        path, writer = self.writer("contiguous", "--extent", "10", "--contiguous")
        writer.append(3, 3)
        self.assertRead(path, 3, frame(3))
        for k in (4, 10):
            self.assertNotFlushed(path, ["-slab", str(k)], ONLY_FILL % k)
        self.assertPastTheLastFrame(path, 11, 10)
        writer.close()
        self.assertAsH5py(path, 4)

    def assertPastTheLastFrame(self, path, k, last):
        rc, image, err = read_frame(path, k)
        self.assertEqual(rc, 255, err)
        self.assertIn("WARNING: Bad slab value. Range is 1 - %d\n" % last, err)
        self.assertNotIn("flushed", err)

    def test_frames_past_the_extent(self):
        """Frames written so far are counted, not the extent; past an extent that can not grow
        the frame will never come."""
        for name, options in (("fixed", []), ("growable", ["--growable"])):
            with self.subTest(name):
                path, writer = self.writer(name, "--extent", "10", *options)
                writer.append(3, 3)
                self.assertNotFlushed(path, ["-slab", "8"], NOT_FLUSHED % (8, 3))
                if options:
                    self.assertNotFlushed(path, ["-slab", "11"], NOT_FLUSHED % (11, 3))
                else:
                    self.assertPastTheLastFrame(path, 11, 10)

    def test_virtual_data_set_over_a_file_a_writer_holds(self):
        # The source's extent set up front, with one or four frames to a chunk, or growing
        # with its frames (the mapping reaching past it). The virtual data set may be of
        # another type than its source: the values judged come converted to it.
        for name, options, line, dtype in (
                ("vds", ["--extent", "10"], NOT_FLUSHED % (3, 2), np.uint16),
                ("vds_chunks", ["--extent", "10", "--chunk-frames", "4"], ONLY_FILL % 3,
                 np.uint16),
                ("vds_chunks_int32", ["--extent", "10", "--chunk-frames", "4"], ONLY_FILL % 3,
                 np.int32),
                ("vds_growing", [], NOT_FLUSHED % (3, 2), np.uint16)):
            with self.subTest(name):
                source, writer = self.writer(name, *options)
                master = os.path.join(os.path.dirname(source), "master.h5")
                layout = h5py.VirtualLayout(shape=(10, 64, 64), dtype=dtype)
                layout[:] = h5py.VirtualSource("held.h5", "entry/data/data", shape=(10, 64, 64))
                with h5py.File(master, "w", libver="latest") as f:
                    f.create_virtual_dataset("entry/data/data", layout)
                writer.append(2, 2)
                self.assertRead(master, 2, frame(2))
                self.assertNotFlushed(master, ["-slab", "3"], line)
                self.assertNotFlushed(master, ["-slab", "2", "-slabs", "2"], line)
                writer.close()
                self.assertAsH5py(master, 3)


class VirtualMappingsOverHeldSources(NotFlushedCase):
    """Every mapping of a virtual data set whose source a writer holds is judged for the part of
    the frame it gives: frames interleaved over two writers' files, a virtual data set over a
    virtual data set, mappings without end, a frame split over two files. A frame whose part
    the writer has not written, or that lies past what a growing source holds so far, is
    refused in one line (never zeros, never a damaged file); once the writers close, frames
    read as h5py reads them. The second writer's frames are frame(k + 100)."""

    def writers(self, name, *options):
        d = fresh(name)
        held = []
        for source, offset in (("a.h5", 0), ("b.h5", 100)):
            writer = Writer(os.path.join(d, source), "--offset", str(offset), *options)
            self.addCleanup(writer.kill)
            held.append(writer)
        return os.path.join(d, "master.h5"), held

    @staticmethod
    def interleaved(master, per_source):
        """Frames 1, 3, 5, ... from a.h5, frames 2, 4, 6, ... from b.h5."""
        layout = h5py.VirtualLayout(shape=(2 * per_source, 64, 64), dtype=np.uint16)
        for i, source in enumerate(("a.h5", "b.h5")):
            layout[i::2] = h5py.VirtualSource(source, "entry/data/data",
                                              shape=(per_source, 64, 64))
        with h5py.File(master, "w", libver="latest") as f:
            f.create_virtual_dataset("entry/data/data", layout)

    @staticmethod
    def endless_interleaved(master):
        """Frames interleaved as above, each mapping without end: the data set's extent follows
        what its sources hold."""
        unlimited = h5py.h5s.UNLIMITED
        dcpl = h5py.h5p.create(h5py.h5p.DATASET_CREATE)
        vspace = h5py.h5s.create_simple((0, 64, 64), (unlimited, 64, 64))
        for i, source in enumerate((b"a.h5", b"b.h5")):
            mapped = vspace.copy()
            mapped.select_hyperslab((i, 0, 0), (unlimited, 1, 1), (2, 1, 1), (1, 64, 64))
            src = h5py.h5s.create_simple((0, 64, 64), (unlimited, 64, 64))
            src.select_hyperslab((0, 0, 0), (unlimited, 1, 1), (1, 1, 1), (1, 64, 64))
            dcpl.set_virtual(mapped, source, b"entry/data/data", src)
        with h5py.File(master, "w", libver="latest") as f:
            group = f.require_group("entry/data")
            h5py.h5d.create(group.id, b"data", h5py.h5t.STD_U16LE, vspace, dcpl=dcpl)

    @staticmethod
    def split(master):
        """The top half of each of four frames from a.h5, the bottom half from b.h5."""
        layout = h5py.VirtualLayout(shape=(4, 64, 64), dtype=np.uint16)
        for source, rows in (("a.h5", slice(0, 32)), ("b.h5", slice(32, 64))):
            layout[:, rows, :] = h5py.VirtualSource(source, "entry/data/data",
                                                    shape=(4, 64, 64))[:, rows, :]
        with h5py.File(master, "w", libver="latest") as f:
            f.create_virtual_dataset("entry/data/data", layout)

    def assertFrames(self, master, first, last, want):
        for k in range(first, last + 1):
            self.assertRead(master, k, want(k))

    def test_interleaved_sources(self):
        def want(k):
            return frame((k + 1) // 2 + (100 if k % 2 == 0 else 0))

        # A frame read from one of the writers' files tells nothing of the other's frames: the
        # frames written so far are counted only by a read that draws on both.
        not_flushed = (lambda k: NOT_FLUSHED_UNCOUNTED % k,
                       lambda k: NOT_FLUSHED % (k, 5))
        only_fill = (lambda k: ONLY_FILL % k,) * 2
        for name, options, line in (("one_frame", ["--extent", "4"], not_flushed),
                                    ("four_frames", ["--extent", "4", "--chunk-frames", "4"],
                                     only_fill),
                                    ("contiguous", ["--extent", "4", "--contiguous"], only_fill),
                                    ("growing", [], not_flushed)):
            with self.subTest(name):
                master, (a, b) = self.writers("interleaved_" + name, *options)
                self.interleaved(master, 4)
                a.append(3, 3)
                b.append(2, 2)
                self.assertFrames(master, 1, 5, want)
                for k in (6, 7, 8):
                    self.assertNotFlushed(master, ["-slab", str(k)], line[0](k))
                self.assertNotFlushed(master, ["-slab", "4", "-slabs", "3"], line[1](6))
                b.append(2, 4)
                self.assertFrames(master, 6, 6, want)
                self.assertNotFlushed(master, ["-slab", "7"], line[0](7))
                a.close()
                b.close()
                for k in range(1, 9):
                    self.assertAsH5py(master, k)

    def test_virtual_data_set_over_a_virtual_data_set(self):
        # Four frames to a chunk: frame 6 shares a stored chunk with frame 5, frame 9 starts a
        # chunk not stored. With the extent set up front only values tell that frames 6 to 8
        # are not written, so no count is given.
        for name, options, lines in (("fixed", ["--extent", "12"],
                                      (ONLY_FILL % 6, NOT_FLUSHED_UNCOUNTED % 9)),
                                     ("growing", [], (NOT_FLUSHED % (6, 5), NOT_FLUSHED % (9, 5)))):
            with self.subTest(name):
                d = fresh("nested_" + name)
                writer = Writer(os.path.join(d, "held.h5"), "--chunk-frames", "4", *options)
                self.addCleanup(writer.kill)
                for outer, inner in (("inner.h5", "held.h5"), ("master.h5", "inner.h5")):
                    layout = h5py.VirtualLayout(shape=(12, 64, 64), dtype=np.uint16)
                    layout[:] = h5py.VirtualSource(inner, "entry/data/data", shape=(12, 64, 64))
                    with h5py.File(os.path.join(d, outer), "w", libver="latest") as f:
                        f.create_virtual_dataset("entry/data/data", layout)
                master = os.path.join(d, "master.h5")
                writer.append(5, 5)
                self.assertFrames(master, 5, 5, frame)
                for k, line in zip((6, 9), lines):
                    self.assertNotFlushed(master, ["-slab", str(k)], line)
                writer.close()
                for k in (5, 6, 9):
                    self.assertAsH5py(master, k)

    def test_over_virtual_data_sets_without_end(self):
        """A virtual data set of four frames over one whose mapping has no end, over another
        such, over a file a writer holds: a frame past what they hold so far is not there yet,
        counted; once the writer has closed the file, the data set below it ends there."""
        d = fresh("over_endless")
        writer = Writer(os.path.join(d, "held.h5"))
        self.addCleanup(writer.kill)
        unlimited = h5py.h5s.UNLIMITED
        for name, source in (("inner.h5", b"held.h5"), ("outer.h5", b"inner.h5")):
            dcpl = h5py.h5p.create(h5py.h5p.DATASET_CREATE)
            spaces = []
            for _ in range(2):
                space = h5py.h5s.create_simple((0, 64, 64), (unlimited, 64, 64))
                space.select_hyperslab((0, 0, 0), (unlimited, 1, 1), (1, 1, 1), (1, 64, 64))
                spaces.append(space)
            dcpl.set_virtual(spaces[0], source, b"entry/data/data", spaces[1])
            with h5py.File(os.path.join(d, name), "w", libver="latest") as f:
                group = f.require_group("entry/data")
                h5py.h5d.create(group.id, b"data", h5py.h5t.STD_U16LE, spaces[0], dcpl=dcpl)
        master = os.path.join(d, "master.h5")
        layout = h5py.VirtualLayout(shape=(4, 64, 64), dtype=np.uint16)
        layout[:] = h5py.VirtualSource("outer.h5", "entry/data/data", shape=(4, 64, 64))
        with h5py.File(master, "w", libver="latest") as f:
            f.create_virtual_dataset("entry/data/data", layout)
        writer.append(2, 2)
        self.assertFrames(master, 2, 2, frame)
        for args in (["-slab", "3"], ["-slab", "2", "-slabs", "2"]):
            self.assertNotFlushed(master, args, NOT_FLUSHED % (3, 2))
        writer.close()
        self.assertNotFlushed(master, ["-slab", "3"], "Ryzo: frame 3 of %%s lies past the end "
                              "of %s, which holds 2 frames; not read"
                              % os.path.join(d, "outer.h5"))

    def test_mappings_without_end(self):
        def want(k):
            return frame((k + 1) // 2 + (100 if k % 2 == 0 else 0))

        # Growing sources, one ahead of the other: the data set reaches as far as the one
        # ahead; the frames of the other past what it holds are not there yet. Frame 5 is
        # written beyond the gap, so no count is sure.
        master, (a, b) = self.writers("endless_growing")
        self.endless_interleaved(master)
        a.append(3, 3)
        b.append(1, 1)
        self.assertFrames(master, 1, 3, want)
        self.assertNotFlushed(master, ["-slab", "4"], NOT_FLUSHED_UNCOUNTED % 4)
        b.append(1, 2)
        self.assertFrames(master, 4, 5, want)
        a.close()
        b.close()
        for k in range(1, 6):
            self.assertAsH5py(master, k)
        # Sources of a fixed extent, four frames to a chunk.
        master, (a, b) = self.writers("endless_fixed", "--extent", "4", "--chunk-frames", "4")
        self.endless_interleaved(master)
        a.append(3, 3)
        b.append(2, 2)
        self.assertFrames(master, 1, 5, want)
        for k in (6, 7, 8):
            self.assertNotFlushed(master, ["-slab", str(k)], ONLY_FILL % k)
        a.close()
        b.close()
        for k in range(5, 9):
            self.assertAsH5py(master, k)

    def test_one_frame_of_a_held_stack(self):
        """A two-dimensional virtual data set of frame 3 of a stack a writer holds, four frames
        to a chunk: the whole data set is its one frame."""
        d = fresh("one_frame_of_a_stack")
        writer = Writer(os.path.join(d, "held.h5"), "--extent", "8", "--chunk-frames", "4")
        self.addCleanup(writer.kill)
        master = os.path.join(d, "master.h5")
        layout = h5py.VirtualLayout(shape=(64, 64), dtype=np.uint16)
        layout[:, :] = h5py.VirtualSource("held.h5", "entry/data/data", shape=(8, 64, 64))[2]
        with h5py.File(master, "w", libver="latest") as f:
            f.create_virtual_dataset("entry/data/data", layout)
        writer.append(1, 1)
        self.assertNotFlushed(master, [], ONLY_FILL % 1)
        writer.append(2, 3)
        self.assertRead(master, 1, frame(3))

    def test_a_frame_split_over_two_sources(self):
        """The top half of each frame from a.h5, the bottom half from b.h5."""
        master, (a, b) = self.writers("split")
        self.split(master)
        a.append(3, 3)
        b.append(2, 2)
        self.assertFrames(master, 1, 2,
                          lambda k: np.concatenate((frame(k)[:32], frame(k + 100)[32:])))
        # Half a frame's chunk: only values could tell what is written, so no count.
        self.assertNotFlushed(master, ["-slab", "3"], NOT_FLUSHED_UNCOUNTED % 3)

    def test_a_closed_source_beside_a_held_one(self):
        """The top half of each frame from a.h5, closed with two of its four frames written,
        the bottom half from b.h5, held with all four: the unwritten top halves read as the
        fill value of a.h5, which no writer holds any more."""
        master, (a, b) = self.writers("closed_beside_held", "--extent", "4")
        self.split(master)
        a.append(2, 2)
        a.close()
        b.append(4, 4)
        with h5py.File(master, "r", swmr=True) as f:
            want = f["entry/data/data"][2]
        self.assertFalse(want[:32].any())
        np.testing.assert_array_equal(want[32:], frame(103)[32:])
        self.assertRead(master, 3, want)


def as_h5py_reads(path, k, frames_last=False):
    """Frame k (from 1) of a file a writer may hold, as h5py reads it."""
    with h5py.File(path, "r", swmr=True) as f:
        data = f["entry/data/data"]
        return data[:, :, k - 1] if frames_last else data[k - 1]


class FramesJudgedOnTheirValues(NotFlushedCase):
    """Where the storage of a frame can exist before the frame is written, its values judge it,
    every one of them (and only the frame's); where the storage tells (a chunk of its own,
    stored), a written frame of zeros reads. The count of frames written comes only from the
    storage. A writer that never fills leaves zeros, judged as a fill value of 0; once it has
    closed the file such frames read as h5py reads them."""

    def writer(self, name, *options):
        path = os.path.join(fresh(name), "held.h5")
        writer = Writer(path, *options)
        self.addCleanup(writer.kill)
        return path, writer

    def assertRead(self, path, k, want, args=()):
        out = os.path.join(OUT, "judged_%d.tif" % os.getpid())
        if os.path.exists(out):
            os.remove(out)
        rc, _, err = run(["-sa", "-tiff32", "-slab", str(k)] + list(args) + [path, out],
                         timeout=60)
        self.assertEqual(rc, 0, err)
        np.testing.assert_array_equal(tifffile.imread(out), want)

    def test_storage_that_leaves_doubt(self):
        """Each: the writer's options, frames written, options read with, a written frame that
        reads, the options of a read refused and its line."""
        for name, options, written, args, read, refused, line in (
                ("allocated_early", ["--extent", "10", "--early"], 2, [], 2, ["-slab", "3"],
                 ONLY_FILL % 3),
                # Frame 2 lies past an extent that may grow; frame 1, stored with the data set,
                # only its values judge, so the frames written are not counted.
                ("allocated_early_growing", ["--extent", "1", "--growable", "--early"], 1, [],
                 1, ["-slab", "2"], NOT_FLUSHED_UNCOUNTED % 2),
                # Frames summed as they are decoded are judged as well, each of them.
                ("allocated_early_bitshuffle", ["--extent", "8", "--early", "--bitshuffle"], 1,
                 [], 1, ["-slab", "1", "-slabs", "3"], ONLY_FILL % 2),
                # A writer that never fills leaves zeros there, not its fill value.
                ("fill_value_never_written", ["--extent", "8", "--chunk-frames", "4",
                                              "--fill-never", "--fill-value", "7"],
                 1, [], 1, ["-slab", "2"], ONLY_FILL % 2),
                ("chunks_past_the_edge", ["--extent", "10", "--chunk-side", "48", "--dark", "2"],
                 3, [], 2, ["-slab", "4"], NOT_FLUSHED % (4, 3)),
                ("contiguous_first_column_0", ["--extent", "10", "--contiguous",
                                               "--zero-column"],
                 3, [], 2, ["-slab", "4"], ONLY_FILL % 4),
                ("frames_last_first_row_0", ["--extent", "8", "--chunk-frames", "4",
                                             "--frames-last", "--zeros", "64"],
                 3, ["-swap_array_order"], 2, ["-slab", "4"], ONLY_FILL % 4)):
            with self.subTest(name):
                path, writer = self.writer(name, *options)
                writer.append(written, written)
                self.assertRead(path, read, as_h5py_reads(path, read, bool(args)), args)
                self.assertNotFlushed(path, refused + args, line)

    def test_every_value_of_a_frame_is_judged(self):
        """Frames of zeros but one pixel: at the end of a row, first in the last row, last of
        all; each of them is written, and reads."""
        path, writer = self.writer("one_pixel_each", "--extent", "8", "--chunk-frames", "4",
                                   "--lone", "10,63/63,0/63,63")
        writer.append(3, 3)
        for k in (1, 2, 3):
            want = as_h5py_reads(path, k)
            self.assertEqual(np.count_nonzero(want), 1)
            self.assertRead(path, k, want)
        self.assertNotFlushed(path, ["-slab", "4"], ONLY_FILL % 4)

    def test_dark_frames_and_the_count(self):
        """Real dark frames (1 and 3) among five written: the count is told only where a chunk
        holds one frame; frames that share a chunk or are stored contiguously get none."""
        for name, options, refused in (
                ("one_frame_to_a_chunk", ["--extent", "10"], [(8, NOT_FLUSHED % (8, 5))]),
                ("four_frames_to_a_chunk", ["--extent", "20", "--chunk-frames", "4"],
                 [(6, ONLY_FILL % 6), (9, NOT_FLUSHED_UNCOUNTED % 9)]),
                ("contiguous", ["--extent", "10", "--contiguous"],
                 [(6, ONLY_FILL % 6), (9, ONLY_FILL % 9)])):
            with self.subTest(name):
                path, writer = self.writer(name, "--dark", "1,3", *options)
                writer.append(5, 5)
                self.assertRead(path, 5, frame(5))
                if name == "one_frame_to_a_chunk":
                    self.assertRead(path, 3, np.zeros_like(frame(3)))
                for k, line in refused:
                    self.assertNotFlushed(path, ["-slab", str(k)], line)

    def test_writers_that_never_fill(self):
        for name, options, refused in (
                ("never_chunks", ["--extent", "20", "--chunk-frames", "4"],
                 [(6, ONLY_FILL % 6), (9, NOT_FLUSHED_UNCOUNTED % 9)]),
                ("never_contiguous", ["--extent", "10", "--contiguous"],
                 [(6, ONLY_FILL % 6), (9, ONLY_FILL % 9)])):
            with self.subTest(name):
                path, writer = self.writer(name, "--fill-never", *options)
                writer.append(5, 5)
                self.assertRead(path, 5, frame(5))
                for k, line in refused:
                    self.assertNotFlushed(path, ["-slab", str(k)], line)
                writer.close()
                for k, _ in refused:
                    self.assertRead(path, k, as_h5py_reads(path, k))


class WriterKilledAndFileCut(unittest.TestCase):
    """A writer killed after flushing five frames leaves the file marked as held. Cut inside
    a frame's chunk (a copy interrupted, a full disk), that frame is refused with one
    damaged-file line, also where the chunk holds the next frame too (not written: its storage
    alone can not tell); the frames before it still read. A real dark frame there stays
    refused, and the line says why."""

    def test_cut_inside_a_chunk(self):
        # Frames to a chunk, the frame whose chunk is cut.
        for k, cut_frame in ((1, 5), (2, 3)):
            with self.subTest(chunk_frames=k):
                d = fresh("killed_%d" % k)
                path = os.path.join(d, "held.h5")
                writer = Writer(path, "--extent", "10", "--chunk-frames", str(k))
                writer.append(cut_frame, cut_frame)
                writer.kill()
                with h5py.File(path, "r", swmr=True) as f:
                    last = f["entry/data/data"].id.get_chunk_info_by_coord(
                        (cut_frame - 1, 0, 0))
                self.assertEqual(os.path.getsize(path), last.byte_offset + last.size)
                rc, image, err = read_frame(path, cut_frame)
                self.assertEqual(rc, 0, err)
                np.testing.assert_array_equal(image, frame(cut_frame))
                for keep in (1, last.size // 2, last.size - 1):
                    with self.subTest(chunk_frames=k, bytes_kept=keep):
                        cut = os.path.join(d, "cut_%d.h5" % keep)
                        shutil.copy(path, cut)
                        os.truncate(cut, last.byte_offset + keep)
                        rc, image, err = read_frame(cut, cut_frame)
                        self.assertEqual(rc, 255, err)
                        self.assertEqual(refusals(err, cut), [
                            "Ryzo: damaged HDF5 file: %s: data set /entry/data/data is stored "
                            "past the end of the file" % cut], err)
                        self.assertNotIn("HDF5-DIAG", err)
                        rc, image, err = read_frame(cut, cut_frame - 1)
                        self.assertEqual(rc, 0, err)
                        np.testing.assert_array_equal(image, frame(cut_frame - 1))

    def test_a_dark_frame(self):
        path = os.path.join(fresh("killed_dark"), "held.h5")
        writer = Writer(path, "--extent", "8", "--chunk-frames", "4", "--dark", "2")
        writer.append(3, 3)
        writer.kill()
        self.assertFalse(as_h5py_reads(path, 2).any())
        rc, image, err = read_frame(path, 2)
        self.assertEqual(rc, 255, err)
        self.assertEqual(refusals(err, path), [(ONLY_FILL % 2) % path], err)


class ViewerStepsThroughAGrowingFile(unittest.TestCase):
    """The viewer holds the file open between frames: each step reads what the writer has
    flushed by then; a step past it is refused with its line and leaves the Info window shut
    (the listing is not at fault), and the next frame flushed is read."""

    def test_steps(self):
        d = scratch("hdf5_swmr/viewer_%d" % os.getpid())
        data = os.path.join(d, "data.h5")
        if os.path.exists(data):
            os.remove(data)
        writer = Writer(data)
        self.addCleanup(writer.kill)
        writer.append(2, 2)
        with Xvfb(depth=24) as x:
            s = Session(x, [], d, watch_maps=True)
            v = s.v
            try:
                def step(command):
                    said = s.send(command)
                    self.assertNotIn("HDF5-DIAG", said)
                    return said

                self.assertIn("Reading slab 1 of 2", step("load_image " + data))
                self.assertIn("Reading slab 2 of 2", step("slab 2"))
                writer.append(2, 4)
                self.assertIn("Reading slab 4 of 4", step("slab 4"))
                said = step("slab 5")
                self.assertEqual(said.count("Ryzo: frame 5 of %s has not been flushed by its "
                                            "writer yet (4 so far); not read\n" % data), 1, said)
                writer.append(1, 5)
                self.assertIn("Reading slab 5 of 5", step("slab 5"))
                v.wait_idle()
                self.assertNotIn("Ryzo Info", v.client.mapped_names(timeout=0))
                # Closed by its writer, the file kept open is a file like any other.
                writer.close()
                said = step("slab 6")
                self.assertIn("WARNING: Bad slab value. Range is 1 - 5", said)
                self.assertNotIn("has not been flushed", said)
                s.c.sendall(b"exit\n")
                self.assertEqual(v.proc.wait(timeout=60), 0, v.stderr()[-3000:])
            finally:
                s.close()


    def test_a_frame_of_only_the_fill_value(self):
        """Four frames to a chunk, one written: the next is refused with its line, the Info
        window stays shut and the picture stays; once written, it is read."""
        path = os.path.join(fresh("viewer_fill"), "held.h5")
        writer = Writer(path, "--extent", "8", "--chunk-frames", "4")
        self.addCleanup(writer.kill)
        writer.append(1, 1)
        with Xvfb(depth=24) as x:
            s = Session(x, [], os.path.dirname(path), watch_maps=True)
            try:
                self.assertIn("Reading slab 1 of 8", s.send("load_image " + path))
                shown = s.picture()
                said = s.send("slab 2")
                self.assertEqual(said.count((ONLY_FILL % 2) % path + "\n"), 1, said)
                self.assertNotIn("HDF5-DIAG", said)
                np.testing.assert_array_equal(s.picture(), shown)
                s.v.wait_idle()
                self.assertNotIn("Ryzo Info", s.v.client.mapped_names(timeout=0))
                writer.append(1, 2)
                self.assertIn("Reading slab 2 of 8", s.send("slab 2"))
            finally:
                s.close()


class FileNoWriterHolds(unittest.TestCase):
    def test_nothing_past_its_stated_end_is_read(self):
        """Read for SWMR, the library no longer bounds addresses by the end of the file the
        superblock states: a chunk moved past it, onto bytes appended to the file, is refused
        in one line, also a bitshuffle chunk, which is first read raw."""
        for name, compression in (("plain", {}), ("bitshuffle", hdf5plugin.Bitshuffle())):
            with self.subTest(name):
                path = os.path.join(OUT, "chunk_past_end_%s_%d.h5" % (name, os.getpid()))
                with h5py.File(path, "w") as f:
                    data = f.create_dataset("entry/data/data", data=frame(1),
                                            chunks=frame(1).shape, **compression)
                    chunk = data.id.get_chunk_info(0)
                with open(path, "rb") as f:
                    image = bytearray(f.read())
                end = len(image)
                self.assertEqual(image.count(struct.pack("<Q", chunk.byte_offset)), 1)
                # The chunk's address in its index; its bytes copied to the new place.
                where = image.index(struct.pack("<Q", chunk.byte_offset))
                image[where:where + 8] = struct.pack("<Q", end)
                image += image[chunk.byte_offset:chunk.byte_offset + chunk.size]
                with open(path, "wb") as f:
                    f.write(image)
                rc, out, err = read_frame(path, 1)
                self.assertEqual(rc, 255, err)
                self.assertIsNone(out)
                self.assertEqual(refusals(err, path), [
                    "Ryzo: %s is read past the end its superblock states at byte %d"
                    % (path, end)], err)
                self.assertNotIn("HDF5-DIAG", err)


class ContiguousDataPastTheEnd(unittest.TestCase):
    """An image stored contiguously past the end the file's superblock states (from it, or
    reaching over it) is refused with one line naming the file, never read as zeros. A file a
    SWMR writer holds is longer than its superblock says: data there are read as the file holds
    them, data past its real end are refused; a file marked only as open for writing (its writer
    ended before it wrote for SWMR) is held by no writer. Storage never written reads as the
    fill value. Fixtures: tests/fixtures/make_hdf5_past_end.py."""

    def test_read_or_refused(self):
        d = fixtures("make_hdf5_past_end")
        past_stated = "data set entry/data/data is stored past the end its superblock states"
        for name, refusal in (("at_end", past_stated), ("straddle", past_stated),
                              ("swmr_cut", "contiguous data outside the file"),
                              ("swmr_beyond", None), ("write_only_beyond", past_stated),
                              ("unallocated", None)):
            with self.subTest(name):
                path = os.path.join(d, name + ".h5")
                rc, img, err = read_frame(path, 1)
                self.assertNotIn("HDF5-DIAG", err)
                if refusal:
                    self.assertEqual(rc, 255, err)
                    self.assertIsNone(img)
                    line = "Ryzo: damaged HDF5 file: %s: " % path
                    self.assertEqual(err.count(line), 1, err)
                    self.assertIn(line + refusal + "\n", err)
                else:
                    self.assertEqual(rc, 0, err)
                    np.testing.assert_array_equal(img, expected(d, name))


if __name__ == "__main__":
    unittest.main()
