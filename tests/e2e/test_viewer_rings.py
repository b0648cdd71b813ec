"""Resolution rings, the beam-centre cross and the beam-centre file in a real interactive run on
a private Xvfb, driven through the command socket; the saved picture (save_image grabs what is
drawn) is read back with tifffile."""
import math
import os
import unittest

import numpy as np

from ryzo_e2e import RYZO, Session, Viewer, connect_tcp, free_port, scratch, smv
from xvfb import Xvfb

GEOMETRY = ["-wavelength", "1", "-distance", "100", "-pixelsize", "0.1"]


def radius_px(d):
    """Flat ring radius in image pixels for this geometry: 1000 px x tan(2 asin(1 / 2d))."""
    return 1000 * math.tan(2 * math.asin(1 / (2 * d)))


class RingsSession(Session):
    """A session on a server of its own with a flat image (or a Pilatus 12M mini-CBF, or a
    NumPy array, which has no geometry) loaded."""

    def __init__(self, name, args, size=1000, env=None, image=None):
        d = scratch("rings_%s_%d" % (name, os.getpid()))
        self.img = os.path.join(d, "flat.img")
        smv(self.img, np.full((size, size), 100))
        if image == "p12m":
            self.img = os.path.join(d, "p12m.cbf")
            pilatus_12m_cbf(self.img, size)
        if image == "npy":
            self.img = os.path.join(d, "flat.npy")
            np.save(self.img, np.full((size, size), 100, "<u2"))
        for f in os.listdir(d):
            if f.endswith(".tif") or f == ".ryzo_beam_center":
                os.unlink(os.path.join(d, f))
        super().__init__(None, args, d, env)
        self.send("load_image %s" % self.img)
        self.scale = self.scale_factor()


def pilatus_12m_cbf(path, size):
    """A flat mini-CBF frame whose header names the Pilatus 12M (written by fabio)."""
    from fabio.cbfimage import CbfImage
    img = CbfImage(data=np.full((size, size), 100, np.int32))
    img.header["_array_data.header_convention"] = "PILATUS_1.2"
    img.header["_array_data.header_contents"] = (
        "# Detector: PILATUS 12M, S/N 120-0100\r\n# Pixel_size 100e-6 m x 100e-6 m\r\n"
        "# Wavelength 1.0 A\r\n# Detector_distance 0.100 m\r\n"
        "# Beam_xy (500.00, 500.00) pixels\r\n")
    if os.path.exists(path):
        os.unlink(path)
    img.write(path)


def changed_along_row(before, after, row, x_from, x_to):
    return [x for x in range(x_from, x_to) if (before[row, x] != after[row, x]).any()]


