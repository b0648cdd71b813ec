"""The viewer after a step that fails, on a private Xvfb, driven through its socket and with
xdotool in the Load, Image Header and Properties windows: a step that fails, or frames the
file does not hold asked for over the socket, leave the Load window's File, Slab and Slabs
fields on the file shown, so that later reloads read it; a name without a frame number has
nothing to step to past the list; the forward movie plays from a file loaded over the socket;
a group chosen in the Image Header listing is refused in one line and not kept; the Properties
window shows the rings that the socket turned on or off, and rings on leaves Anchor1. Fixtures:
a CBF series written by fabio, an HDF5 master with external links to two data files of 3
frames written by h5py, in a folder whose name holds a number."""
import os
import re
import subprocess
import unittest

import h5py
import numpy as np

from ryzo_e2e import (KEEP_SHARED_DATA, SANITIZER, SLOW_DOUBLE_CLICK, Session, click_at, scratch,
                      smv, window_corner, window_rgb, window_title)

# Places from a window's top-left corner: the Load window's step forward and play forward
# buttons; the Control window's View > Image Header... and Edit > Properties...; the third line
# of the Image Header listing (/entry/data/); the Properties window's Resolution Rings radio box
# and its On and Anchor1 toggles.
FORWARD = (160, 291)
PLAY_FORWARD = (217, 294)
VIEW_MENU, HEADER_ITEM = (70, 11), (102, 55)
EDIT_MENU, PROPERTIES_ITEM = (113, 11), (145, 55)
GROUP_LINE = (60, 45)
RINGS_RADIO = (slice(355, 388), slice(140, 345))
RINGS_ON, RINGS_ANCHOR1 = (165, 372), (262, 372)


def write_series(d):
    """thau_3_2_0001.cbf ... _0006.cbf: 64 x 48 frames of 10, 20, ... 60 counts."""
    from fabio.cbfimage import CbfImage
    for i in range(1, 7):
        path = os.path.join(d, "thau_3_2_%04d.cbf" % i)
        if not os.path.exists(path):
            CbfImage(data=np.full((48, 64), 10 * i, np.int32)).write(path)


def write_master(d):
    """eiger_master.h5 linking /entry/data/data_00000K to /entry/data/data of
    eiger_data_00000K.h5 (K = 1, 2), 3 frames each; frame j of file K holds 100 K + j."""
    for k in (1, 2):
        with h5py.File(os.path.join(d, "eiger_data_%06d.h5" % k), "w") as f:
            f["entry/data/data"] = np.stack(
                [np.full((48, 64), 100 * k + j, np.int32) for j in (1, 2, 3)])
    with h5py.File(os.path.join(d, "eiger_master.h5"), "w") as f:
        group = f.create_group("entry/data")
        for k in (1, 2):
            group["data_%06d" % k] = h5py.ExternalLink("eiger_data_%06d.h5" % k,
                                                       "/entry/data/data")


class ViewerTest(unittest.TestCase):
    """A session with the series in a folder of its own and the master with its data files in
    another, whose name holds a number (run7); the master is the last file of its folder."""
    toolkit = ()

    def setUp(self):
        root = scratch("failed_steps_%d" % os.getpid())
        self.series, self.run = os.path.join(root, "series"), os.path.join(root, "run7")
        os.makedirs(self.series, exist_ok=True)
        os.makedirs(self.run, exist_ok=True)
        write_series(self.series)
        write_master(self.run)
        self.s = Session(None, list(self.toolkit), root, KEEP_SHARED_DATA)

    def tearDown(self):
        err = self.s.close()
        self.assertFalse(SANITIZER.search(err), err[-3000:])

    def path(self, name):
        return os.path.join(self.run if name.endswith(".h5") else self.series, name)

    def click(self, window, place, idle=True):
        """Clicks a place of the shown window of that name."""
        corner = window_corner(self.s.x, window)
        self.assertIsNotNone(corner, "%s is not shown" % window)
        click_at(self.s.v, corner[0] + place[0], corner[1] + place[1], idle)

    def clicked(self, window, place):
        """What the viewer wrote on standard error for a click, once it has done all of it."""
        start = len(self.s.v.stderr())
        self.click(window, place)
        self.s.barrier()
        return self.s.v.stderr()[start:]

    def raise_load_window(self):
        self.s.send("raise_window Load")
        self.s.v.wait_idle()


