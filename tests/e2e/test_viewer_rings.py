"""Resolution rings, the beam-centre cross and the beam-centre file in a real interactive run on
a private Xvfb, driven through the command socket; the saved picture (save_image grabs what is
drawn) is read back with tifffile."""
import math
import os
import unittest

import numpy as np

from ryzo_e2e import RYZO, scratch
from xvfb import Xvfb
from test_socket import Viewer, connect_tcp, free_port, smv

GEOMETRY = ["-wavelength", "1", "-distance", "100", "-pixelsize", "0.1"]


def radius_px(d):
    """Flat ring radius in image pixels for this geometry: 1000 px x tan(2 asin(1 / 2d))."""
    return 1000 * math.tan(2 * math.asin(1 / (2 * d)))


class Session:
    """A viewer on its own server with an image loaded; pictures saved and read back."""

    def __init__(self, name, args, size=1000, env=None):
        self.dir = scratch("rings_%s_%d" % (name, os.getpid()))
        self.img = os.path.join(self.dir, "flat.img")
        smv(self.img, np.full((size, size), 100))
        for f in os.listdir(self.dir):
            if f.endswith(".tif") or f == ".ryzo_beam_center":
                os.unlink(os.path.join(self.dir, f))
        self.x = Xvfb(depth=24).start()
        self.port = free_port()
        self.v = Viewer(self.x, ["-socket", str(self.port)] + args, self.dir, env=env, ryzo=RYZO)
        self.v.wait_for("ryzo: listening on socket port %d\n" % self.port)
        self.c = connect_tcp(self.port)
        self.send("load_image %s" % self.img)
        self.scale = float(self.v.stderr().split("Scale factor: ")[-1].split()[0])
        self.n = 0

    def send(self, *commands):
        self.c.sendall("".join(c + "\n" for c in commands).encode())
        self.v.barrier(self.c)

    def picture(self, *commands):
        import tifffile
        self.n += 1
        name = "p%d.tif" % self.n
        self.send(*commands, "save_image " + name)
        return tifffile.imread(os.path.join(self.dir, name))[:, :, :3].astype(int)

    def close(self):
        self.c.close()
        self.v.stop()
        self.x.stop()


def changed_along_row(before, after, row, x_from, x_to):
    return [x for x in range(x_from, x_to) if (before[row, x] != after[row, x]).any()]


