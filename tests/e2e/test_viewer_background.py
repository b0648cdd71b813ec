"""The Background window in a real interactive run on a private Xvfb, pressed with xdotool:
Edit > Background..., then Original on a real Pilatus frame subtracts the local background
(the diffuse background goes, the rings stay), and the viewer still answers its menus afterwards."""
import os
import unittest

import numpy as np

from ryzo_e2e import (KEEP_SHARED_DATA, SHARED_DATA, Viewer, click_at, needs_shared_data,
                      scratch, window_corner, window_rgb)
from xvfb import Xvfb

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
            v = Viewer(x, [frame], out, KEEP_SHARED_DATA, watch_maps=True, stuck_fails=True)
            try:
                image = v.client.wait_mapped("Ryzo")
                self.assertIsNotNone(image, "the Image window was never mapped")
                v.wait_for("Loading %s" % frame)
                v.wait_idle()  # the first picture is on the screen
                before = window_rgb(x, image, os.path.join(out, "before.png"))
                click_at(v, CONTROL[0] + EDIT_MENU[0], CONTROL[1] + EDIT_MENU[1])
                click_at(v, CONTROL[0] + BACKGROUND_ITEM[0], CONTROL[1] + BACKGROUND_ITEM[1])
                self.assertIsNotNone(v.client.wait_mapped("Ryzo Background"),
                                     "the Background window was not shown")
                v.wait_idle()
                corner = window_corner(x, "Ryzo Background")
                self.assertIsNotNone(corner, "the Background window was not shown")
                # As it opens: Subtract, Calculate, Local, 100 %. Original computes the
                # background and shows the picture less it before the viewer is idle again.
                at = len(v.stderr())
                click_at(v, corner[0] + ORIGINAL[0], corner[1] + ORIGINAL[1])
                v.wait_for("Average Spot Radius", start=at)
                v.wait_idle()
                # The Background window off the picture; what it covered is drawn again.
                click_at(v, corner[0] + CLOSE[0], corner[1] + CLOSE[1])
                self.assertIsNone(window_corner(x, "Ryzo Background"))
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
                click_at(v, CONTROL[0] + FILE_MENU[0], CONTROL[1] + FILE_MENU[1])
                click_at(v, CONTROL[0] + EXIT_ITEM[0], CONTROL[1] + EXIT_ITEM[1], idle=False)
                self.assertEqual(v.proc.wait(timeout=60), 1)
            finally:
                err = v.stop()
            self.assertIn("Average Spot Radius", err)


if __name__ == "__main__":
    unittest.main()
