"""The Background window in a real interactive run on a private Xvfb, pressed with xdotool:
Edit > Background..., then Original on a real Pilatus frame subtracts the local background
(the diffuse background goes, the rings stay), and the viewer still answers its menus afterwards."""
import os
import subprocess
import time
import unittest

import numpy as np

from ryzo_e2e import (KEEP_SHARED_DATA, RYZO, SHARED_DATA, click_at, needs_shared_data,
                      scratch, window_corner, window_rgb)
from xvfb import Xvfb, XClient

# Places in the Control window (its top-left corner is at 366, 31 on a 1280-pixel screen).
CONTROL = (366, 31)
FILE_MENU = (22, 11)
EXIT_ITEM = (28, 78)
EDIT_MENU = (113, 11)
BACKGROUND_ITEM = (145, 76)  # in the Edit menu, once posted
ORIGINAL = (320, 438)  # in the Background window
CLOSE = (66, 472)


class BackgroundWindow(unittest.TestCase):
    @needs_shared_data
    def test_original_subtracts_the_local_background_of_a_real_frame(self):
        out = scratch("viewer_background")
        frame = os.path.join(SHARED_DATA, "pilatus300k.edf")
        with Xvfb(width=1280, height=1024, depth=24) as x:
            client = XClient(x.display)
            client.watch_maps()
            err_path = os.path.join(out, "stderr.txt")
            with open(err_path, "wb") as err:
                proc = subprocess.Popen([RYZO, frame], cwd=out, env=x.env(KEEP_SHARED_DATA),
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=err)
            try:
                image = client.wait_mapped("Ryzo")
                self.assertIsNotNone(image, "the Image window was never mapped")
                time.sleep(1.5)
                before = window_rgb(x, image, os.path.join(out, "before.png"))
                click_at(x, CONTROL[0] + EDIT_MENU[0], CONTROL[1] + EDIT_MENU[1])
                click_at(x, CONTROL[0] + BACKGROUND_ITEM[0], CONTROL[1] + BACKGROUND_ITEM[1], 1.0)
                corner = window_corner(x, "Ryzo Background")
                self.assertIsNotNone(corner, "the Background window was not shown")
                # As it opens: Subtract, Calculate, Local, 100 %.
                click_at(x, corner[0] + ORIGINAL[0], corner[1] + ORIGINAL[1], 0.2)
                time.sleep(1.0)
                # The Background window off the picture, then wait for the new picture.
                click_at(x, corner[0] + CLOSE[0], corner[1] + CLOSE[1])
                # Wait until the picture differs from the first and holds still (a busy
                # machine may catch it half painted).
                deadline = time.monotonic() + 40
                last = window_rgb(x, image)
                while time.monotonic() < deadline:
                    time.sleep(1.0)
                    now = window_rgb(x, image)
                    if not np.array_equal(now, before) and np.array_equal(now, last):
                        break
                    last = now
                after = window_rgb(x, image, os.path.join(out, "after.png"))
                self.assertEqual(before.shape, after.shape)
                # The picture rows: not white before. Along them the diffuse background made
                # the column medians spread over tens of grey levels; once subtracted they sit
                # within a few levels, while the powder rings stay dark.
                band = [r for r in range(before.shape[0]) if before[r].mean() < 250]
                self.assertGreater(len(band), 50)
                self.assertGreater(np.any(before != after, axis=2)[band].mean(), 0.5)
                spread = []
                for picture in (before, after):
                    medians = np.median(picture[band].mean(axis=2), axis=0)
                    q25, q75 = np.percentile(medians, [25, 75])
                    spread.append(q75 - q25)
                self.assertLess(spread[1], 0.25 * spread[0])
                self.assertLess(int(after[band].min()), 60)
                # Still answering: File > Exit ends the run with status 1.
                click_at(x, CONTROL[0] + FILE_MENU[0], CONTROL[1] + FILE_MENU[1])
                click_at(x, CONTROL[0] + EXIT_ITEM[0], CONTROL[1] + EXIT_ITEM[1])
                self.assertEqual(proc.wait(timeout=20), 1)
            finally:
                if proc.poll() is None:
                    proc.kill()
                    proc.wait()
                client.close()
            with open(err_path, "rb") as f:
                self.assertIn(b"Average Spot Radius", f.read())


if __name__ == "__main__":
    unittest.main()