class FlatRings(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.s = Session("flat", GEOMETRY + ["-beam_center_pixels", "500", "500"])

    @classmethod
    def tearDownClass(cls):
        cls.s.close()

    def test_user_rings_at_their_radii_and_off_restores(self):
        s = self.s
        base = s.picture("rings off")
        ringed = s.picture("rings 3.0,2.0")
        # Down and left of the centre (labels go up and right): ring pixels only, each within
        # a pixel of a radius in screen pixels (the 2 A ring shows only off the axes).
        cx = cy = (500 + 0.5) * s.scale
        hits = [t for t in range(10, 300)
                if (base[int(cy) + t, int(cx) - t] != ringed[int(cy) + t, int(cx) - t]).any()]
        self.assertTrue(hits)
        for t in hits:
            dist = math.hypot(int(cx) - t - cx, int(cy) + t - cy)
            self.assertTrue(min(abs(dist - radius_px(d) * s.scale) for d in (3.0, 2.0)) <= 1.0,
                            (t, dist))
        for d in (3.0, 2.0):
            self.assertTrue(any(abs(math.hypot(int(cx) - t - cx, int(cy) + t - cy) -
                                    radius_px(d) * s.scale) <= 1.0 for t in hits), d)
        # Dashed: the ring pixels of the lower-left quarter are black and white, both.
        q = (slice(int(cy) + 20, None), slice(0, int(cx) - 20))
        mask = (base[q] != ringed[q]).any(axis=2)
        colours = {tuple(v) for v in ringed[q][mask]}
        self.assertEqual(colours, {(0, 0, 0), (255, 255, 255)})
        # Labels: outlined text above-right of the centre.
        self.assertGreater(int((base[:int(cy) - 40, int(cx) + 40:] !=
                                ringed[:int(cy) - 40, int(cx) + 40:]).any(axis=2).sum()), 200)
        again = s.picture("rings off")
        self.assertTrue((again == base).all())

    def test_beam_cross_and_beam_centre_file(self):
        s = self.s
        pic = s.picture("rings off")
        # Scale 0.6: a solid red cross of rint(0.6 x 25) | 1 = 15 pixels, no offset (g = 0).
        self.assertAlmostEqual(s.scale, 0.6, places=2)
        c = round(500 * s.scale)
        row = [tuple(pic[c, x]) for x in range(c - 8, c + 9)]
        self.assertEqual(row[1:16], [(255, 0, 0)] * 15)
        self.assertNotEqual(row[0], (255, 0, 0))
        self.assertNotEqual(row[16], (255, 0, 0))
        col = [tuple(pic[y, c]) for y in range(c - 8, c + 9)]
        self.assertEqual(col[1:16], [(255, 0, 0)] * 15)
        with open(os.path.join(s.dir, ".ryzo_beam_center")) as f:
            self.assertIn("500", f.read())


class AutomaticAndOptions(unittest.TestCase):
    def test_automatic_shells_rings_only_and_two_theta_90(self):
        s = Session("auto", GEOMETRY + ["-beam_center_pixels", "500", "500"])
        try:
            base = s.picture("rings off")
            auto = s.picture("rings on")
            cx = cy = (500 + 0.5) * s.scale
            xs = changed_along_row(base, auto, int(cy), 0, int(cx) - 20)
            # Five shells at 100 ... 500 image pixels (the top edge is the nearest).
            for k in range(1, 6):
                self.assertTrue(any(abs(cx - x - 100 * k * s.scale) <= 1.0 for x in xs), k)
        finally:
            s.close()
        s = Session("only", GEOMETRY + ["-beam_center_pixels", "500", "500", "-rings", "3.0",
                                        "-rings_only"])
        try:
            base = s.picture("rings off")
            ringed = s.picture("rings on")
            ys, xs = np.nonzero((base != ringed).any(axis=2))
            cx = cy = (500 + 0.5) * s.scale
            dist = np.hypot(xs - cx, ys - cy)
            # Every changed pixel is on the ring: no label anywhere.
            self.assertGreater(len(xs), 100)
            self.assertLessEqual(float(np.abs(dist - radius_px(3.0) * s.scale).max()), 1.5)
        finally:
            s.close()
        s = Session("tt90", GEOMETRY + ["-beam_center_pixels", "500", "500", "-twotheta", "90"])
        try:
            base = s.picture("rings off")
            self.assertTrue((s.picture("rings on") == base).all())
        finally:
            s.close()

    def test_fractional_centre_and_no_beam_file(self):
        # A 600 x 600 image shows at scale 1: (100.4, 200.6) is pixel (100, 201), the cross
        # centred on the middle of its cell, (101, 202), 25 pixels of 5 red, 5 white runs.
        s = Session("frac", GEOMETRY + ["-beam_center_pixels", "100.4", "200.6"], size=600,
                    env={"NO_RYZO_BEAM_CENTER": "1"})
        try:
            self.assertEqual(s.scale, 1.0)
            pic = s.picture("rings off")
            code = {(255, 0, 0): "r", (255, 255, 255): "."}
            row = "".join(code.get(tuple(pic[202, x]), "?") for x in range(101 - 12, 101 + 13))
            self.assertEqual(row, "rrrrr.....rrrrr.....rrrrr")
            self.assertNotEqual(tuple(pic[202, 101 - 13]), (255, 0, 0))
            self.assertFalse(os.path.exists(os.path.join(s.dir, ".ryzo_beam_center")))
        finally:
            s.close()


if __name__ == "__main__":
    unittest.main()
