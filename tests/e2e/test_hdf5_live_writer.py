"""An HDF5 file that a live writer holds (SWMR) is rewritten while the program opens it: the
structures its checks walk change under the walk. A fault the walk finds in bytes that moved
under it is the writer at work: the file is walked again (ten walks at most, then "changed while
it was read"), and only a fault found in bytes that stayed as they were makes it damaged. Where
a chunk has moved past the end the file had when it was opened, the file's end is where it is
now. A file no writer holds is judged as before: one walk.

Each case stops the program where the test asks (RYZO_TEST_HDF5_STOP: "walk", the file opened
and its size taken, before its structures are walked; "walked:N", the N-th walk found a fault,
before it is judged), changes the file there as a writer would, and lets it go on. A race then
reads while a real writer rewrites one compressed chunk in place, and while one appends frames
every 2 ms: no read may call the file damaged or give a wrong pixel. A file that moves while
the library opens it (a writer closing it) is opened again, as a walk is made again."""
import os
import subprocess
import unittest

import h5py
import numpy as np
import tifffile

from ryzo_e2e import PYTHON, end_child, fresh_scratch, race_runs, run, scratch
from test_hdf5_changed_at_a_point import read_with_stops

HEIGHT, WIDTH = 48, 64
PATH = "entry/data/data"


def frame(v):
    """Version v of the frame: pixel (0, 0) holds v, the others random below a bound that grows
    with v (so the compressed chunk's size changes from version to version)."""
    rng = np.random.default_rng(v)
    f = rng.integers(0, 1 + (v % 50) * 40, size=(HEIGHT, WIDTH)).astype(np.uint16)
    f[0, 0] = v
    return f


def stacked(k):
    """Frame k (from 1) of the appended stack."""
    return ((np.arange(HEIGHT * WIDTH, dtype=np.uint32).reshape(HEIGHT, WIDTH) * 7 + k * 13)
            % 60000).astype(np.uint16)


# The writer: one frame of version argv[2] in one gzip chunk at PATH, after argv[3] small data
# sets that the checks walk first; held open for SWMR writing. Says "ready" and the address of
# the data set's object header. Then each line: "v N" writes version N over the frame and
# flushes ("written"), "run" rewrites it with versions 1, 2, ... every 2 ms until killed,
# "close" closes the file ("closed").
REWRITER = r"""
import sys
import time
import h5py
import numpy as np
sys.path.insert(0, sys.argv[4])
from test_hdf5_live_writer import HEIGHT, PATH, WIDTH, frame
path, first, extra = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
f = h5py.File(path, "w", libver="latest")
g = f.create_group("entry/instrument")
for j in range(extra):
    g.create_dataset("m%04d" % j, data=np.arange(4))
d = f.create_dataset(PATH, shape=(1, HEIGHT, WIDTH), dtype="uint16", chunks=(1, HEIGHT, WIDTH),
                     compression="gzip")
d[0] = frame(first)
f.swmr_mode = True
d.flush()
print("ready", h5py.h5o.get_info(d.id).addr, flush=True)
for line in sys.stdin:
    word = line.split()
    if word[0] == "v":
        d[0] = frame(int(word[1]))
        d.flush()
        print("written", flush=True)
    elif word[0] == "run":
        v = 0
        while True:
            v = v % 999 + 1
            d[0] = frame(v)
            d.flush()
            time.sleep(0.002)
    else:
        break
f.close()
print("closed", flush=True)
"""

# A detector's writer: 64 x 48 frames appended to PATH, one chunk each (gzip-compressed with
# argv[3] "gzip"), every 2 ms, held open for SWMR writing; the count flushed so far goes to
# argv[2] (written aside, renamed over it) after each frame. Says "ready" once the first frame
# is flushed; runs until killed.
APPENDER = r"""
import os
import sys
import time
import h5py
sys.path.insert(0, sys.argv[4])
from test_hdf5_live_writer import HEIGHT, PATH, WIDTH, stacked
path, count, compression = sys.argv[1], sys.argv[2], sys.argv[3]
with h5py.File(path, "w", libver="latest") as f:
    d = f.create_dataset(PATH, shape=(0, HEIGHT, WIDTH), maxshape=(None, HEIGHT, WIDTH),
                         dtype="uint16", chunks=(1, HEIGHT, WIDTH),
                         compression="gzip" if compression == "gzip" else None)
    f.swmr_mode = True
    n = 0
    while True:
        d.resize((n + 1, HEIGHT, WIDTH))
        d[n] = stacked(n + 1)
        d.flush()
        n += 1
        with open(count + ".new", "w") as c:
            c.write(str(n))
        os.replace(count + ".new", count)
        if n == 1:
            print("ready", flush=True)
        time.sleep(0.002)
"""


