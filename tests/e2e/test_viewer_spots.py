"""Spot lists over the picture, read back from the pictures the socket's save_image writes:
uploaded socket spots (circles and boxes in their type's colour), a DENZO prediction file named
on the command line, and the peak search's peaks.ryz on a real Pilatus frame with the lower-right
pixel origin."""
import os
import re
import subprocess
import unittest

import numpy as np

from ryzo_e2e import (KEEP_SHARED_DATA, RYZO, SHARED_DATA, Session, Viewer, denzo_file,
                      needs_shared_data, red, scratch, smv)
from xvfb import Xvfb


def blue(rgb):
    return (rgb[..., 2] > 200) & (rgb[..., 0] < 80) & (rgb[..., 1] < 80)


def near(mask, x, y, d=1):
    """Some pixel of mask within d of (x, y)."""
    h, w = mask.shape
    x0, y0 = max(int(round(x)) - d, 0), max(int(round(y)) - d, 0)
    return bool(mask[y0:min(int(round(y)) + d + 1, h), x0:min(int(round(x)) + d + 1, w)].any())


class SpotOverlays(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = scratch("spots_%d" % os.getpid())
        cls.x = Xvfb(depth=24).start()

    @classmethod
    def tearDownClass(cls):
        cls.x.stop()

    def screenshot(self, name):
        xwd = os.path.join(self.dir, name + ".xwd")
        subprocess.run(["xwd", "-root", "-silent", "-out", xwd], env=self.x.env(), check=True)
        subprocess.run(["convert", xwd, os.path.join(self.dir, name + ".png")], check=True)

    def test_socket_spots_are_circles_and_boxes_of_their_type(self):
        img = os.path.join(self.dir, "flat.img")
        smv(img, np.full((200, 200), 100, np.uint16))
        s = Session(self.x, [], self.dir, KEEP_SHARED_DATA)
        try:
            s.send("load_image %s\n" % img)
            sc = s.scale_factor()
            err = s.send("define_type 1 a red b 5\nbox 10 10\nload_spots 2\n60 60 1\n"
                         "140 100 1\nend_of_pack\n")
            self.assertIn("Read 2 spots.\n", err)
            rgb = s.picture(name="sock.tif")
            mask = red(rgb)
            for x, y in ((60, 60), (140, 100)):
                cx, cy = round((x - 5) * sc), round((y - 5) * sc)
                size = round(10 * sc)
                # box corners, the circle on the diagonal, nothing at the centre
                for px, py in ((cx, cy), (cx + size, cy), (cx, cy + size), (cx + size, cy + size)):
                    self.assertTrue(near(mask, px, py, 0), (x, y, px, py))
                r = size / 2
                for dx, dy in ((1, 1), (-1, 1), (1, -1), (-1, -1)):
                    self.assertTrue(near(mask, cx + r + dx * r * 0.707, cy + r + dy * r * 0.707),
                                    (x, y, dx, dy))
                self.assertFalse(near(mask, cx + r, cy + r, 1))
            # Boxes switched off: only the circles stay.
            s.send("box 0 0\nload_spots 1\n60 60 1\nend_of_pack\n")
            mask = red(s.picture(name="sock2.tif"))
            cx, cy, size = round(55 * sc), round(55 * sc), round(10 * sc)
            self.assertFalse(near(mask, cx, cy, 0))
            self.assertTrue(near(mask, cx + size / 2, cy, 1))
            self.assertFalse(near(mask, 140 * sc, 95 * sc, 1))  # the old spots are gone
        finally:
            s.close()

    def test_denzo_predictions_named_on_the_command_line(self):
        img = os.path.join(self.dir, "d_001.img")
        smv(img, np.full((200, 200), 100, np.uint16))
        x_file = os.path.join(self.dir, "d_001.x")
        # SMV: file (x, y) lands on internal (y - 0.5, x - 0.5).
        denzo_file(x_file, [(1, 2, 3, 60.5, 40.5), (4, 5, 6, 150.5, 120.5)],
                   ["999 5 5", " 00000", " 02220", " 02220", " 02220", " 00000",
                    " wavelength 1.1", "distance 123.0"])
        s = Session(self.x, [img, x_file], self.dir, KEEP_SHARED_DATA)
        try:
            s.v.wait_for("Read 2 spots.\n")
            s.send("raise_window Image\n")
            err = s.v.stderr()
            self.assertIn("Read 2 reflections\n", err)
            self.assertIn("Read 2 spots.\n", err)
            s.v.wait_for("00000\n02220\n", stdout=True)  # the spot shape, on standard output
            sc = s.scale_factor()
            mask = blue(s.picture(name="denzo.tif"))
            for ix, iy in ((40, 60), (120, 150)):
                cx, cy, size = round((ix - 2.5) * sc), round((iy - 2.5) * sc), round(5 * sc)
                self.assertTrue(near(mask, cx, cy, 0), (ix, iy))
                self.assertTrue(near(mask, cx + size, cy + size, 0), (ix, iy))
            s.v.wait_idle()
            self.screenshot("denzo_overlay")
        finally:
            s.close()

    def test_compressed_spot_list_named_alone_on_the_command_line(self):
        path = os.path.join(self.dir, "alone.ryz.Bz2")
        with open(path, "wb") as f:
            subprocess.run(["bzip2", "-c"], input=b"10 20\n30 40\n", stdout=f, check=True)
        v = Viewer(self.x, [path], self.dir, KEEP_SHARED_DATA, watch_maps=True)
        try:
            self.assertIsNotNone(v.wait_mapped("Ryzo Control"))
            v.wait_for("Read 2 spots.\n")
            err = v.stderr()
            self.assertIn("Loading predictions from: %s\n2 spots.\nRead 2 spots.\n" % path, err)
            self.assertNotIn("Unknown File type", err)
        finally:
            v.stop()

    @needs_shared_data
    def test_peaks_ryz_of_the_search_marks_the_peaks_with_the_lower_right_origin(self):
        frame = os.path.join(SHARED_DATA, "pilatus6m_full.cbf.gz")
        d = os.path.join(self.dir, "pilatus")
        os.makedirs(d, exist_ok=True)
        r = subprocess.run([RYZO, "-find_peaks", "-peaks_ryz", "-scan_origin_px", "LR", frame],
                           cwd=d, capture_output=True)
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(os.path.join(d, "peaks.file")) as f:
            peaks = [tuple(map(float, l.split())) for l in f.read().splitlines()[1:]]
        self.assertGreater(len(peaks), 20)
        s = Session(self.x, ["-scan_origin_px", "LR", "-peaks_ryz"], d, KEEP_SHARED_DATA)
        try:
            s.send("load_image %s\n" % frame)
            err = s.send("load_image %s\n" % os.path.join(d, "peaks.ryz"))
            self.assertIn("Read %d spots.\n" % len(peaks), err)
            rgb = s.picture(name="peaks.tif")
            # The scale as the picture's size gives it (the log rounds it to two places).
            w, h = map(int, re.findall(r"(\d+) x (\d+) pixels", s.v.stderr())[-1])
            sc = rgb.shape[0] / h
            mask = blue(rgb)
            for y, x in peaks:
                cx, cy = round((x - 3.5) * sc), round((y - 3.5) * sc)
                self.assertTrue(near(mask, cx, cy, 1), (x, y))
                # not where the same numbers would land unconverted (the mirrored place)
                mx, my = round((w - 1 - x - 3.5) * sc), round((h - 1 - y - 3.5) * sc)
                if abs(mx - cx) > 6 or abs(my - cy) > 6:
                    self.assertFalse(near(mask, mx, my, 0) and not any(
                        abs((qx - 3.5) * sc - mx) < 3 and abs((qy - 3.5) * sc - my) < 3
                        for qy, qx in peaks), (x, y))
            s.v.wait_idle()
            self.screenshot("pilatus_peaks")
        finally:
            s.close()


if __name__ == "__main__":
    unittest.main()