class FailedSteps(ViewerTest):
    def test_a_step_past_the_series_keeps_the_file_on_screen(self):
        s = self.s
        s.send("load_image " + self.path("thau_3_2_0006.cbf"))
        self.raise_load_window()
        said = self.clicked("Ryzo Load", FORWARD)
        self.assertIn("No such file: %s\n" % self.path("thau_3_2_0007.cbf"), said)
        self.assertNotIn("Loading", said)
        # The fields name frame 6 again: reloads read it.
        for command in ("contrast_max 40", "slabs 1"):
            said = s.send(command)
            self.assertNotIn("No such file", said)
            self.assertIn("Loading %s\n" % self.path("thau_3_2_0006.cbf"), said)
            self.assertIn("MaxI: 60,", said)
        self.assertEqual(window_title(s.x), "Ryzo - " + self.path("thau_3_2_0006.cbf"))

    def test_a_step_past_the_last_frame_keeps_the_frame_on_screen(self):
        s = self.s
        s.send("load_image " + self.path("eiger_master.h5"), "increment_slabs")
        self.assertIn("Reading slab 3 of 3", s.send("slab 3"))
        self.raise_load_window()
        said = self.clicked("Ryzo Load", FORWARD)
        # The master is the list's last file: the name's number is stepped, within its folder
        # (the folder's own digits are left alone).
        self.assertIn("No such file: %s/eiger_master.h6\n" % self.run, said)
        self.assertNotIn("Loading", said)
        # Frame 3 of the master is read again, not frame 1 nor another file.
        said = s.send("slabs 1")
        self.assertNotIn("No such file", said)
        self.assertIn("Loading %s\n" % self.path("eiger_master.h5"), said)
        self.assertIn("Reading slab 3 of 3", said)
        self.assertIn("MaxI: 103,", said)

    def test_frames_the_file_does_not_hold_keep_the_frames_on_screen(self):
        s = self.s
        s.send("load_image " + self.path("eiger_master.h5"))
        self.assertIn("Reading slab 2 of 3", s.send("slab 2"))
        for command, refusal in (("slab 9", "Bad slab value"),
                                 ("slabs 3", "current_slab + slab_thickness > total_slabs")):
            said = s.send(command)
            self.assertIn(refusal, said)
            self.assertNotIn("MaxI", said)
            # Later reloads read frame 2 alone, as shown, not the frames refused.
            for reload in ("contrast_max 400", "slabs 1"):
                said = s.send(reload)
                self.assertNotIn("WARNING", said, command)
                self.assertIn("Reading slab 2 of 3", said, command)
                self.assertIn("MaxI: 102,", said, command)

    def test_the_movie_plays_from_a_socket_load(self):
        s = self.s
        s.send("load_image " + self.path("thau_3_2_0002.cbf"))
        self.raise_load_window()
        start = len(s.v.stderr())
        self.click("Ryzo Load", PLAY_FORWARD, idle=False)
        s.v.wait_for("Loading %s\n" % self.path("thau_3_2_0006.cbf"), start=start)
        s.v.wait_idle()  # the movie has stopped at the end of the list
        said = s.v.stderr()[start:]
        self.assertEqual(re.findall(r"Loading (.*)\n", said),
                         [self.path("thau_3_2_%04d.cbf" % i) for i in range(3, 7)])
        self.assertNotIn("No such file", said)
        self.assertEqual(window_title(s.x), "Ryzo - " + self.path("thau_3_2_0006.cbf"))


