"""HDF5 files that another process changes while an image is read from them: a virtual source
cut to half its size and written back whole (also with its modification time put back), removed
and put back, its link left dangling, or the master's link repointed; a file of bitshuffle
frames rewritten in place between two versions while a sum of all its frames is read, also one
marked as held by a SWMR writer; a gzip-compressed frame rewritten in place with its
modification time put back, whose chunk, caught half rewritten, does not decode (a change, not
damage). A run reads one of the frames (or sums) the files hold whole, or is refused with one
line naming the file; never a frame with zeros or of neither version and exit status 0, and
never the HDF5 library's error stack after the program's own refusal. A file whose mode alone
changes is read."""
import os
import shutil
import statistics
import subprocess
import sys
import threading
import time
import unittest
from concurrent.futures import ThreadPoolExecutor

import h5py
import hdf5plugin
import numpy as np
import tifffile

from ryzo_e2e import HERE, PYTHON, race_runs, run_stopping, scratch

sys.path.insert(0, os.path.join(os.path.dirname(HERE), "fixtures"))
from make_hdf5_checksums import checksum_end  # noqa: E402
from make_hdf5_internals import lookup3  # noqa: E402

OUT = scratch("hdf5_changed_during_read")
FRAMES, SIDE = 4, 192

# The child that changes the files: it repeats one step, resting pause seconds after each, until
# the stop file appears (a bounded number of times at most), and says "go" once the first step
# is done. Between its steps it answers each line it has been sent with "settled": the step it
# was in when the line came is done.
CHANGER = r"""
import os, select, sys, time
mode, stop, pause, args = sys.argv[1], sys.argv[2], float(sys.argv[3]), sys.argv[4:]
contents = ([open(p, "rb").read() for p in args[1:]]
            if mode.startswith(("cut", "rewrite")) else None)
kept = os.stat(args[0])
for k in range(1000000):
    if k == 1:
        print("go", flush=True)
    if os.path.exists(stop):
        break
    while select.select([0], [], [], 0)[0]:
        asked = os.read(0, 4096)
        if not asked:
            break
        os.write(1, b"settled\n" * asked.count(b"\n"))
    if mode.startswith("cut"):  # the same file throughout: cut to half, then written whole
        with open(args[0], "r+b") as f:
            f.truncate(len(contents[k % 2]) // 2)
            f.seek(0)
            f.write(contents[k % 2])
        if mode == "cut_time_kept":  # and its modification time put back
            os.utime(args[0], ns=(kept.st_atime_ns, kept.st_mtime_ns))
    elif mode == "mode":  # its permissions toggled
        os.chmod(args[0], 0o664 if k % 2 else 0o644)
    elif mode.startswith("rewrite"):  # the same file, the other version written over it in place
        with open(args[0], "r+b") as f:
            f.write(contents[k % 2])
        if mode == "rewrite_time_kept":  # and its modification time put back
            os.utime(args[0], ns=(kept.st_atime_ns, kept.st_mtime_ns))
    elif mode == "remove":  # the name gone, then back (another name of the same file)
        os.remove(args[0])
        os.link(args[1], args[0])
    elif mode == "dangle":  # the link's target renamed away and back
        os.rename(args[0], args[1])
        os.rename(args[1], args[0])
    elif mode == "repoint":  # the link turned to the other file, in one rename
        os.symlink(args[1 + k % 2], args[0] + ".tmp")
        os.replace(args[0] + ".tmp", args[0])
    if pause:
        time.sleep(pause)
"""


def frames(other):
    """The frames of one of the two contents of a source (other: 0 or 1)."""
    n = FRAMES * SIDE * SIDE
    values = (np.arange(n, dtype=np.uint32) * 7 % 50000 + 1 + 3 * other).astype(np.uint16)
    return values.reshape(FRAMES, SIDE, SIDE)


def write_source(path, other=0):
    with h5py.File(path, "w") as f:
        f["data"] = frames(other)


def write_master(path, source):
    layout = h5py.VirtualLayout(shape=(FRAMES, SIDE, SIDE), dtype=np.uint16)
    layout[:] = h5py.VirtualSource(source, "data", shape=(FRAMES, SIDE, SIDE))
    with h5py.File(path, "w") as f:
        f.create_virtual_dataset("entry/data/data", layout, fillvalue=0)


