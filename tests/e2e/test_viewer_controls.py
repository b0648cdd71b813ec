"""The Control window's controls in a real interactive run on a private Xvfb, pressed with
xdotool: the colour map and the scale change the picture on screen, and File > Exit ends the
run with status 1."""
import os
import unittest

import numpy as np

from ryzo_e2e import Viewer, click_at, scratch, smv, window_rgb
from xvfb import Xvfb

# Places in the Control window (its top-left corner is at 366, 31 on a 1280-pixel screen).
CONTROL = (366, 31)
FILE_MENU = (22, 11)
EXIT_ITEM = (28, 78)  # in the File menu, once posted
HEAT = (22, 127)
SCALE_25 = (26, 55)


def click(v, where, idle=True):
    """Clicks a place of the Control window; with idle, waits until its effect is drawn."""
    click_at(v, CONTROL[0] + where[0], CONTROL[1] + where[1], idle)


class ControlWindowControls(unittest.TestCase):
    def setUp(self):
        self.dir = scratch("viewer_controls")
        # Dark background of 10 with a bright disc of 1000 in the middle, 400 x 400.
        yy, xx = np.mgrid[0:400, 0:400]
        image = np.where((xx - 200) ** 2 + (yy - 200) ** 2 < 60 ** 2, 1000, 10)
        self.path = os.path.join(self.dir, "disc.img")
        smv(self.path, image, geometry=False)

    def start(self, x):
        v = Viewer(x, [self.path], self.dir, watch_maps=True, stuck_fails=True)
        window = v.client.wait_mapped("Ryzo")  # the Image window, titled after the load
        self.assertIsNotNone(window, "the Image window was never mapped")
        v.wait_idle()  # the first picture is on the screen
        return v, window

    def test_colour_map_and_scale_change_the_picture(self):
        with Xvfb(width=1280, height=1024, depth=24) as x:
            v, window = self.start(x)
            try:
                fitted = window_rgb(x, window)
                # Gray, fitted (scale 1.5): the corner is background (near white), the disc in
                # the middle darker (sampled off the arms of the beam-centre cross there).
                self.assertGreater(fitted[20, 20].min(), 200)
                self.assertLess(int(fitted[310, 310].max()), int(fitted[20, 20].min()) - 50)
                click(v, HEAT)
                click(v, SCALE_25)
                small = window_rgb(x, window)
                # Heat starts at black: around the 100-pixel picture everything is colour 0;
                # the disc in its middle is red to yellow.
                self.assertEqual(small[20, 20].tolist(), [0, 0, 0])
                self.assertEqual(small[300 - 60, 300].tolist(), [0, 0, 0])
                self.assertGreater(int(small[305, 305][0]), 200)
                self.assertLess(int(small[305, 305][2]), 50)
            finally:
                v.stop()

    def test_file_exit_ends_with_status_1(self):
        with Xvfb(width=1280, height=1024, depth=24) as x:
            v, _ = self.start(x)
            try:
                click(v, FILE_MENU)
                click(v, EXIT_ITEM, idle=False)
                self.assertEqual(v.proc.wait(timeout=60), 1)
            finally:
                v.stop()


if __name__ == "__main__":
    unittest.main()
