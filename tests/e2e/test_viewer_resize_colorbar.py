"""Pointer work on the running viewer on a private Xvfb: resizing the Image window re-fits the
picture, and a middle-button drag on the colour bar recolours the picture and the bar."""
import os
import re
import subprocess
import unittest

import numpy as np

from ryzo_e2e import (KEEP_SHARED_DATA, RYZO, SHARED_DATA, Viewer, needs_shared_data, ramp,
                      scratch, screenshot, smv)
from xvfb import Xvfb


def xdo(x, *args):
    subprocess.run(["xdotool"] + [str(a) for a in args], env=x.env(), check=True)


def window_geometry(x, wid):
    """(x, y, width, height) of a window from xwininfo, absolute."""
    out = subprocess.run(["xwininfo", "-id", str(wid)], env=x.env(), capture_output=True,
                         text=True, check=True).stdout
    get = lambda key: int(re.search(key + r":\s+(-?\d+)", out).group(1))
    return (get("Absolute upper-left X"), get("Absolute upper-left Y"), get("Width"),
            get("Height"))


def colour_bar(x):
    """Absolute (x, y) of the colour bar: the Control window's only 80 x 187 child."""
    tree = subprocess.run(["xwininfo", "-root", "-tree"], env=x.env(), capture_output=True,
                          text=True, check=True).stdout
    m = re.search(r"\(has no name\): \(\)\s+80x187\+\d+\+\d+\s+\+(\d+)\+(\d+)", tree)
    return int(m.group(1)), int(m.group(2))


class ViewerPointers(unittest.TestCase):
    def setUp(self):
        self.dir = scratch("viewer_pointers_%d" % os.getpid())

    def test_resizing_the_image_window_refits_the_picture(self):
        path = os.path.join(self.dir, "ramp.img")
        smv(path, ramp(200, 200))
        with Xvfb(depth=24) as x:
            v = Viewer(x, [path], self.dir, stuck_fails=True)
            try:
                self.assertIsNotNone(v.window_name())
                wid = subprocess.run(["xdotool", "search", "--name", "^Ryzo - "], env=x.env(),
                                     capture_output=True, text=True).stdout.split()[0]
                xdo(x, "windowsize", wid, 400, 300)
                v.wait_for("Scale factor: 1.50")
                v.wait_idle()
                self.assertIsNone(v.proc.poll(), "the viewer survives the resize")
                left, top, w, h = window_geometry(x, wid)
                self.assertEqual((w, h), (400, 300))
                img = screenshot(x, os.path.join(self.dir, "resized.png"))
            finally:
                err = v.stop()
        # 200 x 200 fitted into 400 x 300: scale 1.5, a 300 x 300 picture centred across.
        self.assertIn("Scale factor: 3.00", err)
        self.assertIn("Scale factor: 1.50", err)
        row = img[top + 150, left:left + 400].astype(int).mean(axis=1)
        dark = np.nonzero(row < 128)[0]  # the right half of the ramp, darker to the right
        self.assertGreater(len(dark), 100)
        self.assertTrue(abs(dark.max() - 349) <= 2, dark.max())

    @needs_shared_data
    def test_colour_bar_drag_recolours_picture_and_bar(self):
        image = os.path.join(SHARED_DATA, "timepix_512.img")
        with Xvfb(depth=24) as x:
            v = Viewer(x, [image], self.dir, KEEP_SHARED_DATA,
                       stuck_fails=True)
            try:
                self.assertIsNotNone(v.window_name())
                v.wait_idle()
                wid = subprocess.run(["xdotool", "search", "--name", "^Ryzo - "], env=x.env(),
                                     capture_output=True, text=True).stdout.split()[0]
                left, top, w, h = window_geometry(x, wid)
                bx, by = colour_bar(x)
                before = screenshot(x, os.path.join(self.dir, "bar_before.png"))
                # The colour at bar row 170 (near the light end) is dragged up to row 40.
                xdo(x, "mousemove", bx + 70, by + 170)
                xdo(x, "mousedown", 2)
                for y in range(160, 39, -20):
                    xdo(x, "mousemove", bx + 70, by + y)
                xdo(x, "mousemove", bx + 70, by + 40)
                xdo(x, "mouseup", 2)
                v.wait_idle()
                after = screenshot(x, os.path.join(self.dir, "bar_after.png"))
                self.assertIsNone(v.proc.poll())
            finally:
                v.stop()
        pic = (slice(top + 10, top + h - 10), slice(left + 10, left + w - 10))
        # Most of the image lies at low values: dragging the light colours up makes the
        # picture lighter on the whole, and grey stays grey.
        self.assertGreater(after[pic].mean(), before[pic].mean() + 10)
        self.assertTrue(np.all(after[pic][..., 0] == after[pic][..., 1]))
        # The bar's top row shows the highest colour, which never changes; its bottom row shows
        # an index a few steps above the lowest (1024 colours on 187 rows), still about white.
        self.assertTrue(np.array_equal(after[by, bx + 2], before[by, bx + 2]))
        low = np.abs(after[by + 186, bx + 2].astype(int) - before[by + 186, bx + 2].astype(int))
        self.assertLessEqual(low.max(), 3)
        self.assertFalse(np.array_equal(after[by + 100, bx + 2], before[by + 100, bx + 2]))


if __name__ == "__main__":
    unittest.main()
