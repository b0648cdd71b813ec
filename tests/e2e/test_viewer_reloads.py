"""Loads repeated in one viewer through its socket: piped HDF5 files opened again and again,
frames of one file stepped through, a damaged HDF5 file and a CBF file that CBFlib cannot parse
among them, then the socket's "exit". A sanitizer build checks for leaks as the viewer exits and
the private X server collects the report, so memory that one load fails to give back fails the
test; the libraries' own losses are listed in tests/lsan.supp. Also an HDF5 file replaced under
its name by a rename, loaded again through the socket and by the autoload poll."""
import gzip
import os
import shutil
import struct
import unittest

import h5py
import numpy as np

from ryzo_e2e import SANITIZER, Session, Viewer, connect_tcp, free_port, scratch
from xvfb import Xvfb


def write_piped_hdf5(path, image):
    """image as /entry/data/data (3 frames, deflate chunks), gzip-compressed to path + ".gz"."""
    plain = path[:-3]
    with h5py.File(plain, "w") as f:
        f.create_dataset("entry/data/data", data=np.stack([image, image + 1, image + 2]),
                         chunks=(1,) + image.shape, compression="gzip")
    with open(plain, "rb") as src, gzip.open(path, "wb") as dst:
        shutil.copyfileobj(src, dst)
    os.unlink(plain)


def write_damaged_hdf5(path):
    """A data space whose rank byte reads 0 under a 2-D chunk layout: the library opens the
    file and the data set, and the reader refuses it with both open."""
    image = np.arange(48 * 64, dtype=np.uint16).reshape(48, 64)
    with h5py.File(path, "w") as f:
        f.create_dataset("entry/data/data", data=image, chunks=(16, 64), compression="gzip")
    with open(path, "rb") as f:
        data = bytearray(f.read())
    # Data space message, version 1: version, rank, flags (maximum sizes follow), reserved,
    # then the sizes.
    space = bytes([1, 2, 1, 0, 0, 0, 0, 0]) + struct.pack("<QQ", 48, 64)
    assert data.count(space) == 1
    data[data.index(space) + 1] = 0
    with open(path, "wb") as f:
        f.write(data)
    with open(path, "rb") as src, gzip.open(path + ".gz", "wb") as dst:
        shutil.copyfileobj(src, dst)


class RepeatedLoads(unittest.TestCase):
    def test_loads_and_refusals_give_back_what_they_took(self):
        d = scratch("reloads_%d" % os.getpid())
        ramp = np.tile(np.arange(64, dtype=np.uint16), (48, 1))
        a, b = os.path.join(d, "a.h5.gz"), os.path.join(d, "b.h5.gz")
        write_piped_hdf5(a, ramp)
        write_piped_hdf5(b, ramp * 2)
        damaged = os.path.join(d, "rank0.h5")
        write_damaged_hdf5(damaged)
        bad_cbf = os.path.join(d, "syntax.cbf")
        with open(bad_cbf, "wb") as f:
            f.write(b"###CBF: VERSION 1.5\r\n" + bytes(range(256)) * 4)

        with Xvfb(depth=24) as x:
            port = free_port()
            v = Viewer(x, ["-socket", str(port)], d)
            try:
                v.wait_for("ryzo: listening on socket port %d\n" % port)
                c = connect_tcp(port)
                at = 0

                def send(command):
                    """What the viewer printed for command."""
                    nonlocal at
                    c.sendall(command.encode() + b"\n")
                    start, at = at, v.barrier(c)
                    return v.stderr()[start:at]

                # Each change of name closes the open file and opens the next one's image.
                for path in (a, b, a, b, a):
                    self.assertIn("Reading slab 1 of 3", send("load_image " + path))
                # Frames of the file that is open, and a refusal that closes it.
                self.assertIn("Reading slab 3 of 3", send("slab 3"))
                self.assertIn("WARNING: Bad slab value. Range is 1 - 3\n", send("slab 9"))
                send("set_slab 1")
                for path in (damaged, bad_cbf, damaged + ".gz", bad_cbf):
                    said = send("load_image " + path)
                    self.assertIn("Unknown file type: %s" % path, said)
                    self.assertIn("Read error on CBF file: %s." % path if path == bad_cbf
                                  else "is damaged: chunks of rank 2 for a space of rank 0", said)
                self.assertIn("Reading slab 1 of 3", send("load_image " + b))
                c.sendall(b"exit\n")
                self.assertEqual(v.proc.wait(timeout=60), 0, v.stderr()[-3000:])
                c.close()
            finally:
                v.stop()


def write_half(path, value, axis):
    """A 48 x 64 int32 image at /entry/data/data: value in the first half along axis (0 the top
    rows, 1 the left columns), 0 in the other half."""
    image = np.zeros((48, 64), dtype=np.int32)
    if axis == 0:
        image[:24] = value
    else:
        image[:, :32] = value
    with h5py.File(path, "w") as f:
        f["entry/data/data"] = image


class ReplacedUnderItsName(unittest.TestCase):
    """A writer that writes a new file aside and renames it over the name (the safe write): the
    next load of that name shows the new file, as its statistics and its picture tell."""

    def setUp(self):
        self.dir = scratch("renamed_over_%d" % os.getpid())
        self.path = os.path.join(self.dir, "image.h5")
        write_half(self.path, 7, 1)

    def rename_new_over(self):
        write_half(self.path + ".part", 99, 0)
        os.rename(self.path + ".part", self.path)

    def test_loaded_again_through_the_socket(self):
        s = Session(None, [], self.dir)
        try:
            self.assertIn("MaxI: 7,", s.send("load_image " + self.path))
            before = s.picture()
            self.rename_new_over()
            self.assertIn("MaxI: 99,", s.send("load_image " + self.path))
            after = s.picture()
        finally:
            err = s.close()
        self.assertFalse(SANITIZER.search(err), err[-3000:])
        # The new file's picture: the bright half on top, where the old one had it on the left
        # (seen at three corners: top left, top right, bottom left).
        def corners(p):
            return [tuple(p[2, 2]), tuple(p[2, -3]), tuple(p[-3, 2])]
        tl, tr, bl = corners(before)
        self.assertEqual(tl, bl)
        self.assertNotEqual(tl, tr)
        tl, tr, bl = corners(after)
        self.assertEqual(tl, tr)
        self.assertNotEqual(tl, bl)

    def test_loaded_again_by_the_autoload_poll(self):
        status = os.path.join(self.dir, "status")

        def announce(counter):
            with open(status + ".part", "w") as f:
                f.write("%d %s\n" % (counter, self.path))
            os.rename(status + ".part", status)

        announce(1)
        s = Session(None, ["-autoload"], self.dir, env={"XFORMSTATUSFILE": status})
        try:
            at = s.v.wait_for("MaxI: 7,")
            self.rename_new_over()
            announce(2)
            at = s.v.wait_for("Auto Loading: %s\n" % self.path, start=at)
            s.v.wait_for("MaxI: 99,", start=at)
        finally:
            err = s.close()
        self.assertFalse(SANITIZER.search(err), err[-3000:])


if __name__ == "__main__":
    unittest.main()
