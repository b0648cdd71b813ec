"""Header values and window switches in a real interactive run on a private Xvfb, driven by the
socket and by xdotool: a frame's two-theta and saturation survive the pointer passing through
the Settings and Properties windows, the Predictions window's switches reach Find Peaks, a long
frame group repaints the windows while it reads, and a prediction name the run cannot use is
said on standard error."""
import ctypes
import os
import re
import subprocess
import time
import unittest

import numpy as np

from ryzo_e2e import (KEEP_SHARED_DATA, RYZO, SANITIZER, SHARED_DATA, Session, click_at,
                      needs_shared_data, run, scratch, smv, window_corner, window_rgb)
from xvfb import Xvfb, _x11

# Places in the Control window (its top-left corner is at 366, 31 on a 1280-pixel screen) and
# in its menus once posted.
CONTROL = (366, 31)
VIEW_MENU = (67, 11)
PREDICTIONS_ITEM = (80, 76)
EDIT_MENU = (113, 11)
SETTINGS_ITEM = (145, 34)
PROPERTIES_ITEM = (145, 55)
# In the Predictions window: the Ignore Ice Rings and Fast Peak Search switches, Find Peaks.
ICE_SWITCH = (180, 160)
FAST_SWITCH = (180, 190)
FIND_PEAKS = (160, 265)


class MenuSession(Session):
    """A session on a server of its own, in a scratch folder named after the test unless cwd is
    given; its windows are raised from the Control window's menus with xdotool."""

    def __init__(self, name, args=(), cwd=None):
        super().__init__(None, args, cwd or scratch("fields_%s_%d" % (name, os.getpid())),
                         KEEP_SHARED_DATA)

    def click(self, corner, place, idle=True):
        """Clicks a place of a window; with idle, waits until its effect is drawn."""
        click_at(self.v, corner[0] + place[0], corner[1] + place[1], idle)

    def raise_from_menu(self, menu, item, title):
        self.click(CONTROL, menu)
        self.click(CONTROL, item)
        corner = window_corner(self.x, title)
        if corner is None:
            raise AssertionError("the window %r was not shown" % title)
        return corner

    def pointer_through(self, corner):
        """The pointer into a window and out again, onto the bare root window."""
        for px, py in ((corner[0] + 60, corner[1] + 8), (corner[0] + 100, corner[1] + 12),
                       (2, 1020)):
            subprocess.run(["xdotool", "mousemove", str(px), str(py)], env=self.x.env(),
                           check=True)
            self.v.wait_idle()  # what entering or leaving the window does is done


