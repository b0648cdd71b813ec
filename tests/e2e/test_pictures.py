"""Stand-alone pictures: `ryzo -sa in out.tif|.jpg` with contrast, colours, crop, reduction,
the 32-bit TIFF and the refusals, checked against independent readers and a numpy statement
of the box filter."""
import os
import re
import struct
import unittest

import numpy as np
import tifffile
from fabio.adscimage import AdscImage
from PIL import Image

from ryzo_e2e import SHARED_DATA, needs_shared_data, run, scratch

OVF = 65000  # default overload threshold


def write_u16(path, image):
    AdscImage(data=np.asarray(image, dtype=np.uint16),
              header={"PIXEL_SIZE": "0.1", "DISTANCE": "150.0", "WAVELENGTH": "1.0"}).write(path)


def write_i32(path, image):
    """SMV with TYPE=signed_int, written by hand: fabio writes unsigned 16-bit only."""
    h, w = image.shape
    keys = ["HEADER_BYTES=  512", "DIM=2", "BYTE_ORDER=little_endian", "TYPE=signed_int",
            "SIZE1=%d" % w, "SIZE2=%d" % h, "PIXEL_SIZE=0.1"]
    header = ("{\n" + ";\n".join(keys) + ";\n}\f\n").encode("ascii").ljust(512, b" ")
    with open(path, "wb") as f:
        f.write(header)
        f.write(np.asarray(image, dtype="<i4").tobytes())


def palette(path):
    with tifffile.TiffFile(path) as t:
        page = t.pages[0]
        assert page.photometric == 3, "not a palette TIFF"
        return page.asarray(), page.colormap


def contrast_from_debug(stderr):
    m = re.search(rb"hist_begin=(-?\d+) hist_end=(-?\d+)\n", stderr)
    return int(m.group(1)), int(m.group(2))


def expected_indices(v, lo, hi, n, ovf=OVF, image_max=None):
    """The mapping rule: overloads first, then the window ends, then rounded steps."""
    v = np.asarray(v, dtype=np.float64)
    f = np.float32((n - 1) / (hi - lo)) if hi > lo else np.float32(1)
    idx = np.floor((v - lo) * np.float64(f) + 0.5)
    idx = np.where(v <= lo, 0, np.where(v >= hi, n - 1, idx))
    if image_max is None or image_max >= ovf:
        idx = np.where(v >= ovf, n, idx)
    return idx.astype(np.int64)