class GroupChosenInTheListing(ViewerTest):
    toolkit = SLOW_DOUBLE_CLICK

    def test_a_group_is_refused_in_one_line_and_not_kept(self):
        s = self.s
        s.send("load_image " + self.path("eiger_data_000001.h5"))
        self.click("Ryzo Control", VIEW_MENU)
        self.click("Ryzo Control", HEADER_ITEM)
        corner = window_corner(s.x, "Ryzo Info")
        self.assertIsNotNone(corner, "the Info window was not shown")
        start = len(s.v.stderr())
        subprocess.run(["xdotool", "mousemove", str(corner[0] + GROUP_LINE[0]),
                        str(corner[1] + GROUP_LINE[1]), "click", "--repeat", "2", "--delay",
                        "80", "1"], env=s.x.env(), check=True)
        s.v.wait_idle()
        s.barrier()
        said = s.v.stderr()[start:]
        self.assertIn("Trying to open Dataset /entry/data/\n", said)
        self.assertNotIn("HDF5-DIAG", said)
        refusals = [line for line in said.splitlines() if "/entry/data/" in line
                    and not line.startswith("Trying to open Dataset")]
        self.assertEqual(len(refusals), 1, said)
        self.assertNotIn("read error on", said)  # said once, in that one line
        self.assertNotIn("MaxI", said)  # the image on screen stays
        # Later reads choose as before the group was picked.
        for n in (2, 3):
            said = s.send("slab %d" % n)
            self.assertNotIn("/entry/data/\n", said)
            self.assertNotIn("HDF5-DIAG", said)
            self.assertIn("Reading slab %d of 3" % n, said)
            self.assertIn("MaxI: %d," % (100 + n), said)


class RingsInTheProperties(ViewerTest):
    """A flat 200 x 200 image shown, with the Properties window open."""

    def setUp(self):
        super().setUp()
        flat = os.path.join(self.series, "flat.img")
        smv(flat, np.full((200, 200), 100))
        self.s.send("load_image " + flat)
        self.click("Ryzo Control", EDIT_MENU)
        self.click("Ryzo Control", PROPERTIES_ITEM)

    def rings_radio(self):
        """The Properties window's Resolution Rings radio box as RGB."""
        wid = subprocess.run(["xdotool", "search", "--onlyvisible", "--name",
                              "^Ryzo Properties$"], env=self.s.x.env(), capture_output=True,
                             text=True).stdout.split()
        self.assertTrue(wid, "the Properties window is not shown")
        self.s.v.wait_idle()
        return window_rgb(self.s.x, wid[0])[RINGS_RADIO].astype(int)

    def test_the_radio_shows_the_rings_of_the_socket(self):
        s = self.s
        off = self.rings_radio()
        s.send("rings on")
        on_by_socket = self.rings_radio()
        s.send("rings off")
        self.assertTrue((self.rings_radio() == off).all(), "rings off over the socket")
        self.click("Ryzo Properties", RINGS_ON)
        on_by_hand = self.rings_radio()
        self.assertFalse((on_by_hand == off).all(), "the picture cannot tell On from Off")
        self.assertTrue((on_by_socket == on_by_hand).all(), "rings on over the socket")
        s.send("rings off")
        self.assertTrue((self.rings_radio() == off).all(), "rings off after On by hand")
        s.send("rings 3.0,2.0")
        self.assertTrue((self.rings_radio() == on_by_hand).all(), "a list of rings")

    def test_rings_on_leaves_anchor1(self):
        s = self.s
        self.click("Ryzo Properties", RINGS_ON)
        on_by_hand, five_rings = self.rings_radio(), s.picture()
        self.click("Ryzo Properties", RINGS_ANCHOR1)
        anchor1 = self.rings_radio()
        self.assertFalse((anchor1 == on_by_hand).all(), "the picture cannot tell On from Anchor1")
        self.assertFalse((s.picture() == five_rings).all(), "Anchor1 draws the five rings")
        # On over the socket is On, as by hand: the radio, and the rings held before Anchor1.
        s.send("rings on")
        self.assertTrue((self.rings_radio() == on_by_hand).all(), "rings on from Anchor1")
        self.assertTrue((s.picture() == five_rings).all(), "the rings of On from Anchor1")


if __name__ == "__main__":
    unittest.main()
