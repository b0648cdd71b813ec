"""The Info window of a real interactive run on a private server: View > Image Header... lists
an HDF5 file's objects, and a double-click on a data set's line reads that data set."""
import os
import subprocess
import time
import unittest

import ryzo_e2e as e2e
from xvfb import Xvfb, XClient


def click(env, x, y, times=1):
    subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "--repeat", str(times),
                    "--delay", "80", "1"], env=env, check=True)
    time.sleep(0.8)


class InfoWindow(unittest.TestCase):
    def test_double_click_reads_the_data_set(self):
        d = e2e.scratch("info_window")
        path = os.path.join(d, "two.h5")
        subprocess.run([e2e.PYTHON, "-c",
                        "import h5py, numpy, sys; f = h5py.File(sys.argv[1], 'w'); "
                        "f['entry/data/data'] = numpy.full((30, 20), 7, 'i4'); "
                        "f['other/image'] = numpy.arange(600, dtype='i4').reshape(30, 20) + 100; "
                        "f.close()", path], check=True)
        log = os.path.join(d, "ryzo.out")
        with Xvfb(width=1280, height=1024, depth=24) as server, open(log, "wb") as out:
            env = server.env()
            client = XClient(server.display)
            client.watch_maps()
            proc = subprocess.Popen([e2e.RYZO, path], env=env, stdin=subprocess.DEVNULL,
                                    stdout=out, stderr=subprocess.STDOUT)
            try:
                control = client.wait_mapped("Ryzo Control")
                self.assertIsNotNone(control)
                time.sleep(1.5)
                cx, cy = e2e.window_corner(server, control)
                click(env, cx + 70, cy + 11)   # View
                click(env, cx + 102, cy + 55)  # Image Header...
                info = client.wait_mapped("Ryzo Info", timeout=10)
                self.assertIsNotNone(info, "the Info window was never mapped")
                ix, iy = e2e.window_corner(server, info)
                # Lines: /, /entry/, /entry/data/, /entry/data/data, /other/, /other/image.
                click(env, ix + 60, iy + 81, times=2)
                subprocess.run("xwd -root -silent | convert xwd:- " +
                               os.path.join(d, "info_window.png"), shell=True, env=env)
            finally:
                proc.terminate()
                proc.wait(timeout=20)
                client.close()
        with open(log, "rb") as f:
            text = f.read().decode(errors="replace")
        self.assertIn("Found Dataset /entry/data/data", text)
        self.assertIn("Trying to open Dataset /other/image", text)
        self.assertIn("MaxI: 699, AvgI: 399", text)


if __name__ == "__main__":
    unittest.main()
