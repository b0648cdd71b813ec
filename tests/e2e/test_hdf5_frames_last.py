"""Frames along the last axis (-swap_array_order) in chunks smaller than a frame, laid out by a
writer of the latest file format: its chunk index keeps the chunks with the frame axis taken to
the front, and the HDF5 1.10 library lists them (and answers a question by coordinates) as if it
did not. While the writer holds the file, the frames it has flushed read and the others are
refused with their line; once it has closed the file, every frame reads as h5py reads it. A
writer that wrote out of order leaves the count of frames written untold. A copy of a held file
cut inside its chunk index is refused in the one line of the file's driver. Fixtures:
tests/fixtures/write_hdf5_swmr.py."""
import os
import re
import shutil
import unittest

import h5py
import numpy as np
import tifffile

from ryzo_e2e import run
from test_hdf5_swmr import (NOT_FLUSHED, NOT_FLUSHED_UNCOUNTED, ONLY_FILL, Writer, as_h5py_reads,
                            frame, fresh, refusals)


class HeldCase(unittest.TestCase):
    def start(self, name, *options):
        path = os.path.join(fresh("frames_last_" + name), "held.h5")
        writer = Writer(path, *options)
        self.addCleanup(writer.kill)
        return path, writer

    def read(self, path, k, args):
        """Frame k (from 1), or the frames a list of options names."""
        out = os.path.join(os.path.dirname(path), "frame.tif")
        if os.path.exists(out):
            os.remove(out)
        frames = k if isinstance(k, list) else ["-slab", str(k)]
        rc, _, err = run(["-sa", "-tiff32"] + frames + args + [path, out], timeout=60)
        err = err.decode(errors="replace")
        self.assertNotIn("HDF5-DIAG", err)
        return rc, tifffile.imread(out) if rc == 0 else None, err

    def assertRead(self, path, k, args, want):
        rc, image, err = self.read(path, k, args)
        self.assertEqual(rc, 0, err)
        np.testing.assert_array_equal(image, want)

    def assertRefused(self, path, k, args, line):
        rc, _, err = self.read(path, k, args)
        self.assertEqual(rc, 255, err)
        self.assertEqual(refusals(err, path), [line % path], err)


class FramesLastInSmallChunks(HeldCase):
    def test_held_then_closed(self):
        """Each: the chunk's rows and columns of a 64 x 64 frame, its frames. Three frames of
        six written (the extent may grow: an extensible array indexes the chunks): those read;
        the next refused, counted where a chunk holds one frame (a frame sharing a chunk with
        a written one is judged on its values, and the count then left out); closed, all six
        as h5py reads them."""
        swap = ["-swap_array_order"]
        for rows, cols, frames in ((32, 64, 1), (64, 32, 1), (32, 32, 1), (64, 48, 1),
                                   (32, 32, 2), (16, 64, 2)):
            with self.subTest(chunk=(rows, cols, frames)):
                path, writer = self.start("chunk_%d_%d_%d" % (rows, cols, frames),
                                          "--frames-last", "--extent", "6", "--growable",
                                          "--chunk-pixels", "%d,%d" % (rows, cols),
                                          "--chunk-frames", str(frames))
                writer.append(3, 3)
                for k in (1, 2, 3):
                    self.assertRead(path, k, swap, frame(k))
                if frames == 1:
                    self.assertRefused(path, 4, swap, NOT_FLUSHED % (4, 3))
                    self.assertRefused(path, 6, swap, NOT_FLUSHED % (6, 3))
                else:
                    self.assertRefused(path, 4, swap, ONLY_FILL % 4)
                    self.assertRefused(path, 5, swap, NOT_FLUSHED_UNCOUNTED % 5)
                writer.close()
                for k in range(1, 7):
                    self.assertRead(path, k, swap, as_h5py_reads(path, k, True))


