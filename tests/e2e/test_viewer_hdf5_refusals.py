"""HDF5 master files refused or without a pixel mask, loaded in a viewer through its socket:
each load first tries the master's pixel mask, then the image. What the user reads is the
refusals' own lines: no error stack of the HDF5 library, and a data file that can not be
opened is named once."""
import os
import shutil
import unittest

import h5py
import numpy as np

from ryzo_e2e import Viewer, connect_tcp, free_port, scratch
from xvfb import Xvfb


class Refusals(unittest.TestCase):
    def setUp(self):
        self.dir = scratch("viewer_hdf5_refusals")
        shutil.rmtree(self.dir)
        os.makedirs(self.dir)

    def path(self, name):
        return os.path.join(self.dir, name)

    def test_no_library_error_stack(self):
        image = np.arange(20 * 20, dtype=np.uint16).reshape(20, 20)
        with h5py.File(self.path("plain_master.h5"), "w") as f:
            f["entry/data/data"] = image  # no pixel mask
        # A virtual data set small enough to be read for the listing: its source, a FIFO, is
        # refused there (in the pixel-mask attempt) and again by the image read.
        os.mkfifo(self.path("fifo.h5"))
        layout = h5py.VirtualLayout(shape=image.shape, dtype=image.dtype)
        layout[:] = h5py.VirtualSource("fifo.h5", "data", shape=image.shape)
        with h5py.File(self.path("virtual_master.h5"), "w") as f:
            f.create_virtual_dataset("entry/data/data", layout, fillvalue=7)
        with h5py.File(self.path("linked_master.h5"), "w") as f:
            f["entry/data/data"] = h5py.ExternalLink("loop.h5", "/entry/data/data")
        os.symlink("loop.h5", self.path("loop.h5"))
        cases = (("plain_master.h5", "Ryzo: can not open HDF5 pixel mask.\n", 1),
                 ("virtual_master.h5", "Ryzo: HDF5 dataset /entry/data/data: data file %s is "
                  "not a regular file; not read\n" % self.path("fifo.h5"), 1),
                 ("linked_master.h5", "Ryzo: can not open %s: Too many levels of symbolic "
                  "links\n" % self.path("loop.h5"), 1))

        with Xvfb(depth=24) as x:
            port = free_port()
            v = Viewer(x, ["-socket", str(port)], self.dir)
            try:
                v.wait_for("ryzo: listening on socket port %d\n" % port)
                c = connect_tcp(port)
                at = 0
                for name, line, times in cases:
                    with self.subTest(name):
                        c.sendall(("load_image %s\n" % self.path(name)).encode())
                        start, at = at, v.barrier(c)
                        said = v.stderr()[start:at]
                        self.assertIn("Error reading pixel mask file %s\n" % self.path(name),
                                      said)
                        self.assertEqual(said.count(line), times, said)
                        self.assertNotIn("HDF5-DIAG", said)
                c.sendall(b"exit\n")
                self.assertEqual(v.proc.wait(timeout=60), 0, v.stderr()[-3000:])
                c.close()
            finally:
                v.stop()


if __name__ == "__main__":
    unittest.main()
