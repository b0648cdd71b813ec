"""Work whose cost must not follow a number from a file or a command: a beam centre that is no
number or lies far off (from a DENZO trailer, the beam-centre file or the command line) with
rings on, and socket spots whose shapes all lie beyond the picture. The viewer runs with its
command socket on a private Xvfb; each check ends on a barrier, and the viewer and its X server
must have spent little processor time on it (the unbounded work took from tens of seconds to
minutes of it)."""
import os
import unittest

import numpy as np

from processor_time import HELD, process_seconds
from ryzo_e2e import Session, denzo_file, red, scratch, smv
from xvfb import Xvfb

# Processor seconds the viewer and its X server may spend on one check; the faults took 40 s
# and more of it.
QUICK = 10


class Bounds(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.x = Xvfb(depth=24).start()

    @classmethod
    def tearDownClass(cls):
        cls.x.stop()

    def session(self, args, d, env=None):
        """A Session on the class's server; the server's processor time is noted for spent."""
        self.x_seconds = process_seconds(self.x.proc.pid)
        return Session(self.x, args, d, env, timeout=HELD)

    def assertQuick(self, run):
        """The viewer, all its run long, and its server since the session began have spent
        less than QUICK processor seconds."""
        spent = (process_seconds(run.v.proc.pid) + process_seconds(self.x.proc.pid) -
                 self.x_seconds)
        self.assertLess(spent, QUICK)

    def folder(self, name):
        d = scratch("bounds_%s_%d" % (name, os.getpid()))
        for f in os.listdir(d):
            os.unlink(os.path.join(d, f))
        frame = os.path.join(d, "frame.img")
        smv(frame, np.full((256, 256), 50, np.uint16))
        return d, frame

    def beam_file(self, d):
        path = os.path.join(d, ".ryzo_beam_center")
        if not os.path.exists(path):
            return None
        with open(path) as f:
            return f.read()

    def cross_at_centre(self, pic):
        """The red beam-centre cross, and nothing else red, about the picture's middle."""
        ys, xs = np.nonzero(red(pic))
        h, w = pic.shape[:2]
        return (len(xs) > 20 and abs(xs.mean() - w / 2) < 4 and abs(ys.mean() - h / 2) < 4
                and xs.max() - xs.min() < 60 and ys.max() - ys.min() < 60)

    def test_denzo_beam_centre_that_is_no_number(self):
        d, frame = self.folder("denzo")
        x = os.path.join(d, "beam_nan.x")
        denzo_file(x, [(1, 2, 3, 10, 20)], ["end", "x beam nan y beam 51.2"])
        run = self.session(["-rings", frame, x], d)
        try:
            run.v.wait_for("ryzo: %s: beam centre nan 51.2 (mm) is not usable; ignored\n" % x,
                           timeout=HELD)
            run.v.wait_for("Read 1 spots.\n", timeout=HELD)
            run.barrier()
            # The rings and cross stay at the image's own centre, which is what is stored.
            self.assertTrue(self.cross_at_centre(run.picture(name="denzo.tif")))
            self.assertEqual(self.beam_file(d), "128 128 256 256")
            self.assertQuick(run)
        finally:
            err = run.close()
        self.assertNotIn("runtime error", err)

    def test_beam_centre_file_far_off_is_ignored(self):
        d, frame = self.folder("file")
        with open(os.path.join(d, ".ryzo_beam_center"), "w") as f:
            f.write("512 -2147483648 256 256")
        run = self.session(["-rings", frame], d)
        try:
            run.v.wait_for("ryzo: %s/.ryzo_beam_center: beam centre 512 -2.14748e+09 is not "
                           "usable; ignored\n" % d, timeout=HELD)
            run.v.wait_for("Scale factor", timeout=HELD)
            run.barrier()
            self.assertTrue(self.cross_at_centre(run.picture(name="file.tif")))
            self.assertEqual(self.beam_file(d), "128 128 256 256")
            self.assertQuick(run)
        finally:
            err = run.close()
        self.assertNotIn("runtime error", err)

    def test_header_or_command_line_centre_that_is_no_number(self):
        d, frame = self.folder("header")
        with open(frame, "rb") as f:
            data = f.read()
        header = data[:512].replace(b"DIM=2;", b"DIM=2;\nBEAM_CENTER_X=nan;\nBEAM_CENTER_Y=inf;")
        with open(frame, "wb") as f:
            f.write(header[:512] + data[512:])
        cases = {"header": ([frame], "ryzo: %s: header value BEAM_CENTER_X = nan does not fit\n"
                             % frame),
                 "option": (["-beam_center_pixels", "nan", "5", frame],
                            "ryzo: -beam_center_pixels nan 5: not a beam centre; ignored\n")}
        for name, (args, said) in cases.items():
            run = self.session(["-rings"] + args, d, {"NO_RYZO_BEAM_CENTER": "1"})
            try:
                run.v.wait_for(said, timeout=HELD)
                run.v.wait_for("Scale factor", timeout=HELD)
                run.barrier()
                self.assertTrue(self.cross_at_centre(run.picture(name=name + ".tif")), name)
                self.assertQuick(run)
            finally:
                err = run.close()
            self.assertNotIn("runtime error", err)

    def test_rings_of_a_beam_centre_far_off_answer_at_once(self):
        d, frame = self.folder("rings")
        run = self.session(["-rings", "-beam_center_pixels", "128", "-2000000000", frame], d,
                           {"NO_RYZO_BEAM_CENTER": "1"})
        try:
            run.v.wait_for("Scale factor", timeout=HELD)
            run.barrier()
            run.send("rings 2.0 3.0\n")
            self.assertQuick(run)
        finally:
            err = run.close()
        self.assertNotIn("runtime error", err)

    def test_socket_spots_beyond_the_picture_are_not_drawn(self):
        # Circles of radius 4096 and boxes of 4096 around spots on a 256 x 256 image: every
        # outline lies beyond the picture, which stays as it was.
        d, frame = self.folder("spots")
        run = self.session([frame], d, {"NO_RYZO_BEAM_CENTER": "1"})
        try:
            run.v.wait_for("Scale factor", timeout=HELD)
            before = run.picture(name="before.tif")
            n = 1000000
            xy = np.random.default_rng(7).uniform(20, 236, (n, 2))
            lines = "".join("%.1f %.1f 0\n" % (a, b) for a, b in xy)
            run.send("define_type 0 a red b 4096\nbox 4096 4096\nload_spots %d\n" % n +
                     lines + "end_of_pack\n")
            after = run.picture(name="after.tif")
            self.assertTrue((before == after).all())
            # One spot whose box does reach the picture is drawn.
            run.send("box 100 100\nload_spots 1\n128 128 0\nend_of_pack\n")
            self.assertGreater(red(run.picture(name="one.tif")).sum(), 100)
            self.assertQuick(run)
        finally:
            err = run.close()
        self.assertNotIn("runtime error", err)


if __name__ == "__main__":
    unittest.main()