class Writer:
    def __init__(self, script, *args):
        self.p = subprocess.Popen([PYTHON, "-c", script] + [str(a) for a in args]
                                  + [os.path.dirname(os.path.abspath(__file__))],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

    def expect(self, answer):
        line = self.p.stdout.readline().split()
        if line[:1] != [answer]:
            raise AssertionError("writer said %r, not %r" % (line, answer))
        return line[1:]

    def say(self, line, answer=None):
        self.p.stdin.write(line + "\n")
        self.p.stdin.flush()
        if answer:
            self.expect(answer)

    def kill(self):
        end_child(self.p)


def chunk_end(path):
    """Where the data set's one chunk ends in the file, as h5py finds it."""
    with h5py.File(path, "r", swmr=True) as f:
        c = f[PATH].id.get_chunk_info(0)
        return c.byte_offset + c.size


def as_h5py_reads(path):
    with h5py.File(path, "r", swmr=True) as f:
        return f[PATH][0]


def poke(path, at, data):
    fd = os.open(path, os.O_WRONLY)
    try:
        os.pwrite(fd, data, at)
    finally:
        os.close(fd)


def peek(path, at, n):
    with open(path, "rb") as f:
        f.seek(at)
        return f.read(n)


def lines_of_the_program(err):
    return [line for line in err.splitlines() if line.startswith("Ryzo: ")]


class WalkedWhileWritten(unittest.TestCase):

    def test_writer_at_work_under_the_walk(self):
        """Each case: whether the writer holds the file, what is done before the read and at
        each stop, the stops asked for, and the outcome: a version read (with the stops made),
        or the program's one line. "torn" puts bytes of a header caught half rewritten over the
        data set's object header (they fail its checksum), "torn N" tears it another way,
        "whole" puts its own bytes back; "grow" has the writer write a frame whose chunk lands
        past the file's end as the program took it."""
        walks = ["walk"] + ["walked:%d" % n for n in range(1, 11)]
        changed = "Ryzo: {path} changed while it was read; not read"
        damaged = "Ryzo: damaged HDF5 file: {path}: object header checksum"
        cases = [
            # held, the bytes under the walk moved: walked again
            ("torn_then_whole", True, "torn", [None, "whole"], walks[:2], (1, 2)),
            ("torn_at_every_walk", True, "torn", [None] + ["torn %d" % n for n in range(1, 11)],
             walks, changed),
            ("grown_past_its_end", True, None, ["grow"], walks[:2], (49, 1)),
            # held, the bytes stayed: damaged
            ("torn_and_left", True, "torn", [], walks[:2], damaged),
            # no writer holds it: one walk, judged as before
            ("closed_torn_and_left", False, "torn", [], walks[:2], damaged),
            ("closed_torn_then_whole", False, "torn", [None, "whole"], walks[:2], changed),
        ]
        for name, held, before, steps, stops, outcome in cases:
            with self.subTest(name):
                d = fresh_scratch("live_writer/%s_%d" % (name, os.getpid()))
                path = os.path.join(d, "live.h5")
                writer = Writer(REWRITER, path, 1, 0)
                self.addCleanup(writer.kill)
                header = int(writer.expect("ready")[0])
                if not held:
                    writer.say("close", "closed")
                # Bytes of the first header chunk, past its prefix: under its checksum.
                at = header + 12
                whole = peek(path, at, 4)

                def do(step):
                    word = step.split()
                    if word[0] == "torn":
                        n = int(word[1]) if len(word) > 1 else 0
                        poke(path, at, bytes(b ^ (0x5A + n) for b in whole))
                    elif word[0] == "whole":
                        poke(path, at, whole)
                    else:
                        size = os.path.getsize(path)
                        writer.say("v 49", "written")
                        # the case holds only if the chunk now lies past the end taken
                        self.assertGreater(chunk_end(path), size)

                if before:
                    do(before)
                rc, image, err, made = read_with_stops(
                    path, os.path.join(d, "out.tif"), stops,
                    lambda k: k <= len(steps) and steps[k - 1] and do(steps[k - 1]))
                self.assertNotIn("HDF5-DIAG", err)
                if isinstance(outcome, str):
                    self.assertEqual((rc, made), (255, len(stops)), err)
                    self.assertEqual(lines_of_the_program(err), [outcome.format(path=path)], err)
                    continue
                v, stops_made = outcome
                self.assertEqual((rc, made), (0, stops_made), err)
                self.assertEqual(lines_of_the_program(err), [], err)
                np.testing.assert_array_equal(image, frame(v))
                np.testing.assert_array_equal(image, as_h5py_reads(path))


# A writer that closes its file: frames 1 and 2 (stacked) appended to PATH in gzip chunks and
# flushed, held for SWMR writing; says "ready". A line then appends frame 3 without flushing it
# and closes the file, which writes the frame and a superblock that states the longer end:
# "closed".
CLOSER = r"""
import sys
import h5py
sys.path.insert(0, sys.argv[2])
from test_hdf5_live_writer import HEIGHT, PATH, WIDTH, stacked
f = h5py.File(sys.argv[1], "w", libver="latest")
d = f.create_dataset(PATH, shape=(2, HEIGHT, WIDTH), maxshape=(None, HEIGHT, WIDTH),
                     dtype="uint16", chunks=(1, HEIGHT, WIDTH), compression="gzip")
f.swmr_mode = True
d[0], d[1] = stacked(1), stacked(2)
d.flush()
print("ready", flush=True)
sys.stdin.readline()
d.resize((3, HEIGHT, WIDTH))
d[2] = stacked(3)
f.close()
print("closed", flush=True)
"""


def closed_file(path, frames):
    """The bytes of a closed file of the stacked frames 1..frames, in gzip chunks."""
    with h5py.File(path, "w", libver="latest") as f:
        f.create_dataset(PATH, data=np.stack([stacked(k) for k in range(1, frames + 1)]),
                         maxshape=(None, HEIGHT, WIDTH), chunks=(1, HEIGHT, WIDTH),
                         compression="gzip")
    with open(path, "rb") as f:
        return f.read()


class ClosedWhileOpened(unittest.TestCase):
    """The library opens a file the driver has opened and checked (stop point "opened:N": the
    file handed to the library, before it reads it) while the file moves: a writer closing it
    rewrites its superblock, which then states an end past the one the driver took. A failure
    of the open while the file moved under it opens it again (ten opens at most, then "changed
    while it was read"); only a failure where nothing moved makes the file damaged."""

    def test_file_moving_under_the_open(self):
        """Each: what is done before the read and at each stop, the stops, and the outcome
        (frame 2 read, or the program's one line). "close": the writer closes its file;
        "sb N": the superblock of a closed file of N frames put over the file's own, of 2 frames
        (it states an end past the file's: the library fails the open)."""
        changed = "Ryzo: {path} changed while it was read; not read"
        damaged = "Ryzo: damaged HDF5 file: {path}: truncated file"
        cases = [
            ("writer_closes", "held", None, ["close"], ["opened"], 2),
            ("moved_at_every_open", "closed", "sb 3", ["sb %d" % (4 - k % 2) for k in range(10)],
             ["opened:%d" % k for k in range(1, 11)], changed),
            ("stated_end_past_its_end", "closed", "sb 3", [], [], damaged),
        ]
        for name, start, before, steps, stops, outcome in cases:
            with self.subTest(name):
                d = fresh_scratch("live_writer/%s_%d" % (name, os.getpid()))
                path = os.path.join(d, "f.h5")
                superblocks = {n: closed_file(os.path.join(d, "%d.h5" % n), n)[:48]
                               for n in (3, 4)}
                if start == "held":
                    writer = Writer(CLOSER, path)
                    self.addCleanup(writer.kill)
                    writer.expect("ready")
                else:
                    closed_file(path, 2)

                def do(step):
                    word = step.split()
                    if word[0] == "close":
                        writer.say("close", "closed")
                    else:
                        poke(path, 0, superblocks[int(word[1])])

                if before:
                    do(before)
                rc, image, err, made = read_with_stops(
                    path, os.path.join(d, "out.tif"), stops, lambda k: do(steps[k - 1]),
                    options=["-slab", "2"])
                self.assertNotIn("HDF5-DIAG", err)
                self.assertEqual(made, len(stops), err)
                if isinstance(outcome, str):
                    self.assertEqual(rc, 255, err)
                    lines = lines_of_the_program(err)
                    self.assertEqual(len(lines), 1, err)
                    self.assertTrue(lines[0].startswith(outcome.format(path=path)), err)
                    continue
                self.assertEqual((rc, lines_of_the_program(err)), (0, []), err)
                np.testing.assert_array_equal(image, stacked(outcome))


class ReadBesideALiveWriter(unittest.TestCase):
    """Races of modest size against real writers; a read gives the right pixels, or (the
    rewritten frame moving under each of its three read attempts) says it changed while it
    was read, or (past what the writer has flushed) that it is not flushed yet: never damaged.
    The rewriter's file has 200 small data sets that the checks walk before its frame, so that
    its writer moves the frame's chunk while the file is walked."""

    def test_a_frame_rewritten_in_place(self):
        d = scratch("live_writer/race_rewritten_%d" % os.getpid())
        path = os.path.join(d, "live.h5")
        writer = Writer(REWRITER, path, 1, 200)
        self.addCleanup(writer.kill)
        writer.expect("ready")
        writer.say("run")
        out = os.path.join(d, "out.tif")
        read = tried = 0
        runs = race_runs(100)
        # A read that a rewrite overlaps three times over is refused, and on a loaded machine
        # (or under the sanitizers), where a read takes longer, more are: past the runs, the
        # race goes on until most of as many runs have read, ten times as many runs at most.
        while tried < runs or (read <= runs // 2 and tried < 10 * runs):
            tried += 1
            rc, _, err = run(["-sa", "-tiff32", path, out])
            err = err.decode(errors="replace")
            self.assertNotIn("damaged", err)
            self.assertNotIn("HDF5-DIAG", err)
            if rc != 0:
                self.assertEqual(lines_of_the_program(err),
                                 ["Ryzo: %s changed while it was read; not read" % path], err)
                continue
            image = tifffile.imread(out)
            np.testing.assert_array_equal(image, frame(int(image[0, 0])))
            read += 1
        self.assertGreater(read, runs // 2)

    def test_frames_appended_every_2_ms(self):
        """Frame 1, the last one flushed and the one after it, read in turn, 20 times, with
        plain and with gzip chunks."""
        for compression in ("none", "gzip"):
            with self.subTest(compression):
                d = scratch("live_writer/race_appended_%s_%d" % (compression, os.getpid()))
                path, count = os.path.join(d, "live.h5"), os.path.join(d, "count")
                writer = Writer(APPENDER, path, count, compression)
                self.addCleanup(writer.kill)
                writer.expect("ready")
                out = os.path.join(d, "out.tif")
                for _ in range(race_runs(20)):
                    with open(count) as c:
                        n = int(c.read())
                    for k in (1, n, n + 1):
                        rc, _, err = run(["-sa", "-tiff32", "-slab", str(k), path, out])
                        err = err.decode(errors="replace")
                        self.assertNotIn("damaged", err)
                        self.assertNotIn("HDF5-DIAG", err)
                        if rc != 0:
                            self.assertEqual(k, n + 1, err)
                            self.assertIn("has not been flushed by its writer yet", err)
                            continue
                        np.testing.assert_array_equal(tifffile.imread(out), stacked(k))
                writer.kill()

if __name__ == "__main__":
    unittest.main()