class FlatRings(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.s = RingsSession("flat", GEOMETRY + ["-beam_center_pixels", "500", "500"])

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
        s = RingsSession("auto", GEOMETRY + ["-beam_center_pixels", "500", "500"])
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
        s = RingsSession("only", GEOMETRY + ["-beam_center_pixels", "500", "500", "-rings",
                                             "3.0", "-rings_only"])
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
        s = RingsSession("tt90",
                         GEOMETRY + ["-beam_center_pixels", "500", "500", "-twotheta", "90"])
        try:
            base = s.picture("rings off")
            self.assertTrue((s.picture("rings on") == base).all())
        finally:
            s.close()

    def test_fractional_centre_and_no_beam_file(self):
        # A 600 x 600 image shows at scale 1: (100.4, 200.6) is pixel (100, 201), the cross
        # centred on the middle of its cell, (101, 202), 25 pixels of 5 red, 5 white runs.
        s = RingsSession("frac", GEOMETRY + ["-beam_center_pixels", "100.4", "200.6"], size=600,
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

    def test_an_unknown_centre_is_the_middle(self):
        # A NumPy array gives no centre and there is no beam-centre file to give one: the
        # cross stands at the middle (300, 300) of the 600 x 600 image, shown at scale 1 and
        # drawn centred on the middle of its cell, whether the file is switched off or the
        # image is turned (which skips the file).
        for name, args, env in (("off", ["-no_ryzo_beam_center"], None),
                                ("env", [], {"NO_RYZO_BEAM_CENTER": "1"}),
                                ("turned", ["-rotate", "90"], None)):
            with self.subTest(name):
                s = RingsSession("unknown_" + name, GEOMETRY + args, size=600, env=env,
                                 image="npy")
                try:
                    self.assertEqual(s.scale, 1.0)
                    pic = s.picture("rings off")
                    ys, xs = np.nonzero((pic == (255, 0, 0)).all(axis=2))
                    self.assertGreater(len(xs), 10)
                    self.assertEqual((xs.min() + xs.max()) / 2, 301)
                    self.assertEqual((ys.min() + ys.max()) / 2, 301)
                finally:
                    s.close()


# ---- swung and curved detectors: the drawn ring against the resolution worked out here ------

def swung_resolution(dx, dy, twotheta, D_PX=1000.0):
    """Resolution on a flat detector swung by twotheta about a vertical axis (interactive runs),
    D_PX pixels away: the angle between the ray to the pixel and the beam."""
    g = D_PX * np.tan(np.radians(twotheta))
    a, b = g + dy, dx
    cos2t = (g * a + D_PX ** 2) / (np.hypot(g, D_PX) * np.sqrt(a * a + b * b + D_PX ** 2))
    return 1 / (2 * np.sin(np.arccos(np.clip(cos2t, -1, 1)) / 2))


def curved_resolution(dx, dy, twotheta, beam, size, D_PX=1000.0):
    """Resolution on the curved Pilatus 12M: the pixel's angle round the cylinder and its height
    along the axis; 0 more than half the picture beyond it."""
    ix, iy = np.trunc(dx + beam[0]), np.trunc(dy + beam[1])
    out = (ix < -0.5 * size) | (ix >= 1.5 * size) | (iy >= 1.5 * size) | (iy < -0.5 * size)
    g = D_PX * np.tan(np.radians(twotheta))
    phi = np.minimum(np.pi, (g + dy) / D_PX)
    cos2t = D_PX * np.cos(phi) / np.sqrt(D_PX ** 2 + dx * dx)
    with np.errstate(divide="ignore"):
        d = 1 / (2 * np.sin(np.arccos(np.clip(cos2t, -1, 1)) / 2))
    return np.where(out, 0.0, d)


def ring_radius(res, d, angles):
    """Distance from the beam (image pixels) at which each ray at the given angles (radians,
    image axes) first reaches resolution d, by bisection."""
    lo, hi = np.zeros(len(angles)), np.full(len(angles), 5000.0)
    c, s = np.cos(angles), np.sin(angles)
    for _ in range(60):
        mid = (lo + hi) / 2
        past = res(mid * c, mid * s) < d
        hi = np.where(past, mid, hi)
        lo = np.where(past, lo, mid)
    return (lo + hi) / 2


class SwungAndCurvedRings(unittest.TestCase):
    """One ring (-rings_only: no label) on a detector swung out by two-theta, drawn as an ellipse
    or traced, and on the curved Pilatus 12M, traced with its own ray search: every pixel the
    ring changed lies on the ring worked out here, and the ring is everywhere it falls on the
    picture."""

    SIZE = 1000

    def check_ring(self, name, options, d, res, beam=(500, 500), geometry=GEOMETRY, image=None,
                   tolerance=2.0):
        s = RingsSession(name, geometry + ["-beam_center_pixels", str(beam[0]), str(beam[1]),
                                           "-rings", str(d), "-rings_only"] + options,
                         image=image)
        try:
            base = s.picture("rings off")
            ringed = s.picture("rings on")
        finally:
            s.close()
        ys, xs = np.nonzero((base != ringed).any(axis=2))
        self.assertGreater(len(xs), 100, name)
        # On the ring: each changed pixel within 2 screen pixels of it along its own ray.
        dx, dy = xs / s.scale - beam[0], ys / s.scale - beam[1]
        angles = np.arctan2(dy, dx)
        off = np.abs(np.hypot(dx, dy) - ring_radius(res, d, angles)) * s.scale
        worst = int(np.argmax(off))
        self.assertLessEqual(float(off.max()), tolerance,
                             "%s: pixel (%d, %d) is %.1f screen pixels off the ring"
                             % (name, xs[worst], ys[worst], off.max()))
        # Everywhere: the ring at every 2 degrees, where it falls on the picture, is drawn.
        angles = np.radians(np.arange(0, 360, 2.0))
        r = ring_radius(res, d, angles)
        px = (beam[0] + r * np.cos(angles)) * s.scale
        py = (beam[1] + r * np.sin(angles)) * s.scale
        side = self.SIZE * s.scale
        inside = (px > 3) & (px < side - 3) & (py > 3) & (py < side - 3)
        self.assertGreater(int(inside.sum()), 20, name)
        changed = (base != ringed).any(axis=2)
        for x, y, a in zip(px[inside], py[inside], np.degrees(angles[inside])):
            self.assertTrue(near_any(changed, x, y, 2),
                            "%s: no ring at azimuth %d (%.0f, %.0f)" % (name, a, x, y))

    def test_swung_detector_ellipses(self):
        for tt, d in ((20, 3.0), (-25, 2.5)):
            self.check_ring("tt%d" % tt, ["-twotheta", str(tt)], d,
                            lambda dx, dy, tt=tt: swung_resolution(dx, dy, tt))

    def test_swung_detector_traced_beyond_the_ellipse_range(self):
        # 30 + 2 theta(1 A) = 90 degrees: no ellipse, the ring traced ray by ray; at 50 mm its
        # near side crosses the picture above the beam.
        self.check_ring("tt30", ["-twotheta", "30"], 1.0,
                        lambda dx, dy: swung_resolution(dx, dy, 30, 500.0), beam=(500, 900),
                        geometry=["-wavelength", "1", "-distance", "50", "-pixelsize", "0.1"])

    def test_pilatus_12m_rings(self):
        # The curved geometry comes with the frame: a mini-CBF whose header names the 12M.
        for tt, d in ((0, 3.0), (15, 2.5)):
            self.check_ring("p12m_%d" % tt, ["-twotheta", str(tt)], d,
                            lambda dx, dy, tt=tt: curved_resolution(dx, dy, tt, (500, 500),
                                                                    self.SIZE),
                            image="p12m", tolerance=2.5)  # whole image-pixel steps


class SwungHeaderBeamShift(unittest.TestCase):
    """A header that swings the detector out shifts the beam by the frame's own pixel size,
    whatever was loaded before: the beam-centre file of each frame's folder records it."""

    def test_same_centre_first_again_and_after_another_detector(self):
        base = scratch("swung_shift_%d" % os.getpid())

        def frame(folder, keys, size=(1000, 1000)):
            d = os.path.join(base, folder)
            os.makedirs(d, exist_ok=True)
            for f in os.listdir(d):
                os.unlink(os.path.join(d, f))
            path = os.path.join(d, "f.img")
            head = "{\nHEADER_BYTES=  512;\nDIM=2;\nTYPE=unsigned_short;\nSIZE1=%d;\nSIZE2=%d;\n" \
                   "%s}\f\n" % (size[0], size[1], keys)
            with open(path, "wb") as f:
                f.write(head.encode().ljust(512) + bytes(2 * size[0] * size[1]))
            return path

        swung = ("PIXEL_SIZE=0.1;\nWAVELENGTH=1.0;\nBEAM_CENTER_X=60.02;\nBEAM_CENTER_Y=50.02;\n"
                 "DETECTOR_GONIO_VALUES=0 20 0 0 0 100;\n")
        order = [frame("first", swung), frame("again", swung),
                 frame("other", "PIXEL_SIZE=0.172;\nDISTANCE=200;\n", (600, 400)),
                 frame("after", swung)]
        x = Xvfb(depth=24).start()
        port = free_port()
        v = Viewer(x, ["-socket", str(port)], base, ryzo=RYZO)
        try:
            v.wait_for("ryzo: listening on socket port %d\n" % port)
            c = connect_tcp(port)
            for path in order:
                c.sendall(("load_image %s\n" % path).encode())
                v.barrier(c)
            c.close()
        finally:
            v.stop()
            x.stop()
        # x: 600.2 - 0.5 rounds to 600, less 100 sin(20) mm (tan(-20) times the distance
        # 100 cos(20) mm) in 0.1 mm pixels, 342.02: 257.98. y: 999 - 500.
        for folder in ("first", "again", "after"):
            with open(os.path.join(base, folder, ".ryzo_beam_center")) as f:
                self.assertEqual(f.read(), "258 499 1000 1000", folder)


def near_any(mask, x, y, r):
    h, w = mask.shape
    x0, x1 = max(int(round(x)) - r, 0), min(int(round(x)) + r + 1, w)
    y0, y1 = max(int(round(y)) - r, 0), min(int(round(y)) + r + 1, h)
    return bool(mask[y0:y1, x0:x1].any())


if __name__ == "__main__":
    unittest.main()