def box_filter(img, s, n, ovf):
    """Box reduction of the unrolled members, stated independently with integral images."""
    h, w = img.shape
    ow, oh = int(np.rint(np.float32(w) * np.float32(s))), int(np.rint(np.float32(h) * np.float32(s)))
    m = (n - 1) // 2
    count_ovf = img.max() >= ovf

    def integral(a):
        out = np.zeros((h + 1, w + 1), dtype=np.int64)
        out[1:, 1:] = a.astype(np.int64).cumsum(0).cumsum(1)
        return out

    sums, zeros, overs = integral(img), integral(img == 0), integral(img >= ovf)
    by = np.trunc(np.arange(oh) / s - m + 0.5).astype(np.int64)
    bx = np.trunc(np.arange(ow) / s - m + 0.5).astype(np.int64)
    y0, x0 = np.clip(by, 0, h)[:, None], np.clip(bx, 0, w)[None, :]
    y1, x1 = np.clip(by + n, 0, h)[:, None], np.clip(bx + n, 0, w)[None, :]

    def box(t):
        return t[y1, x1] - t[y0, x1] - t[y1, x0] + t[y0, x0]

    c = (y1 - y0) * (x1 - x0)
    total, zc = box(sums), box(zeros)
    oc = box(overs) if count_ovf else np.zeros_like(total)
    half = c // 2
    r = np.where(total >= 0, (total + half) // c, -((-total + half) // c))
    out = np.where((zc <= n - 1) & (oc <= n - 1), r, np.where(zc < oc, np.maximum(r, ovf), 0))
    # Boxes starting above or left of the image copy a source pixel.
    cols = np.minimum(np.trunc(np.arange(ow) / s).astype(np.int64), w - 1)
    out[by < 0, :] = img[0, cols]
    left = (bx < 0)[None, :] & (by >= 0)[:, None]
    out[left] = np.broadcast_to(img[np.clip(by, 0, h - 1), 0][:, None], out.shape)[left]
    return out


class Pictures(unittest.TestCase):
    def setUp(self):
        self.dir = scratch("pictures_" + self._testMethodName)

    def path(self, name):
        return os.path.join(self.dir, name)

    def convert(self, *args, ok=True):
        rc, out, err = run(["-sa"] + list(args))
        if ok:
            self.assertEqual(rc, 0, err.decode(errors="replace"))
        return rc, out, err

    def test_fixed_contrast_palette_and_overloads(self):
        rng = np.random.default_rng(5)
        img = rng.integers(0, 100, (40, 50))
        img[3, 4], img[10, 10], img[20, 30] = 65535, 65000, 64999
        src, out = self.path("in.img"), self.path("out.TIFF")
        write_u16(src, img)
        _, _, err = self.convert("-debug", "-contrast", "0", "63", "-ncolors", "64", src, out)
        self.assertIn(b"hist_begin=0 hist_end=63\n", err)
        idx, cmap = palette(out)
        want = np.clip(img, 0, 63)
        want[img >= OVF] = 64
        np.testing.assert_array_equal(idx, want)
        self.assertEqual(tuple(cmap[:, 64]), (65535, 65535, 0))  # Gray: yellow overloads
        self.assertEqual(tuple(cmap[:, 63]), (0, 0, 0))          # top of the ramp is black

    def test_jpeg_shows_the_palette_picture(self):
        # The same picture as a palette TIFF and a JPEG at quality 100: decoded by PIL, the JPEG
        # holds the palette's colours (8 high bits) within the codec's small loss.
        y, x = np.mgrid[0:64, 0:96]
        src = self.path("gradient.img")
        write_u16(src, x * 40 + y * 20)
        for colours in ("Rainbow", "Heat", "Gray"):
            with self.subTest(colours=colours):
                tif, jpg = self.path("g.tif"), self.path("g.jpg")
                self.convert("-colors", colours, src, tif)
                self.convert("-colors", colours, "-jpeg_quality", "100", src, jpg)
                idx, cmap = palette(tif)
                want = (cmap[:, idx] >> 8).transpose(1, 2, 0).astype(np.int64)
                got = np.asarray(Image.open(jpg).convert("RGB")).astype(np.int64)
                self.assertEqual(got.shape, want.shape)
                diff = np.abs(got - want)
                self.assertLess(diff.mean(), 3)
                self.assertLess(np.percentile(diff, 99), 24)

    def test_heat_with_two_colours_and_debug_contrast(self):
        img = np.arange(64 * 64).reshape(64, 64) % 300
        src, out = self.path("in.img"), self.path("out.jpeg")
        write_u16(src, img)
        _, _, err = self.convert("-debug", "-ncolors", "2", "-colors", "Heat", src, out)
        lo, hi = contrast_from_debug(err)
        self.assertLess(lo, hi)
        with Image.open(out) as im:
            self.assertEqual(im.size, (64, 64))

    def test_tiff32_keeps_every_value_and_its_size(self):
        img = np.array([[-1, -2, 0, 5], [65535, 65536, 100000, 2000000000], [-7, 1, 2, 3]])
        src, out = self.path("in.img"), self.path("out.tif")
        write_i32(src, img)
        self.convert("-tiff32", src, out)
        np.testing.assert_array_equal(tifffile.imread(out), img)
        # A reduction applies to pictures only: the values keep their own size.
        self.convert("-tiff32", "-jpeg_scale", "50", src, out)
        np.testing.assert_array_equal(tifffile.imread(out), img)

    def test_half_scale_of_odd_size(self):
        src = self.path("in.img")
        write_u16(src, np.full((1001, 1001), 40))
        for name in ("out.jpg", "out.tif"):
            self.convert("-jpeg_scale", "50", src, self.path(name))
            with Image.open(self.path(name)) as im:
                self.assertEqual(im.size, (500, 500))

    def test_crop_beyond_the_image_shows_value_zero(self):
        img = np.arange(50 * 50).reshape(50, 50) % 60 + 1
        src, out = self.path("in.img"), self.path("crop.tif")
        write_u16(src, img)
        self.convert("-contrast", "0", "63", "-ncolors", "64", "-sa_crop", "40x40+30+30", src, out)
        idx, _ = palette(out)
        self.assertEqual(idx.shape, (40, 40))
        np.testing.assert_array_equal(idx[:20, :20], np.clip(img[30:, 30:], 0, 63))
        self.assertTrue((idx[20:, :] == 0).all() and (idx[:, 20:] == 0).all())

    def test_bad_scale_crop_and_output_exit_non_zero(self):
        src = self.path("in.img")
        write_u16(src, np.ones((50, 50)))
        for args in (["-jpeg_scale", "0"], ["-sa_crop", "-5x10+0+0"],
                     ["-sa_crop", "100x100+0+0"], ["-sa_crop", "0x10+0+0", "-jpeg_scale", "0"]):
            out = self.path("bad.jpg")
            rc, _, err = self.convert(*args, src, out, ok=False)
            self.assertNotEqual(rc, 0, args)
            self.assertIn(b"ryzo: ", err)
            self.assertFalse(os.path.exists(out), args)
        rc, _, err = self.convert(src, "/nonexistent-dir/out.jpg", ok=False)
        self.assertEqual(rc, 255)
        self.assertIn(b"Error: can't open /nonexistent-dir/out.jpg for writing.\n", err)

    def test_jpeg_too_wide_names_the_output_and_the_limit(self):
        # JPEG holds at most 65500 pixels a side; the run says so for the output it was given
        # (never its hidden working name) and leaves nothing behind.
        if os.path.exists(self.path("wide.jpg")):  # written by an earlier run of this test
            os.remove(self.path("wide.jpg"))
        for shape in ((2, 65536), (65501, 1)):
            with self.subTest(shape=shape):
                src, out = self.path("wide.npy"), self.path("wide.jpg")
                np.save(src, np.arange(shape[0] * shape[1], dtype="<u2").reshape(shape))
                rc, _, err = self.convert(src, out, ok=False)
                text = err.decode(errors="replace")
                self.assertEqual(rc, 255, text)
                self.assertIn("Error: can not write %s: a JPEG picture is at most 65500 pixels "
                              "wide and high, not %d x %d.\n" % (out, shape[1], shape[0]), text)
                self.assertNotIn(".wide.jpg.", text)
                self.assertEqual(sorted(os.listdir(self.dir)), ["wide.npy"])
        # As wide as JPEG allows is written.
        np.save(src, np.ones((2, 65500), "<u2"))
        self.convert(src, out)
        with Image.open(out) as im:
            self.assertEqual(im.size, (65500, 2))

    def test_output_that_is_the_input_is_refused(self):
        # The input itself, by its name, through a symbolic link, a hard link or another path,
        # is left byte for byte; a different existing output is replaced as before.
        img = np.arange(30 * 40, dtype=np.uint16).reshape(30, 40) * 7
        src = self.path("in.tif")
        tifffile.imwrite(src, img)
        with open(src, "rb") as f:
            original = f.read()
        for name in ("link.tif", "hard.tiff"):  # left by an earlier run of this test
            if os.path.lexists(self.path(name)):
                os.remove(self.path(name))
        os.symlink("in.tif", self.path("link.tif"))
        os.link(src, self.path("hard.tiff"))
        os.makedirs(self.path("sub"), exist_ok=True)
        for out, cwd in ((src, None), (self.path("link.tif"), None), (self.path("hard.tiff"), None),
                         ("../in.tif", self.path("sub")), ("in.tif", self.dir)):
            with self.subTest(out=out):
                rc, _, err = run(["-sa", "-tiff32", src, out], cwd=cwd)
                self.assertEqual(rc, 255, err.decode(errors="replace"))
                self.assertIn(b"is the input", err)
                with open(src, "rb") as f:
                    self.assertEqual(f.read(), original)
        other = self.path("other.tif")
        with open(other, "wb") as f:
            f.write(b"an older picture")
        self.convert("-tiff32", src, other)
        np.testing.assert_array_equal(tifffile.imread(other), img)

    def test_output_that_a_group_reads_is_refused(self):
        # -group 2 reads f_002.tif as the second frame: it is an input of the run too.
        first = np.arange(30 * 40, dtype=np.uint16).reshape(30, 40)
        second = first[::-1] * 3
        tifffile.imwrite(self.path("f_001.tif"), first)
        tifffile.imwrite(self.path("f_002.tif"), second)
        before = {}
        for name in ("f_001.tif", "f_002.tif"):
            with open(self.path(name), "rb") as f:
                before[name] = f.read()
        rc, _, err = run(["-group", "2", "-sa", "f_001.tif", "f_002.tif"], cwd=self.dir)
        self.assertEqual(rc, 255, err.decode(errors="replace"))
        self.assertIn(b"ryzo: the output f_002.tif is the input f_002.tif; it is not replaced", err)
        for name, data in before.items():
            with open(self.path(name), "rb") as f:
                self.assertEqual(f.read(), data, name)
        other = self.path("other.tif")
        with open(other, "wb") as f:
            f.write(b"an older picture")
        rc, _, err = run(["-group", "2", "-sa", "-tiff32", "f_001.tif", "other.tif"], cwd=self.dir)
        self.assertEqual(rc, 0, err.decode(errors="replace"))
        np.testing.assert_array_equal(tifffile.imread(other), first.astype(np.int64) + second)

    def test_weak_data_crop_and_whole_picture_agree(self):
        rng = np.random.default_rng(2)
        img = rng.poisson(1.0, (600, 600))
        img[100:103, 100:103] = 40
        src = self.path("faint.img")
        write_u16(src, img)
        whole, cut = self.path("whole.tif"), self.path("cut.tif")
        self.convert("-weak_data", "-jpeg_scale", "50", src, whole)
        self.convert("-weak_data", "-jpeg_scale", "50", "-sa_crop", "300x300+0+0", src, cut)
        a, b = palette(whole)[0][:150, :150], palette(cut)[0]
        self.assertLess(abs(a.mean() - b.mean()), 0.5)
        self.assertGreater(b[50, 50], b.mean() + 20)  # the faint spot stands out

    def test_reduced_frame_matches_an_independent_box_filter(self):
        rng = np.random.default_rng(11)
        size = 4096
        img = rng.poisson(120, (size, size)).astype(np.int64)
        img[1500, :] = 0                        # a dead row
        img[2000:2004, 3000:3004] = 65535       # a saturated spot
        img[700:703, 900:903] = 64000           # a bright spot below the threshold
        src, out = self.path("big.img"), self.path("big.tif")
        write_u16(src, img)
        n = 250
        self.convert("-no_weak_data", "-contrast", "0", "1000", "-ncolors", str(n),
                     "-jpeg_scale", "25", src, out)
        idx, _ = palette(out)
        reduced = box_filter(img, 0.25, 5, OVF)  # 1 / 0.25 + 1.5 rounds to a box of 5
        self.assertEqual(idx.shape, reduced.shape)
        np.testing.assert_array_equal(idx, expected_indices(reduced, 0, 1000, n))
        self.assertTrue((idx[375, 1:] == 0).all())         # the dead row survives
        self.assertEqual(idx[500, 750], n)                  # the spot keeps the overload colour

    @needs_shared_data
    def test_real_frame_to_jpeg_and_tiff(self):
        import fabio
        src = os.path.join(SHARED_DATA, "timepix_512.img")
        data = fabio.open(src).data.astype(np.int64)
        jpg, tif = self.path("timepix.jpg"), self.path("timepix.tif")
        self.convert(src, jpg)
        with Image.open(jpg) as im:
            self.assertEqual((im.size, im.mode), ((512, 512), "RGB"))
        _, _, err = self.convert("-debug", src, tif)
        lo, hi = contrast_from_debug(err)
        self.assertTrue(0 <= lo < hi <= int(data.max()))
        idx, _ = palette(tif)
        np.testing.assert_array_equal(idx, expected_indices(data, lo, hi, 64,
                                                            image_max=int(data.max())))


if __name__ == "__main__":
    unittest.main()