class HeaderValuesSurviveTheWindows(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.s = MenuSession("windows",
                            ["-wavelength", "1", "-distance", "100", "-pixelsize", "0.1"])
        d = cls.s.dir
        flat = np.full((400, 400), 100)
        smv(os.path.join(d, "tt20.img"), flat, ["TWOTHETA=20;"])
        smv(os.path.join(d, "tt0.img"), flat)
        hot = flat.copy()
        hot[150:170, 250:270] = 1500
        smv(os.path.join(d, "sat.img"), hot, ["CCD_IMAGE_SATURATION=1000;"])
        smv(os.path.join(d, "nosat.img"), hot)

    @classmethod
    def tearDownClass(cls):
        err = cls.s.close()
        assert not SANITIZER.search(err), err[-3000:]

    def test_two_theta_survives_the_settings_window(self):
        s = self.s
        s.send("load_image %s/tt0.img" % s.dir)
        flat_rings = s.picture("rings on")
        s.send("load_image %s/tt20.img" % s.dir)
        swung_rings = s.picture("rings on")
        # Two-theta 20: the ellipses are not the circles of a flat detector.
        self.assertGreater(int((flat_rings != swung_rings).any(axis=2).sum()), 500)
        corner = s.raise_from_menu(EDIT_MENU, SETTINGS_ITEM, "Ryzo Settings")
        s.pointer_through(corner)
        again = s.picture("rings on")
        self.assertTrue((again == swung_rings).all(),
                        "the pointer through Settings changed the rings")
        s.send("rings off")

    def test_saturation_survives_the_properties_window(self):
        s = self.s
        s.send("load_image %s/nosat.img" % s.dir)
        plain = s.picture()
        s.send("load_image %s/sat.img" % s.dir)
        marked = s.picture()
        # The 1500-count block lies above the header's saturation: drawn as overloads.
        self.assertGreater(int((plain != marked).any(axis=2).sum()), 100)
        corner = s.raise_from_menu(EDIT_MENU, PROPERTIES_ITEM, "Ryzo Properties")
        s.pointer_through(corner)
        after = s.picture()
        self.assertTrue((after == marked).all(),
                        "the pointer through Properties lost the overload marks")


class PeakSearchSwitches(unittest.TestCase):
    @needs_shared_data
    def test_fast_off_and_ice_rings_reach_find_peaks(self):
        frame = os.path.join(SHARED_DATA, "pilatus6m_full.cbf.gz")
        batch_dir = scratch("fields_batch_%d" % os.getpid())
        status, _, err = run(["-find_peaks", frame], cwd=batch_dir, env=KEEP_SHARED_DATA,
                             timeout=300)
        self.assertEqual(status, 0, err[-2000:])
        with open(os.path.join(batch_dir, "peaks.file")) as f:
            fast = f.read()
        s = MenuSession("peaks")
        try:
            s.send("load_image " + frame)
            corner = s.raise_from_menu(VIEW_MENU, PREDICTIONS_ITEM, "Ryzo Predictions")
            s.click(corner, FAST_SWITCH)  # off
            s.click(corner, ICE_SWITCH)  # on
            start = len(s.v.stderr())
            s.click(corner, FIND_PEAKS, idle=False)
            s.v.wait_for("Beam Center (used for ice ring removal)", timeout=300, start=start)
            s.v.wait_for(" Peaks\n", timeout=300, start=start)
            with open(os.path.join(s.dir, "peaks.file")) as f:
                slow = f.read()
        finally:
            err = s.close()
        self.assertFalse(SANITIZER.search(err), err[-3000:])
        self.assertTrue(slow.startswith("DPS-PF A1.0\n"))
        self.assertNotEqual(slow, fast, "Find Peaks ran the fast path")


# A window of our own over the Control window, then gone: what was under it must be painted
# again by the viewer.
_x11.XCreateSimpleWindow.restype = ctypes.c_ulong
_x11.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                     ctypes.c_uint, ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong,
                                     ctypes.c_ulong]
_x11.XMapRaised.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
_x11.XDestroyWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]


def cover_and_uncover(display, x, y, w, h, while_covered):
    dpy = _x11.XOpenDisplay(display.encode())
    try:
        root = _x11.XDefaultRootWindow(dpy)
        win = _x11.XCreateSimpleWindow(dpy, root, x, y, w, h, 0, 0, 0)
        _x11.XMapRaised(dpy, win)
        _x11.XSync(dpy, 0)  # shown: what it covers is lost
        while_covered()
        _x11.XDestroyWindow(dpy, win)
        _x11.XSync(dpy, 0)
    finally:
        _x11.XCloseDisplay(dpy)


