"""ryzo -find_peaks: the peak files written into the working directory for generated SMV
frames with planted spots, the failure paths, and a real Pilatus frame."""
import os
import subprocess
import unittest

import ryzo_e2e as e2e

FIXTURE = os.path.join(e2e.HERE, "..", "fixtures", "make_peak_frames.py")


def peak_file(d, name="peaks.file"):
    with open(os.path.join(d, name)) as f:
        return f.read().splitlines()


class FindPeaks(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.frames = e2e.scratch("find_peaks_frames")
        subprocess.run([e2e.PYTHON, FIXTURE, cls.frames], check=True)

    def frame(self, name):
        return os.path.join(self.frames, name + ".img")

    def workdir(self, name):
        d = e2e.scratch("find_peaks_" + name)
        for f in os.listdir(d):
            p = os.path.join(d, f)
            if os.path.isdir(p) and not os.path.islink(p):
                os.rmdir(p)
            else:
                os.unlink(p)
        return d

    def test_planted_spots_come_out_exactly_brightest_first(self):
        # spots20: 20 spots of distinct brightness; flat: none; border_and_gap: spots within
        # 6 pixels of the border or 5 of a zero column are dropped; close_pair: of two spots
        # 5 apart only the brighter stays.
        for name in ("spots20", "flat", "border_and_gap", "close_pair"):
            with self.subTest(frame=name):
                d = self.workdir(name)
                rc, _, err = e2e.run(["-find_peaks", self.frame(name)], cwd=d)
                self.assertEqual(rc, 0, err)
                with open(os.path.join(self.frames, name + ".expected")) as f:
                    expected = f.read().splitlines()
                self.assertEqual(peak_file(d), ["DPS-PF A1.0"] + expected)
                self.assertFalse(os.path.exists(os.path.join(d, "peaks.ryz")))

    def test_at_most_300_spots(self):
        d = self.workdir("spots400")
        rc, _, err = e2e.run(["-find_peaks", self.frame("spots400")], cwd=d)
        self.assertEqual(rc, 0, err)
        lines = peak_file(d)
        self.assertEqual(len(lines), 301)
        # the brightest of the 400 is planted last, at (476, 476)
        self.assertEqual(lines[1], "476.00 476.00")

    def test_peaks_ryz_lists_the_same_peaks_x_first(self):
        d = self.workdir("ryz")
        rc, _, err = e2e.run(["-peaks_ryz", "-find_peaks", self.frame("spots20")], cwd=d)
        self.assertEqual(rc, 0, err)
        peaks = [l.split() for l in peak_file(d)[1:]]
        ryz = [l.split() for l in peak_file(d, "peaks.ryz")]
        self.assertEqual(len(ryz), 20)
        self.assertEqual([r[:2] for r in ryz], [[p[1], p[0]] for p in peaks])
        isig = [float(r[2]) for r in ryz]
        self.assertEqual(isig, sorted(isig, reverse=True))
        self.assertGreater(min(isig), 5.0)

    def test_unreadable_image_and_unwritable_peak_file(self):
        d = self.workdir("fail")
        missing = os.path.join(d, "missing.img")
        rc, _, err = e2e.run(["-find_peaks", missing], cwd=d)
        self.assertEqual(rc, 255)
        self.assertIn(b"ryzo: error loading %s\n" % missing.encode(), err)
        self.assertFalse(os.path.exists(os.path.join(d, "peaks.file")))

        os.mkdir(os.path.join(d, "peaks.file"))
        rc, _, err = e2e.run(["-find_peaks", self.frame("spots20")], cwd=d)
        self.assertNotEqual(rc, 0)
        self.assertIn(b"error: can not write peaks.file\npeaks.file: ", err)
        self.assertEqual(sorted(os.listdir(d)), ["peaks.file"])  # no temporary left

    def test_a_link_named_peaks_file_is_replaced_not_followed(self):
        d = self.workdir("link")
        target = os.path.join(d, "elsewhere.txt")
        with open(target, "w") as f:
            f.write("keep\n")
        os.symlink(target, os.path.join(d, "peaks.file"))
        rc, _, err = e2e.run(["-find_peaks", self.frame("close_pair")], cwd=d)
        self.assertEqual(rc, 0, err)
        self.assertFalse(os.path.islink(os.path.join(d, "peaks.file")))
        with open(target) as f:
            self.assertEqual(f.read(), "keep\n")
        self.assertEqual(len(peak_file(d)), 3)

    @e2e.needs_shared_data
    def test_real_pilatus_frame(self):
        path = os.path.join(e2e.SHARED_DATA, "pilatus6m_full.cbf.gz")
        d = self.workdir("pilatus")
        rc, _, err = e2e.run(["-find_peaks", path], cwd=d)
        self.assertEqual(rc, 0, err)
        peaks = [tuple(map(float, l.split())) for l in peak_file(d)[1:]]
        import fabio
        data = fabio.open(path).data
        h, w = data.shape
        self.assertGreaterEqual(len(peaks), 20)
        self.assertLessEqual(len(peaks), 300)
        for y, x in peaks:
            iy, ix = int(y + 0.5), int(x + 0.5)
            self.assertTrue(6 <= ix < w - 6 and 6 <= iy < h - 6, (y, x))
            box = data[iy - 2:iy + 3, ix - 2:ix + 3]
            # on counted pixels, clear of the module gaps (marked -1) and bad pixels (-2)
            self.assertGreater(data[iy, ix], 0, (y, x))
            self.assertGreaterEqual(box.min(), 0, (y, x))
        # spread over the pattern, not piled up in one place
        xs = sorted(x for _, x in peaks)
        ys = sorted(y for y, _ in peaks)
        self.assertGreater(xs[-1] - xs[0], w / 3)
        self.assertGreater(ys[-1] - ys[0], h / 3)


if __name__ == "__main__":
    unittest.main()