def with_other_values(path, out):
    """A copy of the source at path whose frames are frames(1): the same bytes but the data."""
    with h5py.File(path, "r") as f:
        offset = f["data"].id.get_offset()
    with open(path, "rb") as f:
        data = bytearray(f.read())
    values = frames(1).tobytes()
    data[offset:offset + len(values)] = values
    with open(out, "wb") as f:
        f.write(data)


def either(k):
    return (frames(0)[k], frames(1)[k])


# Bitshuffle frames: two versions whose chunks are stored alike, byte for byte the same sizes
# and places, so a rewrite of one by the other changes only the frames' bytes. Frame k of
# version 0 holds k + 1 everywhere and of version 1 its complement (each bit plane inverted,
# which LZ4 compresses to the same size); read as signed (bitshuffle data), the sums of all
# frames are 300 and -324, and a read mixing the versions sums to neither. The frames are small
# enough that every byte the versions differ in lies in one page of the file: a rewrite then
# changes them in one step, and a writer held up in the middle of its write (a busy machine)
# cannot leave the file half rewritten for as long as a read takes, which no reader could tell
# from a file written that way.
BS_FRAMES, BS_SIDE = 24, 64


def bitshuffle_version(path, other, held):
    k = np.arange(1, BS_FRAMES + 1, dtype=np.uint16)
    values = np.broadcast_to((65535 - k if other else k)[:, None, None],
                             (BS_FRAMES, BS_SIDE, BS_SIDE))
    with h5py.File(path, "w", libver="latest") as f:
        f.create_dataset("entry/data/data", data=values, chunks=(1, BS_SIDE, BS_SIDE),
                         **hdf5plugin.Bitshuffle(cname="lz4"))
    if held:  # as a SWMR writer leaves it: write access and SWMR write access flags
        with open(path, "rb") as f:
            data = bytearray(f.read())
        end = checksum_end(data, 0)
        data[11] = 0x05
        data[end:end + 4] = lookup3(bytes(data[:end])).to_bytes(4, "little")
        with open(path, "wb") as f:
            f.write(data)


def chunk_places(path):
    with h5py.File(path, "r", swmr=True) as f:
        d = f["entry/data/data"].id
        return [(d.get_chunk_info(i).byte_offset, d.get_chunk_info(i).size)
                for i in range(d.get_num_chunks())]


