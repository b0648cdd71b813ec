"""HDF5 files changed at a chosen point of a read, every run: the program stops itself where the
test asks (RYZO_TEST_HDF5_STOP: after read attempt N, before it is judged), the test changes the
file, and lets it go on. A frame of a file a writer holds, rewritten by its writer, and a frame of
a file no writer holds, rewritten in place with its modification time put back (its change time
alone moves), are read again, up to three attempts: a frame that changes twice and then holds is
read on the third, one that changes three times is refused with one line. The frames are larger
than 64 KiB and differ only past their first 64 KiB; a rewrite that moves a chunk (a compressed
frame that grows) is read again though the bytes at its old place stay. One byte changed alone
is seen wherever it lies; every image of a group has attempts of its own; a compressed chunk
caught half rewritten, which does not decode, is read again, not called damaged, while one left
so is damaged. A change of mode alone costs no second listing. Also piped (compressed) files in
a viewer: one copied over in place, and one renamed over its name while the decompressed file is
read, are read anew at the next load."""
import gzip
import itertools
import os
import shutil
import signal
import subprocess
import unittest

import h5py
import hdf5plugin
import numpy as np
import tifffile

from ryzo_e2e import PYTHON, SANITIZER, Session, fresh_scratch, run_stopping, scratch

SIDE = 256  # a frame of 128 KiB: two blocks of 64 KiB


