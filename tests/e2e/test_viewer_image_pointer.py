"""The Image window's pointer and keys in a real interactive run on a private Xvfb, driven with
xdotool: a rubber-band line raises the Line window, three Shift-clicks measure an angle, '?'
lists the keys, a typed pixel raises the Magnify window, and an unknown button is reported."""
import os
import subprocess
import time
import unittest

import numpy as np

from ryzo_e2e import RYZO, scratch, smv
from xvfb import Xvfb

# No window manager: the Image window sits at (1280 - 608, 31), 600 x 600; a 200 x 200 image
# fills it at scale 3, its drawing area placed at (-1, -1) in the window.
LEFT, TOP = 1280 - 608, 31


class PointerRun(unittest.TestCase):
    def setUp(self):
        self.dir = scratch("viewer_pointer_%d" % os.getpid())

    def xdo(self, *args):
        subprocess.run(["xdotool"] + [str(a) for a in args], env=self.x.env(), check=True)

    def visible(self, name, timeout=10):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % name],
                               env=self.x.env(), capture_output=True, text=True)
            if r.stdout.strip():
                return True
            time.sleep(0.2)
        return False

    def test_pointer_and_keys(self):
        path = os.path.join(self.dir, "ring.img")
        y, x = np.mgrid[0:200, 0:200]
        smv(path, 100 + 900 * (np.abs(np.hypot(x - 100, y - 100) - 60) < 3))
        with Xvfb(depth=24) as self.x:
            proc = subprocess.Popen([RYZO, path], cwd=self.dir, env=self.x.env(),
                                    stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.PIPE)
            try:
                self.assertTrue(self.visible("Ryzo - " + path), "no Image window")
                time.sleep(0.5)
                self.assertFalse(self.visible("Ryzo Line", timeout=0.5))
                # A 100-pixel line: the Line window comes up for its profile.
                self.xdo("mousemove", LEFT + 150, TOP + 300, "mousedown", 1)
                self.xdo("mousemove", LEFT + 200, TOP + 300)
                self.xdo("mousemove", LEFT + 250, TOP + 300, "mouseup", 1)
                self.assertTrue(self.visible("Ryzo Line"), "a line did not raise the Line window")
                # Three Shift-clicks at image pixels (9, 23), (9, 123), (109, 123).
                self.xdo("mousemove", LEFT + 28, TOP + 69, "keydown", "shift", "click", 1)
                self.xdo("mousemove", LEFT + 28, TOP + 369, "click", 1)
                self.xdo("mousemove", LEFT + 328, TOP + 369, "click", 1, "keyup", "shift")
                # Keys go to the window under the pointer.
                self.xdo("key", "question")
                self.assertFalse(self.visible("Ryzo Magnify", timeout=0.5))
                self.xdo("type", "100,150")
                self.xdo("key", "Return")
                self.assertTrue(self.visible("Ryzo Magnify"), "typed pixel: no Magnify window")
                self.xdo("mousemove", LEFT + 300, TOP + 300, "click", 8)
                time.sleep(0.5)
            finally:
                proc.terminate()
                _, err = proc.communicate(timeout=20)
        err = err.decode(errors="replace")
        self.assertIn("Point #1 (9.00,23.00)\nPoint #2 (9.00,123.00)\nPoint #3 (109.00,123.00)\n"
                      "Angle = 90.000000\n", err)
        self.assertIn("\nf - Raise File Load Window\n"
                      "h - Adjust histogram contrast (Image Window)\n", err)
        self.assertIn("<SHIFT> + Right Mouse button - Raise the Control Window\n", err)
        self.assertNotIn("For 3-D with OpenGL", err)
        self.assertIn("Pressed Unknown button.\nRelease Unknown button\n", err)


if __name__ == "__main__":
    unittest.main()
