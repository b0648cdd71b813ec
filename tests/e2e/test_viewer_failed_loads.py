"""The viewer after a load that fails, on a private Xvfb, driven through its socket and with
xdotool in the Load and Image Header windows: frame 2 of a three-frame master is on screen with
"+Slabs" on; then a cut CBF file loaded over the socket (also from another folder, after the
master was loaded by its name typed in the Load window), a spot list loaded over the socket, a
group picked in the Image Header listing, a cut file double-clicked in the Load window's list and
a damaged file of one frame loaded over the socket while two frames are shown leave the Load
window's File, Slab and Slabs fields and its frame controls as they were, and the frames with
them (the File field names the master again, and the Directory field its folder): a step back
shows the frames before those on screen, and a later reload (contrast_max) reads them again. Fixtures: the master and the damaged file written by h5py,
the CBF file by fabio and cut."""
import os
import subprocess
import unittest

import h5py
import numpy as np

from ryzo_e2e import (KEEP_SHARED_DATA, SANITIZER, SLOW_DOUBLE_CLICK, Session, scratch, screenshot,
                      window_corner, window_rgb, window_title)

# Places from a window's top-left corner: the Load window's step buttons and its File field; the
# Control window's View > Image Header...; the third line of the Image Header listing
# (/entry/data/).
BACK, FORWARD, FILE_FIELD = (91, 291), (160, 291), (100, 175)
VIEW_MENU, HEADER_ITEM = (70, 11), (102, 55)
GROUP_LINE = (60, 45)
# Rows and columns of places of the Load window (not those where the keyboard focus shows).
LOAD_PLACES = {"File field": (slice(150, 195), slice(0, 248)),
               "Files, Slab and Slabs fields": (slice(195, 260), slice(0, 248)),
               "+Slabs toggle": (slice(315, 342), slice(0, 120))}
FRAME_CONTROLS = ("Files, Slab and Slabs fields", "+Slabs toggle")
# The Load window's list: its second item (the folder's first file, cut_0001.cbf, after "../").
CUT_ITEM = (300, 97)


