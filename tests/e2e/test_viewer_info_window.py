"""The Info window of a real interactive run on a private server: View > Image Header... lists
an HDF5 file's objects, and a double-click on a data set's line reads that data set."""
import os
import subprocess
import unittest

import ryzo_e2e as e2e
from xvfb import Xvfb


class InfoWindow(unittest.TestCase):
    def click(self, v, x, y, times=1):
        """Clicks, then waits until the viewer has done what the clicks asked and it is drawn.
        A double click counts however long the machine takes between its two clicks (the
        viewer runs with SLOW_DOUBLE_CLICK)."""
        subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "--repeat", str(times),
                        "--delay", "80", "1"], env=v.x.env(), check=True)
        v.wait_idle()

    def test_double_click_reads_the_data_set(self):
        d = e2e.scratch("info_window")
        path = os.path.join(d, "two.h5")
        subprocess.run([e2e.PYTHON, "-c",
                        "import h5py, numpy, sys; f = h5py.File(sys.argv[1], 'w'); "
                        "f['entry/data/data'] = numpy.full((30, 20), 7, 'i4'); "
                        "f['other/image'] = numpy.arange(600, dtype='i4').reshape(30, 20) + 100; "
                        "f.close()", path], check=True)
        with Xvfb(width=1280, height=1024, depth=24) as server:
            v = e2e.Viewer(server, [path], d, watch_maps=True, stuck_fails=True,
                           toolkit=e2e.SLOW_DOUBLE_CLICK)
            try:
                control = v.wait_mapped("Ryzo Control")
                self.assertIsNotNone(control)
                # The first image is shown before the menus are used.
                v.wait_for("Found Dataset /entry/data/data")
                v.wait_for("MaxI: 7, AvgI: 7")
                v.wait_idle()
                cx, cy = e2e.window_corner(server, control)
                self.click(v, cx + 70, cy + 11)   # View
                self.click(v, cx + 102, cy + 55)  # Image Header...
                info = v.client.wait_mapped("Ryzo Info")
                self.assertIsNotNone(info, "the Info window was never mapped")
                v.wait_idle()
                ix, iy = e2e.window_corner(server, info)
                # Lines: /, /entry/, /entry/data/, /entry/data/data, /other/, /other/image.
                at = len(v.stderr())
                self.click(v, ix + 60, iy + 81, times=2)
                v.wait_for("Trying to open Dataset /other/image", start=at)
                v.wait_for("MaxI: 699, AvgI: 399", start=at)
                v.wait_idle()
                subprocess.run("xwd -root -silent | convert xwd:- " +
                               os.path.join(d, "info_window.png"), shell=True, env=server.env())
            finally:
                text = v.stop()
        self.assertIn("Found Dataset /entry/data/data", text)
        self.assertIn("Trying to open Dataset /other/image", text)
        self.assertIn("MaxI: 699, AvgI: 399", text)


if __name__ == "__main__":
    unittest.main()