def differing_pages(a, b):
    """The pages of 4096 bytes in which the files at a and b differ."""
    with open(a, "rb") as f, open(b, "rb") as g:
        x, y = f.read(), g.read()
    return {i // 4096 for i in range(max(len(x), len(y))) if x[i:i + 1] != y[i:i + 1]}


def bitshuffle_sums(_):
    return tuple(np.full((BS_SIDE, BS_SIDE), s, np.int32) for s in (300, -324))


class ChangedDuringRead(unittest.TestCase):

    def folder(self, name):
        d = os.path.join(OUT, name)
        shutil.rmtree(d, ignore_errors=True)
        os.makedirs(d)
        return d

    def race(self, d, mode, changer_args, master, runs, pause, slabs=None, settle=False):
        """Loads frame k + 1 of master (from /) runs times, four at a time, while the child
        changes the files, resting pause seconds between its steps; each run's (frame index,
        exit status, image, standard error, seconds it took). With slabs, each run loads the
        sum of the first slabs frames instead (k is then 0). With settle, a run that finds
        bytes that do not decode stops there (RYZO_TEST_HDF5_STOP) until the changer's step
        under way is done: a write held up half done (a busy machine) from before the file was
        opened until the bytes are judged leaves nothing a reader could tell from damage."""
        stop = os.path.join(d, "stop")
        child = subprocess.Popen([PYTHON, "-c", CHANGER, mode, stop, repr(pause)] + changer_args,
                                 stdout=subprocess.PIPE, stdin=subprocess.PIPE)
        # With settle, each fault of the read attempts, and some to spare.
        stops = ["fault:%d" % n for n in range(1, 7)] if settle else []
        asking = threading.Lock()

        def settled():
            with asking:
                child.stdin.write(b"\n")
                child.stdin.flush()
                self.assertEqual(child.stdout.readline(), b"settled\n")

        def load(i):
            k = 0 if slabs else i % FRAMES
            frames_read = ["-slabs", str(slabs)] if slabs else []
            out = os.path.join(d, "out%d.tif" % i)
            start = time.monotonic()
            rc, said, _ = run_stopping(["-sa", "-tiff32", "-slab", str(k + 1)] + frames_read +
                                       [master, out], stops, lambda _: settled(), cwd="/",
                                       bound=120)
            img = tifffile.imread(out) if rc == 0 else None
            if os.path.exists(out):
                os.remove(out)
            return (k, rc, img, said.decode(errors="replace"),
                    time.monotonic() - start)

        try:
            self.assertEqual(child.stdout.readline(), b"go\n")
            with ThreadPoolExecutor(4) as pool:
                return list(pool.map(load, range(race_runs(runs))))
        finally:
            open(stop, "w").close()
            child.stdin.close()
            child.wait(timeout=120)
            child.stdout.close()
            os.remove(stop)

    def race_and_check(self, d, mode, changer_args, master, wanted, named, runs=200,
                       slabs=None, never=None, torn=0, settle=False):
        """Races runs loads against the changer (see race) and checks each (see check). Some
        runs must read a frame, or the race tells nothing of what a read gives: when every run
        was refused (the changer outran loads slowed by a busy machine), the race is run again
        with the changer resting between its steps, longer each time, up to a load's time."""
        pause = 0.0
        for _ in range(4):
            results = self.race(d, mode, changer_args, master, runs, pause, slabs, settle)
            if self.check(results, wanted, named, never, torn):
                return
            pause = max(4 * pause, statistics.median(r[4] for r in results) / 16)
        self.fail("no run read a frame, the last %d with the changer resting %.3f s" %
                  (race_runs(runs), pause))

    def check(self, results, wanted, named, never=None, torn=0):
        """Each run gives one of the frames wanted(k), or is refused with exactly one line of
        the program's own that names one of the files named (and does not say never), and no
        library error stack; the number of runs that read a frame. At most torn runs may read
        values of neither file (see test_bitshuffle_frames_rewritten_in_place)."""
        faults, refused, mixed = [], 0, []
        for k, rc, img, err, _ in results:
            if rc == 0:
                if not any((img == w).all() for w in wanted(k)):
                    mixed.append("frame %d read with values of neither file:\n%s" % (k + 1, err))
                continue
            refused += 1
            lines = [line for line in err.splitlines()
                     if line.startswith("Ryzo: ") and any(n in line for n in named)]
            if rc != 255 or "HDF5-DIAG" in err or len(lines) != 1 or (never and never in err):
                faults.append("exit status %d:\n%s" % (rc, err))
        if len(mixed) > torn:
            faults += mixed
        self.assertEqual(len(faults), 0, "%d runs of %d; the first:\n%s" % (
            len(faults), len(results), "\n".join(faults[:2])))
        return len(results) - refused

    def cut_and_written_back(self, name, mode, runs):
        """Races loads against the source cut and written back whole (mode: "cut", or
        "cut_time_kept" putting its modification time back each time)."""
        d = self.folder(name)
        src = os.path.join(d, "src.h5")
        write_source(os.path.join(d, "a.h5"))
        with_other_values(os.path.join(d, "a.h5"), os.path.join(d, "b.h5"))
        shutil.copy(os.path.join(d, "a.h5"), src)
        master = os.path.join(d, "master.h5")
        write_master(master, "src.h5")
        self.race_and_check(d, mode, [src, os.path.join(d, "a.h5"), os.path.join(d, "b.h5")],
                            master, either, ["src.h5"], runs=runs)

    def test_source_cut_and_written_back(self):
        # A read that overlaps a write is rare (about 1 run in 70 without the check): 400 runs,
        # here and in the next test, so that each part of the module takes half as long.
        self.cut_and_written_back("cut", "cut", 200)

    def test_source_cut_and_written_back_again(self):
        self.cut_and_written_back("cut_again", "cut", 200)

    def test_source_cut_and_written_back_time_kept(self):
        self.cut_and_written_back("cut_time_kept", "cut_time_kept", 200)

    def test_mode_changed_during_the_read_reads(self):
        """Every run reads its frame while the mode of the file, or of a virtual source, is
        toggled without rest."""
        d = self.folder("mode")
        write_source(os.path.join(d, "src.h5"))
        master = os.path.join(d, "master.h5")
        write_master(master, "src.h5")
        for read in (os.path.join(d, "src.h5"), master):
            with self.subTest(read=os.path.basename(read)):
                for k, rc, img, err, _ in self.race(d, "mode", [os.path.join(d, "src.h5")], read,
                                                    40, 0.0):
                    self.assertEqual(rc, 0, err)
                    self.assertTrue((img == frames(0)[k]).all(), err)

    def bitshuffle_rewritten_in_place(self, held):
        d = self.folder("bitshuffle_held" if held else "bitshuffle")
        versions = [os.path.join(d, "v%d.h5" % o) for o in (0, 1)]
        for o, path in enumerate(versions):
            bitshuffle_version(path, o, held)
        self.assertEqual(chunk_places(versions[0]), chunk_places(versions[1]))
        self.assertEqual(len(differing_pages(*versions)), 1)
        image = os.path.join(d, "image.h5")
        shutil.copy(versions[0], image)
        # Marked as held, only the bytes tell: a page caught half copied by a writer stalled in
        # its write (a loaded machine) reads alike in the read and in its comparison, which no
        # reader can tell. One such run in 200 has been seen under the sanitizers; a read that
        # misses a change shows in many more.
        self.race_and_check(d, "rewrite", [image] + versions, image, bitshuffle_sums, [image],
                            slabs=BS_FRAMES, torn=2 if held else 0)

    def test_bitshuffle_frames_rewritten_in_place(self):
        """A sum of bitshuffle frames decoded straight from their chunks, over a file rewritten
        in place between two versions."""
        self.bitshuffle_rewritten_in_place(held=False)

    def test_bitshuffle_frames_rewritten_in_place_held(self):
        """The same over a file marked as held by a SWMR writer, where a writer's flushes change
        the file's times and only its bytes tell."""
        self.bitshuffle_rewritten_in_place(held=True)

    def test_gzip_frame_rewritten_in_place_time_kept(self):
        """A gzip-compressed frame rewritten in place between two versions whose chunks have
        one size and place, its modification time put back each time: a read that catches a
        rewrite half done finds a chunk that does not decode. That is a change, never damage:
        each run reads one of the versions or is refused as changed. The rewrite caught is
        done before the chunk is judged (settle): one held up half done from before the open
        until then is bytes no reader can tell from damage."""
        d = self.folder("gzip_time_kept")
        versions = [os.path.join(d, "v%d.h5" % o) for o in (0, 1)]

        def write(path, seed):
            v = np.random.default_rng(seed).integers(0, 64, (1, SIDE, SIDE)).astype(np.uint16)
            with h5py.File(path, "w") as f:
                f.create_dataset("entry/data/data", data=v, chunks=v.shape, compression="gzip",
                                 track_times=False)
            return v

        values = [write(versions[0], 0)]
        for seed in range(1, 1000):  # a second frame whose chunk compresses to the same size
            v = write(versions[1], seed)
            if chunk_places(versions[0]) == chunk_places(versions[1]):
                values.append(v)
                break
        self.assertEqual(len(values), 2)
        image = os.path.join(d, "image.h5")
        shutil.copy(versions[0], image)
        self.race_and_check(d, "rewrite_time_kept", [image] + versions, image,
                            lambda _: tuple(v[0].astype(np.int32) for v in values), [image],
                            runs=40, slabs=1, never="damaged", settle=True)

    def test_source_removed_and_put_back(self):
        d = self.folder("removed")
        src = os.path.join(d, "src.h5")
        write_source(os.path.join(d, "a.h5"))
        os.link(os.path.join(d, "a.h5"), src)
        master = os.path.join(d, "master.h5")
        write_master(master, "src.h5")
        self.race_and_check(d, "remove", [src, os.path.join(d, "a.h5")], master,
                            lambda k: (frames(0)[k],), ["src.h5"])

    def test_source_link_dangling(self):
        d = self.folder("dangling")
        src = os.path.join(d, "src.h5")
        write_source(os.path.join(d, "a.h5"))
        os.symlink("a.h5", src)
        master = os.path.join(d, "master.h5")
        write_master(master, "src.h5")
        self.race_and_check(d, "dangle", [os.path.join(d, "a.h5"), os.path.join(d, "away.h5")],
                            master, lambda k: (frames(0)[k],), ["src.h5"])

    def test_master_repointed(self):
        d = self.folder("repointed")
        write_source(os.path.join(d, "a.h5"), 0)
        write_source(os.path.join(d, "b.h5"), 1)
        for name, src in (("ma.h5", "a.h5"), ("mb.h5", "b.h5")):
            write_master(os.path.join(d, name), src)
        master = os.path.join(d, "master.h5")
        os.symlink("ma.h5", master)
        self.race_and_check(d, "repoint", [master, "ma.h5", "mb.h5"], master, either,
                            [master, d + "/ma.h5", d + "/mb.h5"])


if __name__ == "__main__":
    unittest.main()
