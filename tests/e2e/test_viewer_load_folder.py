"""A folder named on the command line in place of an image: the Load window, raised at
start-up, lists that folder (not its parent). Its picture is compared with the one a run
started inside the folder without an image shows, which lists the working directory. The
pictures hold the Directory field's text cursor, which the viewers draw steady (ryzo_e2e.STEADY):
the same in every picture however long the machine takes to get there."""
import os
import unittest

import numpy as np

import ryzo_e2e as e2e
from xvfb import Xvfb


class LoadWindowOnAFolder(unittest.TestCase):
    def load_window(self, x, args, cwd, png):
        """The Load window's pixels of a run started in cwd with args."""
        v = e2e.Viewer(x, ["-nofp", *args], cwd, watch_maps=True, stuck_fails=True)
        window = v.client.wait_mapped("Ryzo Load")
        self.assertIsNotNone(window)
        v.wait_idle()  # listed and drawn
        pixels = e2e.window_rgb(x, window, png)
        v.stop()
        return pixels

    def test_the_named_folder_is_listed(self):
        root = e2e.scratch("viewer_load_folder")
        folder = os.path.join(root, "collection")
        os.makedirs(os.path.join(folder, "sub"), exist_ok=True)
        for name in ("frame_0001.img", "frame_0002.img", "notes.txt"):
            open(os.path.join(folder, name), "w").close()
        open(os.path.join(root, "elsewhere.cbf"), "w").close()
        with Xvfb(1280, 1024, 24) as x:
            inside = self.load_window(x, [], folder, os.path.join(root, "inside.png"))
            named = self.load_window(x, [folder + "/"], root, os.path.join(root, "named.png"))
            relative = self.load_window(x, ["collection"], root, None)
            parent = self.load_window(x, [], root, None)
        np.testing.assert_array_equal(named, inside)
        np.testing.assert_array_equal(relative, inside)
        self.assertFalse(np.array_equal(parent, inside))  # the comparison can tell lists apart


if __name__ == "__main__":
    unittest.main()
