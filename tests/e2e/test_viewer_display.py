"""The viewer's display road on a private Xvfb: the first load with -exit, window titles of
multi-frame files, the fitted scale and the picture on screen, autoloading from the status
file, the benchmark runs and the JPEG of -benchmark2."""
import os
import subprocess
import unittest

import numpy as np

from ryzo_e2e import (PYTHON, RYZO, SHARED_DATA, FileOpens, Viewer, check_no_sanitizer_report,
                      ramp, scratch, screenshot, smv)
from xvfb import Xvfb

HERE = os.path.dirname(os.path.abspath(__file__))


class ViewerDisplay(unittest.TestCase):
    def setUp(self):
        self.dir = scratch("viewer_display_%d" % os.getpid())

    def test_exit_after_the_first_load_with_the_scale(self):
        path = os.path.join(self.dir, "small.img")
        smv(path, ramp(100, 100))
        big = os.path.join(self.dir, "big.img")
        smv(big, ramp(3000, 4000))
        with Xvfb(depth=24) as x:
            for image, scale in ((path, "Scale factor: 6.00"), (big, "Scale factor: 0.15")):
                p = subprocess.run([RYZO, "-exit", image], env=x.env(), capture_output=True,
                                   timeout=120)
                err = p.stderr.decode()
                self.assertEqual(p.returncode, 0, err)
                self.assertEqual(err.count(scale), 1, err)
                self.assertIn("Loading %s" % image, err)

    def test_started_on_a_directory_says_so(self):
        with Xvfb(depth=24) as x:
            p = subprocess.run([RYZO, "-exit", self.dir], env=x.env(), capture_output=True,
                               timeout=120)
        err = p.stderr.decode()
        check_no_sanitizer_report(err)
        self.assertEqual(p.returncode, 0, err)
        self.assertIn("error: %s is a directory.\n" % self.dir, err)
        self.assertNotIn("No such file", err)

    def test_exit_after_a_failed_first_load(self):
        junk = os.path.join(self.dir, "junk.img")
        with open(junk, "wb") as f:
            f.write(b"x" * 2000)
        with Xvfb(depth=24) as x:
            p = subprocess.run([RYZO, "-exit", junk], env=x.env(), capture_output=True,
                               timeout=60)
        err = p.stderr.decode()
        check_no_sanitizer_report(err)
        self.assertEqual(p.returncode, 0, err)
        self.assertIn("Loading %s" % junk, err)
        self.assertNotIn("pixels", err)

    def test_picture_centred_on_colour_zero_with_border(self):
        path = os.path.join(self.dir, "ramp.img")
        smv(path, ramp(100, 100))
        with Xvfb(depth=24) as x:
            v = Viewer(x, ["-border", path], self.dir, stuck_fails=True)
            try:
                self.assertIsNotNone(v.window_name())
                v.wait_idle()
                img = screenshot(x, os.path.join(self.dir, "ramp.png"))
            finally:
                v.stop()
        # No window manager: the Image window sits at (1280 - 608, 31), 600 x 600; the picture
        # fills it at scale 6 (a 100 x 100 ramp). The Gray map runs from white (the contrast
        # minimum) to black: light on the left, dark on the right.
        # Row 200: clear of the beam-centre cross drawn on the middle (rows 278 to 328).
        left, top = 1280 - 608, 31
        row = img[top + 200, left:left + 600].astype(int)
        self.assertGreater(row[20].mean(), 200, row[:30])
        self.assertLess(row[560].mean(), 80, row[540:600])
        self.assertTrue(np.all(np.diff(row[10:590, 0]) <= 0), "the ramp darkens to the right")
        # Gray map: every pixel of the ramp is grey.
        self.assertTrue(np.all(row[:, 0] == row[:, 1]) and np.all(row[:, 1] == row[:, 2]))

    def test_small_picture_is_centred_with_its_frame(self):
        path = os.path.join(self.dir, "wide.img")
        image = np.full((50, 300), 1000, np.uint16)
        image[:, :150] = 0
        smv(path, image)
        with Xvfb(depth=24) as x:
            v = Viewer(x, ["-border", path], self.dir, stuck_fails=True)
            try:
                self.assertIsNotNone(v.window_name())
                v.wait_idle()
                img = screenshot(x, os.path.join(self.dir, "wide.png"))
            finally:
                v.stop()
        # Scale 2: a 600 x 100 picture centred at y 250 of the 600 x 600 area; around it colour
        # 0 (white in the Gray map), the frame one pixel outside in the last colour (black).
        # Column 450 crosses the high (grey) half: from the frame's pixmap row 249 to row 350,
        # which the drawing area, placed at (-1, -1) in the window, shows one row higher.
        left, top = 1280 - 608, 31
        col = img[top:top + 599, left + 450].astype(int).mean(axis=1)  # row 599: no pixmap
        dark = np.nonzero(col < 200)[0]
        self.assertGreater(len(dark), 0)
        self.assertEqual((dark.min(), dark.max(), len(dark)), (248, 349, 102))
        self.assertLess(col[248], 30)
        self.assertLess(col[349], 30)
        self.assertGreater(col[100], 220)
        self.assertGreater(col[500], 220)
        row = img[top + 248, left:left + 598].astype(int).mean(axis=1)
        self.assertLess(row[:600].max(), 128, "the frame's top edge runs the picture's width")

    def test_titles_of_frames(self):
        h5 = os.path.join(self.dir, "f.h5")
        subprocess.run([PYTHON, "-c", (
            "import h5py, numpy\n"
            "f = h5py.File(%r, 'w')\n"
            "f['/entry/data/data'] = numpy.arange(10 * 20 * 30, dtype='uint16')"
            ".reshape(10, 20, 30)\n") % h5], check=True)
        with Xvfb(depth=24) as x:
            for args, want in ((["-slab", "3"], "Ryzo - %s (3/10)" % h5),
                               (["-slab", "3", "-slabs", "2"], "Ryzo - %s ( [3-4]/10)" % h5)):
                v = Viewer(x, args + [h5], self.dir, stuck_fails=True)
                try:
                    name = v.window_name()
                finally:
                    err = v.stop()
                self.assertEqual(name, want, err)

    def test_autoload_polls_the_status_file(self):
        a = os.path.join(self.dir, "a.img")
        smv(a, ramp(40, 40))
        late = os.path.join(self.dir, "late.img")
        if os.path.exists(late):
            os.unlink(late)
        status = os.path.join(self.dir, "status")

        def write_status(line):
            with open(status, "w") as f:
                f.write(line)
            polls.drain()  # the test's own opening

        with open(status, "w") as f:
            f.write("12 %s\n" % a)
        with Xvfb(depth=24) as x, FileOpens(status) as polls:
            v = Viewer(x, ["-autoload"], self.dir, {"XFORMSTATUSFILE": status},
                       stuck_fails=True)
            try:
                self.assertIsNotNone(v.window_name())
                polls.drain()
                polls.wait(2)  # two more polls with the same counter
                at = len(v.stderr())
                write_status("13 %s\n" % a)
                at = v.wait_for("Auto Loading: %s\n" % a, start=at) + 1
                at = v.wait_for("40 x 40 pixels", start=at) + 1
                write_status("14 %s\n" % late)
                for tries in range(2):  # retried while the file does not exist
                    at = v.wait_for("Auto Loading: %s\n" % late, start=at) + 1
                v.wait_idle()  # that poll has found no file and waits for the next
                smv(late + ".part", ramp(40, 40))
                os.rename(late + ".part", late)  # whole at once: no poll reads it half written
                at = v.wait_for("Loading %s\n" % late, start=at)
                v.wait_for("40 x 40 pixels", start=at)
                polls.drain()
                polls.wait(2)  # two more polls with the counter of the file loaded
            finally:
                err = v.stop()
        self.assertEqual(err.count("Auto Loading: %s\n" % a), 2, err)
        self.assertGreaterEqual(err.count("Auto Loading: %s\n" % late), 3, err)
        self.assertEqual(err.count("Loading %s\n" % late), 1, err)  # loaded once it exists
        self.assertEqual(err.count("40 x 40 pixels"), 3, err)

    def test_autoload_without_the_variable_warns(self):
        with Xvfb(depth=24) as x:
            v = Viewer(x, ["-autoload"], self.dir, {"XFORMSTATUSFILE": None}, stuck_fails=True)
            try:
                v.wait_for("Warning: environment variable XFORMSTATUSFILE not set")
            finally:
                v.stop()

    def test_benchmarks(self):
        path = os.path.join(self.dir, "bench.img")
        smv(path, ramp(64, 80))
        with Xvfb(depth=24) as x:
            p = subprocess.run([RYZO, "-benchmark", path], env=x.env({"RYZO_LOOPS": "3"}),
                               capture_output=True, timeout=120, cwd=self.dir)
            err = p.stderr.decode()
            self.assertEqual(p.returncode, 0, err)
            self.assertIn("Ryzo loops: 3\n", err)
            self.assertIn("Time: ", err)
            self.assertEqual(err.count("80 x 64 pixels"), 3, err)
            jpg = os.path.join(self.dir, "file.jpg")
            if os.path.exists(jpg):
                os.unlink(jpg)
            p = subprocess.run([RYZO, "-benchmark2", path], env=x.env(), capture_output=True,
                               timeout=120, cwd=self.dir)
            self.assertEqual(p.returncode, 0, p.stderr.decode())
            self.assertTrue(os.path.exists(jpg), p.stderr.decode())
            size = subprocess.run([PYTHON, "-c", "import PIL.Image as I; print(I.open(%r).size)"
                                   % jpg], capture_output=True, text=True).stdout.strip()
            self.assertEqual(size, "(600, 480)")  # 80 x 64 at the fitted scale 7.5
            # The Save window never replaces an existing file.
            before = os.path.getmtime(jpg), os.path.getsize(jpg)
            p = subprocess.run([RYZO, "-benchmark2", path], env=x.env(), capture_output=True,
                               timeout=120, cwd=self.dir)
            self.assertIn("will not overwrite existing file", p.stderr.decode())
            self.assertEqual((os.path.getmtime(jpg), os.path.getsize(jpg)), before)


if __name__ == "__main__":
    unittest.main()