class FramesLastCutOff(HeldCase):
    def test_writer_killed_and_file_cut(self):
        """A writer killed after three frames leaves the file marked as held; a copy cut inside
        the chunk that ends last (the writer's last, of frame 3): that frame is refused in one
        line naming the file (the listing, wrong here, gives no addresses to check first: the
        file's driver refuses the read past the end), never read as zeros; the others read."""
        path, writer = self.start("killed", "--frames-last", "--extent", "6", "--growable",
                                  "--chunk-pixels", "32,32")
        writer.append(3, 3)
        writer.kill()
        with h5py.File(path, "r", swmr=True) as f:
            data = f["entry/data/data"].id
            chunks = [data.get_chunk_info(i) for i in range(data.get_num_chunks())]
        last = max(chunks, key=lambda c: c.byte_offset)
        self.assertEqual(os.path.getsize(path), last.byte_offset + last.size)
        cut = os.path.join(os.path.dirname(path), "cut.h5")
        shutil.copy(path, cut)
        os.truncate(cut, last.byte_offset + last.size // 2)
        swap = ["-swap_array_order"]
        rc, _, err = self.read(cut, 3, swap)
        self.assertEqual(rc, 255, err)
        self.assertEqual(refusals(err, cut), ["Ryzo: %s is read past its end at byte %d"
                                              % (cut, last.byte_offset + last.size // 2)], err)
        for k in (1, 2):
            self.assertRead(cut, k, swap, frame(k))


class HeldCopiesCut(HeldCase):
    def test_one_line_for_each_refusal(self):
        """A writer killed after 8 frames (chunks of 32 x 32 pixels, frames first or last: an
        extensible array indexes them), its file copied cut inside the index: at its index
        block, or inside its second data block. Each refusal is the driver's one line, never a
        second line of the step that asked the index (whether the writer's flush can be
        followed, whether the frame is flushed yet, or the read's own error). Each case: the
        layout, where the cut is (the block's signature and how far into it), the frame."""
        cases = [("first", "EAIB", 28, 1), ("first", "EADB", 65, 8),
                 ("last", "EAIB", 28, 4), ("last", "EADB", 65, 2)]
        files = {}
        for layout, block, into, k in cases:
            with self.subTest(layout=layout, block=block, frame=k):
                if layout not in files:
                    options = ["--chunk-side", "32"] if layout == "first" else [
                        "--frames-last", "--chunk-pixels", "32,32"]
                    path, writer = self.start("cut_" + layout, *options)
                    writer.append(8, 8)
                    writer.kill()
                    with open(path, "rb") as f:
                        files[layout] = (path, f.read())
                path, held = files[layout]
                # The index block comes first; the data blocks after it, the second beyond
                # the first frames' entries.
                at = [m.start() for m in re.finditer(block.encode(), held)][
                    0 if block == "EAIB" else 1] + into
                cut = os.path.join(os.path.dirname(path), "cut.h5")
                with open(cut, "wb") as f:
                    f.write(held[:at])
                rc, _, err = self.read(cut, k, ["-swap_array_order"] if layout == "last" else [])
                self.assertEqual(rc, 255, err)
                own = [line for line in err.splitlines()
                       if line.startswith("Ryzo: ") or re.match(r"\d+read error", line)]
                self.assertEqual(len(own), 1, err)
                self.assertRegex(own[0], r"^Ryzo: %s is read past its end at byte \d+$"
                                 % re.escape(cut))


class FramesWrittenOutOfOrder(HeldCase):
    def test_no_count_where_frames_are_missing_between(self):
        """A chunk to each frame, of 8; each: the frames skipped, the frames appended and the
        last one written. Each frame not written is refused without a count, since the frames
        written are not the first ones (also where as many chunks are stored as the frames
        before it would fill, and where the first frame is the one missing); a block of frames
        names the first of them not written, wherever the walk of the chunks meets it first;
        the frames written read."""
        for name, options, args in (("frames_first", [], []),
                                    ("frames_last", ["--frames-last", "--chunk-pixels", "32,64"],
                                     ["-swap_array_order"])):
            for skip, appended, last, refused, read in (
                    ("4", 4, 5, [(["-slab", "4"], 4), (["-slab", "6"], 6),
                                 (["-slab", "7"], 7)], (3, 5)),
                    ("1,3", 2, 4, [(["-slab", "1"], 1), (["-slab", "5"], 5),
                                   (["-slab", "2", "-slabs", "4"], 3)], (2, 4))):
                with self.subTest(name, skip=skip):
                    path, writer = self.start("%s_skip_%s" % (name, skip.replace(",", "_")),
                                              "--extent", "8", "--growable", "--skip", skip,
                                              *options)
                    writer.append(appended, last)
                    for block, k in refused:
                        self.assertRefused(path, block, args, NOT_FLUSHED_UNCOUNTED % k)
                    for k in read:
                        self.assertRead(path, k, args, frame(k))


if __name__ == "__main__":
    unittest.main()