class GroupRead(unittest.TestCase):
    def test_windows_repaint_while_a_long_group_is_read(self):
        d = scratch("fields_group_%d" % os.getpid())
        for f in os.listdir(d):
            os.unlink(os.path.join(d, f))
        # Large frames, so that a thousand of them take seconds even on a fast machine.
        smv(os.path.join(d, "g_0001.img"), np.full((2048, 2048), 7))
        frames = 1000
        for i in range(2, frames + 1):
            os.symlink("g_0001.img", os.path.join(d, "g_%04d.img" % i))
        s = MenuSession("group", cwd=d)
        try:
            s.send("load_image %s/g_0001.img" % d)
            control = window_corner(s.x, "Ryzo Control")
            control_id = subprocess.run(["xdotool", "search", "--onlyvisible", "--name",
                                         "^Ryzo Control$"], env=s.x.env(), capture_output=True,
                                        text=True).stdout.split()[0]
            s.v.wait_idle()  # the status field cleared by the load is painted
            before = window_rgb(s.x, control_id)
            start = len(s.v.stderr())
            s.c.sendall(b"group %d\n" % frames)
            s.v.wait_for("Loading %s/g_0020.img" % d, timeout=300, start=start)
            covered = []
            cover_and_uncover(s.x.display, control[0], control[1], before.shape[1],
                              before.shape[0], lambda: covered.append(window_rgb(s.x, control_id)))
            top = slice(0, 60)
            self.assertFalse((covered[0][top] == before[top]).all(), "the cover did not show")
            # The viewer repaints between frames: the picture is taken once the menu bar is
            # back (or the time is up), and only counts while the group is still being read.
            deadline = time.monotonic() + 60
            while True:
                during = window_rgb(s.x, control_id)
                if (during[top] == before[top]).all() or time.monotonic() > deadline:
                    break
                time.sleep(0.05)
            window_rgb(s.x, control_id, os.path.join(d, "during.png"))
            err = s.v.stderr()[start:]
            self.assertNotIn("Loading %s/g_%04d.img" % (d, frames), err,
                             "the group was read before the window could be checked")
            # The menu bar and the controls are painted again, during the read.
            self.assertTrue((during[top] == before[top]).all(),
                            "the Control window was not repainted during the group read")
            # The status field says the viewer is busy.
            status = (slice(487, 508), slice(10, 174))
            self.assertFalse((during[status] == before[status]).all(),
                             "no busy sign:\n" + s.v.stderr()[-1500:])
            # Runs once the group has been read (slow on a loaded machine).
            s.c.sendall(b"raise_window zzgroupdone\n")
            s.v.wait_for("Unknown argument: zzgroupdone\n", timeout=600, start=start)
            self.assertIn("Loading %s/g_%04d.img" % (d, frames), s.v.stderr())
            s.v.wait_idle()  # the status field cleared at the end is painted
            after = window_rgb(s.x, control_id)
            self.assertTrue((after[status] == before[status]).all())
        finally:
            err = s.close()
        self.assertFalse(SANITIZER.search(err), err[-3000:])


class UnusedNames(unittest.TestCase):
    def test_a_prediction_name_the_run_cannot_use_is_said(self):
        d = scratch("fields_names_%d" % os.getpid())
        smv(os.path.join(d, "frame.img"), np.full((64, 64), 10))
        for name in ("pred.gen", "spots.ryz", "more.x"):
            open(os.path.join(d, name), "w").close()
        cases = [
            # (names after the options, names said as not used)
            (["frame.img", "pred.gen"], ["pred.gen"]),
            (["frame.img", "spots.ryz"], []),
            (["frame.img", "spots.ryz", "more.x"], ["more.x"]),
        ]
        with Xvfb(depth=24) as x:
            for names, unused in cases:
                p = subprocess.run([RYZO, "-exit"] + names, cwd=d, env=x.env(KEEP_SHARED_DATA),
                                   stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
                self.assertEqual(p.returncode, 0, p.stderr)
                said = re.findall(rb"ryzo: (\S+) not used: ", p.stderr)
                self.assertEqual([s.decode() for s in said], unused, p.stderr)
                self.assertFalse(SANITIZER.search(p.stderr.decode(errors="replace")))
        # Batch runs take the last name as theirs: nothing to say.
        status, _, err = run(["-sa", "frame.img", "frame.tif"], cwd=d)
        self.assertEqual(status, 0, err)
        self.assertNotIn(b"not used", err)


if __name__ == "__main__":
    unittest.main()