def version(v):
    """Frame version v: 0 all zeros; from 1 on the same first half (the first 64 KiB) and a
    second half that tells the version."""
    if v == 0:
        return np.zeros((SIDE, SIDE), np.uint16)
    ramp = (np.arange(SIDE * SIDE, dtype=np.uint32) * 7919 % 60000).astype(np.uint16)
    frame = ramp.reshape(SIDE, SIDE).copy()
    frame[SIDE // 2:] += np.uint16(v)
    return frame


# A detector that holds the file open for SWMR writing: frame 0 of /entry/data/data, in a chunk
# of argv[5] frames (gzip-compressed with "gzip"; the other frames of the chunk not written),
# written as version argv[3]; each line read writes that version over it and flushes
# ("written"); end of input closes the file.
WRITER = r"""
import sys
import h5py
sys.path.insert(0, sys.argv[4])
from test_hdf5_changed_at_a_point import SIDE, version
path, compression, first = sys.argv[1], sys.argv[2], int(sys.argv[3])
k = int(sys.argv[5])
with h5py.File(path, "w", libver="latest") as f:
    d = f.create_dataset("entry/data/data", shape=(k, SIDE, SIDE), maxshape=(None, SIDE, SIDE),
                         dtype="uint16", chunks=(k, SIDE, SIDE),
                         compression="gzip" if compression == "gzip" else None)
    d[0] = version(first)
    f.swmr_mode = True
    d.flush()
    print("ready", flush=True)
    for line in sys.stdin:
        d[0] = version(int(line))
        d.flush()
        print("written", flush=True)
"""


class Writer:
    def __init__(self, path, compression="none", first=1, chunk_frames=1):
        self.p = subprocess.Popen([PYTHON, "-c", WRITER, path, compression, str(first),
                                   os.path.dirname(os.path.abspath(__file__)),
                                   str(chunk_frames)],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.expect("ready")

    def expect(self, answer):
        line = self.p.stdout.readline().strip()
        if line != answer:
            raise AssertionError("writer said %r, not %r" % (line, answer))

    def write(self, v):
        self.p.stdin.write("%d\n" % v)
        self.p.stdin.flush()
        self.expect("written")

    def close(self):
        if self.p.poll() is None:
            self.p.stdin.close()
            self.p.wait(timeout=60)
        self.p.stdout.close()


def chunk_place(path):
    with h5py.File(path, "r", swmr=True) as f:
        c = f["entry/data/data"].id.get_chunk_info(0)
        return c.byte_offset, c.size


def bytes_at(path, place):
    with open(path, "rb") as f:
        f.seek(place[0])
        return f.read(place[1])


def write_plain(path, v):
    """A file no writer holds: frame version v stored contiguously; its offset."""
    with h5py.File(path, "w") as f:
        f.create_dataset("entry/data/data", data=version(v)[None])
    with h5py.File(path, "r") as f:
        return f["entry/data/data"].id.get_offset()


def rewrite_time_kept(path, offset, v, then):
    """Frame version v written in place over the frame at offset, the file's modification time
    put back to then's: only its change time tells."""
    with open(path, "r+b") as f:
        f.seek(offset)
        f.write(version(v).tobytes())
    os.utime(path, ns=(then.st_atime_ns, then.st_mtime_ns))


def read_with_stops(path, out, stops, at_stop, options=()):
    """Converts frame 1 of path to a 32-bit TIFF (with options) with the program stopping at
    each point in stops; at_stop(k) runs at the k-th stop (from 1) before it goes on. (exit
    status, image or None, standard error, stops made)."""
    if os.path.exists(out):
        os.remove(out)
    rc, said, made = run_stopping(["-sa", "-tiff32"] + list(options) + [path, out], stops,
                                  at_stop)
    image = tifffile.imread(out) if rc == 0 else None
    return rc, image, said.decode(errors="replace"), made


class ChangedAtAPoint(unittest.TestCase):

    def folder(self, name):
        return fresh_scratch("changed_at_a_point/%s_%d" % (name, os.getpid()))

    def assertRead(self, result, v, stops):
        rc, image, err, made = result
        self.assertEqual((rc, made), (0, stops), err)
        np.testing.assert_array_equal(image[0] if image.ndim == 3 else image, version(v))
        self.assertNotIn("changed while it was read", err)
        self.assertNotIn("HDF5-DIAG", err)

    def assertRefused(self, result, path):
        rc, image, err, made = result
        self.assertEqual((rc, made), (255, 3), err)
        lines = [line for line in err.splitlines() if line.startswith("Ryzo: ")]
        self.assertEqual(lines, ["Ryzo: %s changed while it was read; not read" % path], err)
        self.assertNotIn("HDF5-DIAG", err)

    def test_frame_a_writer_rewrites(self):
        """Each step the writer takes at stop k: the version it writes (None: nothing). The
        frame read, or None when it is refused; the stops the read makes. A chunk holds one
        frame, or two or four, the frames after the first not written yet: the frame read is
        judged on the values of the one read, which the library may keep in its chunk cache."""
        cases = [
            ("untouched", [None], 1, 1),
            ("rewritten_once", [2, None], 2, 2),
            ("changed_twice_then_held", [2, 3, None], 3, 3),
            ("changed_three_times", [2, 3, 4], None, 3),
        ]
        for (name, steps, read, stops), k in itertools.product(cases, (1, 2, 4)):
            with self.subTest(name, chunk_frames=k):
                d = self.folder("held_%s_%d" % (name, k))
                path = os.path.join(d, "held.h5")
                writer = Writer(path, chunk_frames=k)
                self.addCleanup(writer.close)

                def at_stop(k):
                    if k <= len(steps) and steps[k - 1] is not None:
                        writer.write(steps[k - 1])

                result = read_with_stops(path, os.path.join(d, "out.tif"),
                                         range(1, len(steps) + 1), at_stop)
                if read is None:
                    self.assertRefused(result, path)
                else:
                    self.assertRead(result, read, stops)

    def test_chunk_moved_by_its_writer(self):
        """A compressed frame of zeros rewritten with values that do not compress as well: its
        chunk moves, and its old place keeps its bytes. Read again, the new frame is read."""
        d = self.folder("moved")
        path = os.path.join(d, "held.h5")
        writer = Writer(path, "gzip", 0)
        self.addCleanup(writer.close)
        places = []

        def at_stop(k):
            if k == 1:
                old = chunk_place(path)
                before = bytes_at(path, old)
                writer.write(1)
                places.extend([old, chunk_place(path)])
                self.assertEqual(bytes_at(path, old), before)

        result = read_with_stops(path, os.path.join(d, "out.tif"), [1, 2], at_stop)
        self.assertNotEqual(places[0][0], places[1][0])
        self.assertRead(result, 1, 2)

    def test_file_no_writer_holds(self):
        """Changes that move the change time alone: the mode, and the frame written in place
        with the modification time put back (also with a name added meanwhile, which moves
        nothing else either). A change of mode reads at once, listed once."""
        def mode(path, offset, k, then):
            os.chmod(path, 0o600)

        def rewritten(*versions, link=False):
            def step(path, offset, k, then):
                if k <= len(versions) and versions[k - 1] is not None:
                    rewrite_time_kept(path, offset, versions[k - 1], then)
                    if link:
                        os.link(path, path + ".%d" % k)
            return step

        cases = [
            ("mode", mode, [1], 1, 1),
            ("rewritten_once", rewritten(2), [1, 2], 2, 2),
            ("rewritten_and_linked", rewritten(2, link=True), [1, 2], 2, 2),
            ("changed_twice_then_held", rewritten(2, 3), [1, 2, 3], 3, 3),
            ("changed_three_times", rewritten(2, 3, 4), [1, 2, 3], None, 3),
        ]
        for name, change, stops, read, made in cases:
            with self.subTest(name):
                d = self.folder("plain_" + name)
                path = os.path.join(d, "image.h5")
                offset = write_plain(path, 1)
                then = os.stat(path)
                result = read_with_stops(path, os.path.join(d, "out.tif"), stops,
                                         lambda k: change(path, offset, k, then))
                if read is None:
                    self.assertRefused(result, path)
                    continue
                self.assertRead(result, read, made)
                if name == "mode":
                    self.assertEqual(result[2].count("Found Dataset"), 1, result[2])

    def test_one_word_rewritten_in_each_lane(self):
        """The record's digest takes the 8-byte words of what was read in four interleaved
        runs (words 0, 1, 2, 3 of every 32 bytes): one byte of the frame changed in place in any
        one of them, alone, with the modification time put back, is seen and read again."""
        for at in (0, 8, 16, 24, 32 * 1000 + 31):
            with self.subTest(at=at):
                d = self.folder("lane_%d" % at)
                path = os.path.join(d, "image.h5")
                offset = write_plain(path, 1)
                then = os.stat(path)
                changed = bytearray(version(1).tobytes())
                changed[at] ^= 0x5A

                def at_stop(k):
                    if k == 1:
                        with open(path, "r+b") as f:
                            f.seek(offset + at)
                            f.write(changed[at:at + 1])
                        os.utime(path, ns=(then.st_atime_ns, then.st_mtime_ns))

                rc, image, err, made = read_with_stops(path, os.path.join(d, "out.tif"), [1, 2],
                                                       at_stop)
                self.assertEqual((rc, made), (0, 2), err)
                np.testing.assert_array_equal(
                    image, np.frombuffer(bytes(changed), np.uint16).reshape(SIDE, SIDE))

    def test_attempts_counted_for_each_image(self):
        """Every image read in one run has its three attempts: the third file of a group,
        rewritten in place after its first attempt (point "3:1": the third image read, attempt
        1), is read again, and the group sums the new version. (Attempts counted over the run
        would make that first attempt the third, refused at once.)"""
        d = self.folder("group")
        paths = [os.path.join(d, "img_%04d.h5" % i) for i in (1, 2, 3)]
        offsets = [write_plain(p, v) for p, v in zip(paths, (1, 2, 3))]
        then = os.stat(paths[2])

        def at_stop(k):
            if k == 1:
                rewrite_time_kept(paths[2], offsets[2], 5, then)

        rc, image, err, made = read_with_stops(paths[0], os.path.join(d, "out.tif"),
                                               ["3:1", "3:2", "3:3"], at_stop, ["-group", "3"])
        self.assertEqual((rc, made), (0, 2), err)
        expected = sum(version(v).astype(np.int64) for v in (1, 2, 5))
        np.testing.assert_array_equal(image, expected)
        self.assertNotIn("changed while it was read", err)

    def test_chunk_caught_half_rewritten(self):
        """A compressed frame read while it is rewritten in place: the chunk read does not
        decode. The program stops where it finds that (point "fault"), before it judges it, and
        the rewrite ends there: the whole chunk written, the modification time put back. Its
        recorded bytes have changed since they were read, so it is read again, not called
        damaged. A chunk left as it was is damaged (the filter's own words)."""
        cases = [
            ("gzip", dict(compression="gzip"), True, None),
            ("bitshuffle_lz4", hdf5plugin.Bitshuffle(cname="lz4"), True, None),
            ("gzip_left_torn", dict(compression="gzip"), False, "deflate chunk"),
            ("bitshuffle_left_torn", hdf5plugin.Bitshuffle(cname="lz4"), False,
             "bitshuffle chunk is corrupt"),
        ]
        for name, filt, finished, why in cases:
            with self.subTest(name):
                d = self.folder("torn_" + name)
                path = os.path.join(d, "image.h5")
                with h5py.File(path, "w") as f:
                    f.create_dataset("entry/data/data", data=version(2)[None],
                                     chunks=(1, SIDE, SIDE), **filt)
                with h5py.File(path, "r") as f:
                    c = f["entry/data/data"].id.get_chunk_info(0)
                    place = (c.byte_offset, c.size)
                whole = bytes_at(path, place)
                # Past its first 12 bytes (zlib's header, bitshuffle's sizes) none of it holds.
                with open(path, "r+b") as f:
                    f.seek(place[0] + 12)
                    f.write(b"\xff" * (place[1] - 12))
                then = os.stat(path)

                def at_stop(k):
                    if k == 1 and finished:
                        with open(path, "r+b") as f:
                            f.seek(place[0])
                            f.write(whole)
                        os.utime(path, ns=(then.st_atime_ns, then.st_mtime_ns))

                # Values as stored: bitshuffle data are otherwise read as a detector's signed
                # 16-bit values.
                result = read_with_stops(path, os.path.join(d, "out.tif"), ["fault"], at_stop,
                                         ["-no_dectris_kludge"])
                rc, _, err, made = result
                if finished:
                    self.assertNotIn("damaged", err)
                    self.assertRead(result, 2, 1)
                    continue
                self.assertEqual((rc, made), (255, 1), err)
                lines = [line for line in err.splitlines() if line.startswith("Ryzo: ")]
                self.assertEqual(len(lines), 1, err)
                self.assertIn("damaged", lines[0])
                self.assertIn(why, lines[0])
                self.assertNotIn("changed while it was read", err)


def write_piped(path, value):
    """A 48 x 64 int32 image of value at /entry/data/data, gzip-compressed to path."""
    plain = path + ".plain"
    with h5py.File(plain, "w") as f:
        f["entry/data/data"] = np.full((48, 64), value, np.int32)
    with open(plain, "rb") as src, gzip.open(path, "wb") as dst:
        shutil.copyfileobj(src, dst)
    os.unlink(plain)


class PipedFileChangedUnderItsName(unittest.TestCase):
    """A compressed file is kept in memory as it was read; the viewer reads it anew at the next
    load when the file under its name is not the one read, or not as it was: copied over in
    place (the same inode), or renamed over the name while the file was being decompressed."""

    def setUp(self):
        self.dir = scratch("piped_changed_%s_%d" % (self._testMethodName, os.getpid()))
        self.path = os.path.join(self.dir, "cur.h5.gz")
        write_piped(self.path, 7)
        write_piped(os.path.join(self.dir, "new.h5.gz"), 99)

    def test_copied_over_in_place(self):
        s = Session(None, [], self.dir)
        try:
            self.assertIn("MaxI: 7,", s.send("load_image " + self.path))
            inode = os.stat(self.path).st_ino
            shutil.copyfile(os.path.join(self.dir, "new.h5.gz"), self.path)
            self.assertEqual(os.stat(self.path).st_ino, inode)
            self.assertIn("MaxI: 99,", s.send("load_image " + self.path))
        finally:
            err = s.close()
        self.assertFalse(SANITIZER.search(err), err[-3000:])

    def test_renamed_over_while_read(self):
        s = Session(None, [], self.dir, env={"RYZO_TEST_HDF5_STOP": "piped"})
        try:
            s.c.sendall(("load_image %s\n" % self.path).encode())
            # Stopped once the decompressed file is read whole.
            _, status = os.waitpid(s.v.proc.pid, os.WUNTRACED)
            self.assertTrue(os.WIFSTOPPED(status))
            os.rename(os.path.join(self.dir, "new.h5.gz"), self.path)
            os.kill(s.v.proc.pid, signal.SIGCONT)
            s.barrier()
            self.assertIn("MaxI: 7,", s.v.stderr())
            self.assertIn("MaxI: 99,", s.send("load_image " + self.path))
        finally:
            err = s.close()
        self.assertFalse(SANITIZER.search(err), err[-3000:])


if __name__ == "__main__":
    unittest.main()
