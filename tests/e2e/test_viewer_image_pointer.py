"""The Image window's pointer and keys in a real interactive run on a private Xvfb, driven with
xdotool: a rubber-band line raises the Line window, three Shift-clicks measure an angle, '?'
lists the keys, a typed pixel raises the Magnify window, and an unknown button is reported."""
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


class PointerRun(unittest.TestCase):
    def setUp(self):
        self.dir = scratch("viewer_pointer_%d" % os.getpid())

    def xdo(self, *args):
        subprocess.run(["xdotool"] + [str(a) for a in args], env=self.x.env(), check=True)

    def visible(self, name, timeout=60):
        """Whether a window of that name is shown, waiting for it up to timeout seconds
        (timeout 0: whether it is shown now)."""
        deadline = time.monotonic() + timeout
        while True:
            r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % name],
                               env=self.x.env(), capture_output=True, text=True)
            if r.stdout.strip():
                return True
            if time.monotonic() >= deadline:
                return False
            time.sleep(0.05)

    def test_pointer_and_keys(self):
        path = os.path.join(self.dir, "ring.img")
        y, x = np.mgrid[0:200, 0:200]
        smv(path, 100 + 900 * (np.abs(np.hypot(x - 100, y - 100) - 60) < 3))
        with Xvfb(depth=24) as self.x:
            v = Viewer(self.x, [path], self.dir, stuck_fails=True)
            try:
                self.assertTrue(self.visible("Ryzo - " + path), "no Image window")
                v.wait_idle()
                self.assertFalse(self.visible("Ryzo Line", timeout=0))
                # A 100-pixel line: the Line window comes up for its profile.
                self.xdo("mousemove", LEFT + 150, TOP + 300, "mousedown", 1)
                self.xdo("mousemove", LEFT + 200, TOP + 300)
                self.xdo("mousemove", LEFT + 250, TOP + 300, "mouseup", 1)
                self.assertTrue(self.visible("Ryzo Line"), "a line did not raise the Line window")
                v.wait_idle()
                # Three Shift-clicks at image pixels (9, 23), (9, 123), (109, 123).
                self.xdo("mousemove", LEFT + 28, TOP + 69, "keydown", "shift", "click", 1)
                self.xdo("mousemove", LEFT + 28, TOP + 369, "click", 1)
                self.xdo("mousemove", LEFT + 328, TOP + 369, "click", 1, "keyup", "shift")
                v.wait_for("Angle = ")
                v.wait_idle()
                # Keys go to the window under the pointer.
                self.xdo("key", "question")
                v.wait_for("<SHIFT> + Right Mouse button - Raise the Control Window\n")
                v.wait_idle()
                self.assertFalse(self.visible("Ryzo Magnify", timeout=0))
                self.xdo("type", "100,150")
                self.xdo("key", "Return")
                self.assertTrue(self.visible("Ryzo Magnify"), "typed pixel: no Magnify window")
                v.wait_idle()
                self.xdo("mousemove", LEFT + 300, TOP + 300, "click", 8)
                v.wait_for("Release Unknown button")
            finally:
                err = v.stop()
        self.assertIn("Point #1 (9.00,23.00)\nPoint #2 (9.00,123.00)\nPoint #3 (109.00,123.00)\n"
                      "Angle = 90.000000\n", err)
        self.assertIn("\nf - Raise File Load Window\n"
                      "h - Adjust histogram contrast (Image Window)\n", err)
        self.assertIn("<SHIFT> + Right Mouse button - Raise the Control Window\n", err)
        self.assertNotIn("For 3-D with OpenGL", err)
        self.assertIn("Pressed Unknown button.\nRelease Unknown button\n", err)


if __name__ == "__main__":
    unittest.main()
