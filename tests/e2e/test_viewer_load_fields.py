"""The Load window after -autoload, on a private Xvfb, driven through the status file and the
socket: the first image the status file names fills the Load window's File and Directory fields,
so that frames asked over the socket and reloads read it; a cut file named next fails and leaves
the fields, the frames and the picture as they were. Fixtures: a three-frame master written by
h5py and a CBF frame written by fabio and cut."""
import os
import unittest

import h5py
import numpy as np

from ryzo_e2e import SANITIZER, Session, scratch, screenshot, window_title


def write_fixtures(d, other):
    """d/series_master.h5: /entry/data/data, 3 frames of 48 x 64 whose frame j holds 100 j + x at
    column x; other/cut_0001.cbf: a CBF frame cut after half its bytes."""
    from fabio.cbfimage import CbfImage
    ramp = np.tile(np.arange(64, dtype=np.int32), (48, 1))
    with h5py.File(os.path.join(d, "series_master.h5"), "w") as f:
        f["entry/data/data"] = np.stack([ramp + 100 * j for j in (1, 2, 3)])
    whole = os.path.join(other, "whole.cbf")
    CbfImage(data=ramp).write(whole)
    with open(whole, "rb") as f:
        data = f.read()
    os.unlink(whole)
    with open(os.path.join(other, "cut_0001.cbf"), "wb") as f:
        f.write(data[:len(data) // 2])


class Autoload(unittest.TestCase):
    def test_the_autoloaded_image_is_what_reloads_read(self):
        d = scratch("load_fields_%d" % os.getpid())
        other = scratch("load_fields_other_%d" % os.getpid())
        write_fixtures(d, other)
        master = os.path.join(d, "series_master.h5")
        cut = os.path.join(other, "cut_0001.cbf")
        status = os.path.join(d, "status")

        def announce(counter, path):
            with open(status + ".part", "w") as f:
                f.write("%d %s\n" % (counter, path))
            os.rename(status + ".part", status)

        announce(1, master)
        s = Session(None, ["-autoload"], other, env={"XFORMSTATUSFILE": status})
        try:
            s.v.wait_for("MaxI: 163,")
            said = s.send("slab 3")
            self.assertIn("Loading %s\n" % master, said)
            self.assertIn("Reading slab 3 of 3", said)
            self.assertIn("MaxI: 363,", said)
            said = s.send("contrast_max 400")
            self.assertIn("Reading slab 3 of 3", said)
            self.assertIn("MaxI: 363,", said)
            # A cut file named next fails; the picture, its frames and the Load window stay.
            at = len(s.v.stderr())
            announce(2, cut)
            at = s.v.wait_for("Auto Loading: %s\n" % cut, start=at)
            s.send("raise_window Load")
            self.assertNotIn("MaxI", s.v.stderr()[at:])
            self.assertEqual(window_title(s.x), "Ryzo - %s (3/3)" % master)
            screenshot(s.x, os.path.join(d, "after_a_cut_autoload.png"))
            said = s.send("contrast_max 400")
            self.assertIn("Loading %s\n" % master, said)
            self.assertIn("Reading slab 3 of 3", said)
            # A relative name is read from the master's folder, which the Load window shows.
            self.assertIn("Reading slab 1 of 3", s.send("load_image series_master.h5", "slab 1"))
        finally:
            err = s.close()
        self.assertFalse(SANITIZER.search(err), err[-3000:])


if __name__ == "__main__":
    unittest.main()
