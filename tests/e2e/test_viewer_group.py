"""A long frame group in the interactive viewer, driven through the socket on a private Xvfb:
silent window commands act while the frames are read, commands that answer or draw wait their
turn after the group, and another image asked for (over the socket or with the Load window's
Load button) stops the group, which then shows the frames read so far."""
import os
import re
import subprocess
import time
import unittest

import numpy as np

from ryzo_e2e import (KEEP_SHARED_DATA, SANITIZER, Session, click_at, scratch, smv,
                      title_shown, window_corner, window_title)

FRAMES = 1000
LOAD_BUTTON = (220, 175)  # the middle of the Load window's Load button, from its corner


def maxi(value):
    """The statistics line of an image whose pixels all hold value."""
    return r"MaxI: %d, AvgI: %d(\.0)?\n" % (value, value)


def visible(x, name):
    r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % name],
                       env=x.env(), capture_output=True, text=True)
    return bool(r.stdout.split())


class LongGroup(unittest.TestCase):
    """Each test starts a group of FRAMES large frames (links to one file of 7s)."""

    @classmethod
    def setUpClass(cls):
        cls.dir = d = scratch("group_served_%d" % os.getpid())
        for f in os.listdir(d):
            os.unlink(os.path.join(d, f))
        smv(os.path.join(d, "g_0001.img"), np.full((2048, 2048), 7))
        for i in range(2, FRAMES + 1):
            os.symlink("g_0001.img", os.path.join(d, "g_%04d.img" % i))
        # A frame with no neighbours: a group on it sums that one frame.
        smv(os.path.join(d, "o_0001.img"), np.tile(np.arange(64, dtype=np.uint16) * 40, (64, 1)))

    def setUp(self):
        self.s = Session(None, [], self.dir, KEEP_SHARED_DATA)
        self.s.send("load_image %s/g_0001.img" % self.dir)

    def tearDown(self):
        err = self.s.close()
        self.assertFalse(SANITIZER.search(err), err[-3000:])

    def frame(self, n):
        return "Loading %s/g_%04d.img\n" % (self.dir, n)

    def start_group(self):
        """Starts the group; returns the offset of its output once it is well under way."""
        start = len(self.s.v.stderr())
        self.s.c.sendall(b"group %d\n" % FRAMES)
        self.s.v.wait_for(self.frame(20), timeout=300, start=start)
        return start

    def still_reading(self, start):
        self.assertFalse(self.frame(FRAMES) in self.s.v.stderr()[start:],
                         "the group was read before the check could be made")

    def test_silent_commands_act_during_the_read_and_answers_wait(self):
        s = self.s
        self.assertFalse(visible(s.x, "Ryzo Magnify"))
        start = self.start_group()
        # Raised while the frames are read, not after.
        s.c.sendall(b"raise_window Magnify\nraise_window zzafter\ncontrast_max 50\n")
        deadline = time.monotonic() + 60
        while not visible(s.x, "Ryzo Magnify") and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertTrue(visible(s.x, "Ryzo Magnify"), "the Magnify window was not raised")
        self.still_reading(start)
        # An answered command keeps its place after the whole group and its display.
        at = s.v.wait_for("Unknown argument: zzafter\n", timeout=600, start=start)
        err = s.v.stderr()[start:at]
        self.assertTrue(self.frame(FRAMES) in err, "answered before the last frame")
        self.assertIn("2048 x 2048 pixels", err[err.index(self.frame(FRAMES)):])
        self.assertFalse("stopped" in s.v.stderr()[start:], "the group was stopped")
        # The sum of every frame, with the busy sign cleared.
        self.assertTrue(re.search(maxi(7 * FRAMES), err), err[-1000:])
        # The group is read again for contrast_max: the title is looked for meanwhile.
        title = "Ryzo - %s/g_0001.img (%d)" % (self.dir, FRAMES)
        self.assertEqual(title_shown(s.x, title), title)

    def test_a_load_over_the_socket_stops_the_group(self):
        s = self.s
        other = "%s/o_0001.img" % self.dir
        start = self.start_group()
        s.c.sendall(b"load_image %s\n" % other.encode())
        s.v.wait_for("Loading %s\n" % other, timeout=60, start=start)
        s.send("raise_window zzdone")
        err = s.v.stderr()[start:]
        self.assertFalse(self.frame(FRAMES) in err, "the group was read to its end")
        m = re.search(r"Group read stopped after (\d+) of %d frames: another image was asked "
                      r"for\n" % FRAMES, err)
        self.assertTrue(m, err[-2000:])
        read = int(m.group(1))
        self.assertTrue(self.frame(read) in err and self.frame(read + 1) not in err,
                        "%d frames said, not as read" % read)
        # The frames read so far are shown (their sum), then the other image.
        shown = re.search(maxi(7 * read), err)
        self.assertTrue(shown, err[-2000:])
        self.assertLess(shown.start(), err.index("Loading %s\n" % other))
        s.v.wait_idle()
        self.assertEqual(window_title(s.x), "Ryzo - %s" % other)

    def test_the_load_button_stops_the_group_and_loads(self):
        s = self.s
        s.send("raise_window Load")
        s.v.wait_idle()  # the window is shown
        corner = window_corner(s.x, "Ryzo Load")
        self.assertIsNotNone(corner)
        start = self.start_group()
        click_at(s.v, corner[0] + LOAD_BUTTON[0], corner[1] + LOAD_BUTTON[1], idle=False)
        at = s.v.wait_for("Group read stopped after", timeout=60, start=start)
        self.still_reading(start)
        # The button's action runs: the file of the File field is loaded again, as a new group.
        s.v.wait_for("Loading %s/g_0001.img\n" % self.dir, timeout=60, start=at)
        start = len(s.v.stderr())
        s.send("group 1")
        self.assertTrue("Group read stopped after" in s.v.stderr()[start:], s.v.stderr()[-1000:])
        s.v.wait_idle()
        self.assertEqual(window_title(s.x), "Ryzo - %s/g_0001.img" % self.dir)


if __name__ == "__main__":
    unittest.main()
