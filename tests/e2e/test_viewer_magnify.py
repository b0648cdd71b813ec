"""The Magnify window in a real interactive run on a private Xvfb, driven with xdotool and read
back with xwd: button 3 and a typed "N1 N2" centre it on a pixel, its size on screen, and the
message of a value font that does not load."""
import os
import subprocess
import time
import unittest

import numpy as np

from ryzo_e2e import Viewer, scratch, smv
from xvfb import Xvfb

# No window manager: the Image window sits at (1280 - 608, 31), 600 x 600; a 200 x 200 image
# fills it at scale 3, its drawing area placed at (-1, -1) in the window.
LEFT, TOP = 1280 - 608, 31


def read_xwd(path):
    """An xwd dump of a 24-bit TrueColor window as an (h, w, 3) array, through ImageMagick."""
    size = subprocess.run(["identify", "-format", "%w %h", path], check=True,
                          capture_output=True, text=True).stdout.split()
    w, h = int(size[0]), int(size[1])
    rgb = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], check=True,
                         capture_output=True).stdout
    return np.frombuffer(rgb[: w * h * 3], np.uint8).reshape(h, w, 3)


class MagnifyRun(unittest.TestCase):
    def setUp(self):
        self.dir = scratch("viewer_magnify_%d" % os.getpid())

    def xdo(self, *args):
        subprocess.run(["xdotool"] + [str(a) for a in args], env=self.x.env(), check=True)

    def window(self, name, timeout=60):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % name],
                               env=self.x.env(), capture_output=True, text=True)
            if r.stdout.strip():
                return r.stdout.split()[0]
            time.sleep(0.05)
        return None

    def capture(self, window, name):
        out = os.path.join(self.dir, name + ".xwd")
        subprocess.run(["xwd", "-silent", "-id", window, "-out", out], env=self.x.env(),
                       check=True)
        subprocess.run(["convert", out, os.path.join(self.dir, name + ".png")], check=True)
        return read_xwd(out)

    def assert_centre_block(self, pic, other_x):
        """The centre pixel's block (window pixels 156..163 both ways) in the strong pixel's
        colour, its neighbours in the background's."""
        block = pic[156:164, 156:164].reshape(-1, 3)
        self.assertTrue((block == block[0]).all(), "centre block not one colour")
        self.assertTrue((pic[155, 160] != block[0]).any() and (pic[164, 160] != block[0]).any())
        self.assertTrue((pic[160, 155] != block[0]).any() and (pic[160, 164] != block[0]).any())
        self.assertGreater(abs(int(pic[160, other_x, 0]) - int(block[0][0])), 30)

    @staticmethod
    def red_box_pixels(shot):
        """Red pixels of the Image window, less the beam-centre cross at the image's centre
        (image pixel (100, 100), window pixel (300, 300); 51 pixels long at scale 3)."""
        red = (shot[:, :, 0] > 200) & (shot[:, :, 1] < 60) & (shot[:, :, 2] < 60)
        red[300 - 26:300 + 27, 300 - 26:300 + 27] = False
        return red

    def test_button3_and_typed_pixel_centre_the_magnify_window(self):
        path = os.path.join(self.dir, "dots.img")
        image = np.full((200, 200), 100)
        image[150, 100] = 60000  # x 100, y 150: strong pixels show dark in Gray
        image[40, 30] = 60000
        smv(path, image)
        with Xvfb(depth=24) as self.x:
            v = Viewer(self.x, [path], self.dir, stuck_fails=True)
            try:
                self.assertTrue(self.window("Ryzo - " + path), "no Image window")
                v.wait_idle()
                # Button 3 over the middle of image pixel (100, 150): drawing-area x 3 x + 1
                # (the area sits at -1 in the window).
                self.xdo("mousemove", LEFT + 300, TOP + 450, "click", 3)
                magnify = self.window("Ryzo Magnify")
                self.assertTrue(magnify, "button 3 did not raise the Magnify window")
                v.wait_idle()
                info = subprocess.run(["xwininfo", "-id", magnify], env=self.x.env(),
                                      capture_output=True, text=True).stdout
                # On screen the board is 321 x 321 (its shadow added when start-up narrowed
                # the drawing area); 41 x 41 cells of 8 either way.
                self.assertIn("Width: 321", info)
                self.assertIn("Height: 321", info)
                pic = self.capture(magnify, "magnify_button3")
                self.assert_centre_block(pic, 140)
                # The red box on the Image window: 41 cells x scale 3 = 123 pixels a side,
                # centred on the point (window pixel 300, 450).
                shot = self.capture(self.window("Ryzo - " + path), "image_box")
                ys, xs = np.nonzero(self.red_box_pixels(shot))
                self.assertGreater(len(xs), 100, "no red box on the Image window")
                self.assertEqual((xs.max() - xs.min(), ys.max() - ys.min()), (123, 123))
                self.assertLessEqual(abs((xs.max() + xs.min()) / 2 - 300), 1)
                self.assertLessEqual(abs((ys.max() + ys.min()) / 2 - 450), 1)
                # Typed "30 40" and Return over the Image window: the other bright pixel.
                self.xdo("mousemove", LEFT + 450, TOP + 100)
                self.xdo("type", "30 40")
                self.xdo("key", "Return")
                v.wait_idle()
                pic = self.capture(magnify, "magnify_typed")
                self.assert_centre_block(pic, 172)
                # The box moved with it: the old one erased, one box around (90, 120).
                shot = self.capture(self.window("Ryzo - " + path), "image_box_typed")
                ys, xs = np.nonzero(self.red_box_pixels(shot))
                self.assertEqual((xs.max() - xs.min(), ys.max() - ys.min()), (123, 123))
                self.assertLessEqual(abs((xs.max() + xs.min()) / 2 - 90), 1)
            finally:
                err = v.stop()
        self.assertNotIn("runtime error", err)

    def test_value_font_that_does_not_load(self):
        with Xvfb(depth=24) as self.x:
            v = Viewer(self.x, ["-ifont", "nosuch"], self.dir, stuck_fails=True)
            try:
                self.assertTrue(self.window("Ryzo Load"), "start-up did not finish")
            finally:
                err = v.stop()
        self.assertIn('ryzo: Unable to open font: "nosuch" Trying: "fixed"...\n', err)


if __name__ == "__main__":
    unittest.main()