def write_fixtures(d):
    """series_master.h5: /entry/data/data, 3 frames of 48 x 64 whose pixels in column x of frame
    j hold j x; cut_0001.cbf: a 48 x 64 CBF frame cut after half its bytes; peaks.ryz: 2
    spots. Returns the cut file's bytes."""
    from fabio.cbfimage import CbfImage
    ramp = np.tile(np.arange(64, dtype=np.int32), (48, 1))
    with h5py.File(os.path.join(d, "series_master.h5"), "w") as f:
        f["entry/data/data"] = np.stack([ramp * j for j in (1, 2, 3)])
    whole = os.path.join(d, "whole.cbf")
    CbfImage(data=ramp * 7).write(whole)
    with open(whole, "rb") as f:
        data = f.read()
    os.unlink(whole)
    with open(os.path.join(d, "cut_0001.cbf"), "wb") as f:
        f.write(data[:len(data) // 2])
    with open(os.path.join(d, "peaks.ryz"), "w") as f:
        f.write("10 20\n30 40\n")
    return data[:len(data) // 2]


def write_damaged_frame(path):
    """/entry/data/data: one frame of 48 x 64 in a gzip chunk whose bytes are then overwritten,
    so that the read fails after the frames are counted."""
    with h5py.File(path, "w") as f:
        d = f.create_dataset("entry/data/data", data=np.ones((1, 48, 64), np.int32),
                             chunks=(1, 48, 64), compression="gzip")
        chunk = d.id.get_chunk_info(0)
        offset, size = chunk.byte_offset, chunk.size
    with open(path, "r+b") as f:
        f.seek(offset)
        f.write(b"\xff" * size)


class FailedLoads(unittest.TestCase):
    """One viewer for all cases; each starts from frame 2 of the master, shown over the socket."""

    @classmethod
    def setUpClass(cls):
        cls.dir = scratch("failed_loads_%d" % os.getpid())
        for name in os.listdir(cls.dir):
            os.unlink(os.path.join(cls.dir, name))
        cut = write_fixtures(cls.dir)
        # Another folder, with a cut file of its own and a damaged file of one frame.
        cls.other = scratch("failed_loads_other_%d" % os.getpid())
        with open(os.path.join(cls.other, "cut_0002.cbf"), "wb") as f:
            f.write(cut)
        write_damaged_frame(os.path.join(cls.other, "one_frame.h5"))
        cls.master = os.path.join(cls.dir, "series_master.h5")
        cls.s = Session(None, list(SLOW_DOUBLE_CLICK), cls.dir, KEEP_SHARED_DATA)

    @classmethod
    def tearDownClass(cls):
        err = cls.s.close()
        if SANITIZER.search(err):
            raise AssertionError(err[-3000:])

    def setUp(self):
        s = self.s
        said = s.send("load_image " + self.master, "increment_slabs", "slabs 1", "slab 2",
                      "raise_window Load")
        self.assertIn("Reading slab 2 of 3", said)
        self.assertIn("MaxI: 126,", said)
        self.shown = self.load_window()

    def path(self, name):
        return os.path.join(self.dir, name)

    def corner(self, window):
        corner = window_corner(self.s.x, window)
        self.assertIsNotNone(corner, "%s is not shown" % window)
        return corner

    def click(self, window, place, times=1):
        """Clicks a place of the shown window of that name (times 2: a double click); returns
        what the viewer wrote on standard error once it has done all the clicks asked."""
        s = self.s
        x, y = self.corner(window)
        start = len(s.v.stderr())
        subprocess.run(["xdotool", "mousemove", str(x + place[0]), str(y + place[1]), "click",
                        "--repeat", str(times), "--delay", "80", "1"], env=s.x.env(), check=True)
        s.v.wait_idle()
        s.barrier()
        return s.v.stderr()[start:]

    def load_window(self):
        """The places of the Load window by name, as RGB, with the pointer away from every
        window."""
        s = self.s
        subprocess.run(["xdotool", "mousemove", "0", str(s.x.height - 1)], env=s.x.env(),
                       check=True)
        s.v.wait_idle()
        wid = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Ryzo Load$"],
                             env=s.x.env(), capture_output=True, text=True).stdout.split()
        self.assertTrue(wid, "the Load window is not shown")
        rgb = window_rgb(s.x, wid[0]).astype(int)
        return {name: rgb[rows, columns] for name, (rows, columns) in LOAD_PLACES.items()}

    def assert_shown(self, case, places):
        """The places of the Load window show what they showed before the case."""
        now = self.load_window()
        for name in places:
            self.assertTrue((now[name] == self.shown[name]).all(), "%s: the Load window's %s "
                            "changed" % (case, name))

    def assert_frame_2_stays(self, case):
        """Frame 2 of the master is what the fields name: the Load window shows what it showed,
        a step back shows frame 1 and a reload reads frame 1 again."""
        s = self.s
        self.assertEqual(window_title(s.x), "Ryzo - %s (2/3)" % self.master, case)
        self.assert_shown(case, LOAD_PLACES)
        self.step_back_and_reload(case)

    def step_back_and_reload(self, case):
        s = self.s
        said = self.click("Ryzo Load", BACK)
        self.assertIn("Loading %s\n" % self.master, said, case)
        self.assertIn("Reading slab 1 of 3", said, case)
        self.assertIn("MaxI: 63,", said, case)
        said = s.send("contrast_max 150")
        self.assertIn("Loading %s\n" % self.master, said, case)
        self.assertIn("Reading slab 1 of 3", said, case)
        self.assertIn("MaxI: 63,", said, case)

    def test_a_cut_file_over_the_socket(self):
        cut = self.path("cut_0001.cbf")
        said = self.s.send("load_image " + cut)
        self.assertIn("Unknown file type: %s" % cut, said)
        self.assertNotIn("MaxI", said)  # the picture stays
        self.assertEqual(window_title(self.s.x), "Ryzo - %s (2/3)" % self.master)
        self.assert_frame_2_stays("cut file over the socket")

    def test_a_spot_list_over_the_socket(self):
        said = self.s.send("load_image " + self.path("peaks.ryz"))
        self.assertIn("Read 2 spots.", said)
        self.assert_frame_2_stays("spot list over the socket")
        screenshot(self.s.x, os.path.join(self.dir, "spot_list_then_step.png"))

    def test_a_group_picked_in_the_listing(self):
        self.click("Ryzo Control", VIEW_MENU)
        self.click("Ryzo Control", HEADER_ITEM)
        said = self.click("Ryzo Info", GROUP_LINE, times=2)
        self.assertIn("Trying to open Dataset /entry/data/\n", said)
        self.assertIn("/entry/data/ is not a data set that can be read; the image stays", said)
        self.assertNotIn("MaxI", said)
        self.assert_frame_2_stays("group picked in the listing")

    def test_a_cut_file_of_another_folder_over_the_socket(self):
        # The master loaded by its name typed in the File field, in the folder of the Directory
        # field (Ctrl+/ selects all the field's text, which typing replaces).
        s = self.s
        self.click("Ryzo Load", FILE_FIELD)
        start = len(s.v.stderr())
        subprocess.run(["xdotool", "key", "ctrl+slash", "type", "series_master.h5"],
                       env=s.x.env(), check=True)
        subprocess.run(["xdotool", "key", "Return"], env=s.x.env(), check=True)
        s.v.wait_idle()
        s.barrier()
        said = s.v.stderr()[start:]
        self.assertIn("Loading %s\n" % self.master, said)
        self.assertIn("Reading slab 2 of 3", said)
        cut = os.path.join(self.other, "cut_0002.cbf")
        said = s.send("load_image " + cut)
        self.assertIn("Unknown file type: %s" % cut, said)
        # The Load window stays on the master's folder and names the master, which a step
        # reads.
        self.assert_shown("cut file of another folder", FRAME_CONTROLS)
        self.step_back_and_reload("cut file of another folder")

    def test_a_damaged_frame_over_the_socket(self):
        # Frames 2 and 3 of the master summed on screen; the file of one frame sets the frames
        # to its one before its read fails.
        s = self.s
        self.assertIn("MaxI: 315,", s.send("slabs 2"))
        self.shown = self.load_window()
        said = s.send("load_image " + os.path.join(self.other, "one_frame.h5"))
        self.assertIn("Unknown file type", said)
        self.assertNotIn("MaxI", said)
        self.assert_shown("damaged frame", LOAD_PLACES)
        self.assertEqual(window_title(s.x), "Ryzo - %s ( [2-3]/3)" % self.master)
        # The frames are those of the picture: two frames from frame 2 leave none to step
        # forward to in the master (the step goes on to a file by its number, which is not
        # there), a step back shows frames 1 and 2, which a reload reads again.
        said = self.click("Ryzo Load", FORWARD)
        self.assertIn("No such file", said)
        self.assertNotIn("WARNING", said)
        said = self.click("Ryzo Load", BACK)
        self.assertIn("Loading %s\n" % self.master, said)
        self.assertIn("Reading slabs 1-2 of 3", said)
        self.assertIn("MaxI: 189,", said)
        said = s.send("contrast_max 400")
        self.assertIn("Reading slabs 1-2 of 3", said)
        self.assertIn("MaxI: 189,", said)

    def test_a_cut_file_double_clicked_in_the_load_window(self):
        case = "cut file double-clicked in the Load window"
        said = self.click("Ryzo Load", CUT_ITEM, times=2)
        self.assertIn("Loading %s\n" % self.path("cut_0001.cbf"), said)
        self.assertNotIn("MaxI", said)
        self.assertEqual(window_title(self.s.x), "Ryzo - %s (2/3)" % self.master)
        # The File field names the picture on screen again, not the file picked: the Load
        # window shows what it showed, and a step back shows frame 1 of the master.
        self.assert_frame_2_stays(case)


if __name__ == "__main__":
    unittest.main()
