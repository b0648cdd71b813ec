"""The loading road through the real program: SMV files from independent writers (plain,
compressed, big-endian, 32-bit, packed), header printing, SMV conversion, frame groups and bad
input. Values are compared through `-sa -smv32bits`, whose output holds the 32-bit image."""
import os
import shutil
import subprocess
import unittest

import numpy as np

from ryzo_e2e import (HERE, PYTHON, SHARED_DATA, convert, expected, fixtures,
                      needs_shared_data, read_smv, run, scratch)

FIXTURES = os.path.join(HERE, "..", "fixtures", "make_smv_fixtures.py")
GOOD = ["fabio_u16", "be_u16", "le_s32", "be_s32", "s16", "u8", "packed", "header1024",
        "bigheader"]
# Each decompressor's suffix, with the tool that writes files the program reads under it.
COMPRESSED = {".gz": ["gzip", "-c"], ".bz2": ["bzip2", "-c"], ".bz": ["bzip2", "-c"],
              ".xz": ["xz", "-c"], ".lz4": ["lz4", "-q", "-c"], ".Z": ["compress", "-c"]}


def slurp(path, mode="rb"):
    with open(path, mode) as f:
        return f.read()


class Loading(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = scratch("loading")
        subprocess.run([PYTHON, FIXTURES, cls.dir], check=True)

    def convert32(self, src, extra=(), cwd=None):
        out = os.path.join(scratch("loading_out"), os.path.basename(src) + ".out.img")
        rc, _, err = convert(src, out, *extra, cwd=cwd)
        return rc, out, err

    def test_independent_files_read_exactly(self):
        cases = [(n + ".img", n) for n in GOOD] + \
                [("fabio_u16.img" + s, "fabio_u16") for s in COMPRESSED]
        for fname, name in cases:
            with self.subTest(file=fname):
                rc, out, err = self.convert32(os.path.join(self.dir, fname))
                self.assertEqual(rc, 0, err)
                _, values = read_smv(out)
                np.testing.assert_array_equal(values, expected(self.dir, name))

    def test_compressed_copies_give_the_plain_header(self):
        def header(fname):
            rc, out, _ = run(["-sa", "-printheader", fname], cwd=self.dir)
            self.assertEqual(rc, 0)
            lines = out.decode().splitlines()
            self.assertEqual(lines[0], "Begin Header for " + fname)
            self.assertEqual(lines[-1], "End Header for " + fname)
            return lines[2:-1]  # after the path line
        plain = header("fabio_u16.img")
        self.assertIn("SIZE1= 61", "\n".join(plain))
        for s in COMPRESSED:
            with self.subTest(suffix=s):
                self.assertEqual(header("fabio_u16.img" + s), plain)

    def test_messages_of_header_and_byte_order(self):
        _, _, err = self.convert32(os.path.join(self.dir, "bigheader.img"))
        self.assertIn(b"warning: header too big (100000 bytes, max=80000)\n", err)
        _, out, err = self.convert32(os.path.join(self.dir, "be_u16.img"))
        self.assertIn(b"Swapping Bytes...\n", err)
        keys, _ = read_smv(out)
        self.assertEqual(keys["BYTE_ORDER"], "little_endian")  # the values were swapped

    def test_awkward_names_reach_the_decompressor_whole(self):
        d = scratch("loading_names")
        for name in ["with blank.img.gz", "it's \"quoted\".img.xz", "semi;colon.img.bz2",
                     "$(touch pwned).img.gz"]:
            suffix = "." + name.rsplit(".", 1)[1]
            src = os.path.join(d, name)
            shutil.copyfile(os.path.join(self.dir, "fabio_u16.img" + suffix), src)
            with self.subTest(name=name):
                rc, out, err = self.convert32(src, cwd=d)
                self.assertEqual(rc, 0, err)
                np.testing.assert_array_equal(read_smv(out)[1], expected(self.dir, "fabio_u16"))
        self.assertFalse(os.path.exists(os.path.join(d, "pwned")))

    def test_decompressor_suffixes_in_any_case(self):
        """A suffix in other case names the same decompressor, as it names the format under it:
        x.img.GZ is read through gunzip, s.mrc.XZ is an MRC file under xz."""
        d = scratch("loading_case")
        cases = []
        for s in COMPRESSED:
            name = "fabio_u16.img" + s.swapcase()
            shutil.copyfile(os.path.join(self.dir, "fabio_u16.img" + s), os.path.join(d, name))
            cases.append((name, expected(self.dir, "fabio_u16")))
        mrc = fixtures("make_mrc")
        with open(os.path.join(d, "s.mrc.XZ"), "wb") as out:
            subprocess.run(["xz", "-c", os.path.join(mrc, "mode1.mrc")], stdout=out, check=True)
        cases.append(("s.mrc.XZ", expected(mrc, "mode1")))
        for name, want in cases:
            with self.subTest(name=name):
                rc, out, err = self.convert32(os.path.join(d, name))
                self.assertEqual(rc, 0, err)
                np.testing.assert_array_equal(read_smv(out)[1], want)

    @needs_shared_data
    def test_real_timepix_frame_equals_fabio(self):
        import fabio
        src = os.path.join(SHARED_DATA, "timepix_512.img")
        rc, out, err = self.convert32(src)
        self.assertEqual(rc, 0, err)
        np.testing.assert_array_equal(read_smv(out)[1], fabio.open(src).data.astype(np.int64))

    def test_group_sums_following_then_preceding_frames(self):
        d = scratch("loading_group")
        base = expected(self.dir, "fabio_u16").astype(np.int64)
        frames = {}
        for k in (7, 8, 9, 10):  # img_0011 is missing
            frames[k] = (base // 4 + 1000 * k)
            from fabio.adscimage import AdscImage
            AdscImage(data=frames[k].astype(np.uint16)).write(os.path.join(d, "img_%04d.img" % k))
        rc, out, err = self.convert32(os.path.join(d, "img_0009.img"), ["-group", "3"], cwd=d)
        self.assertEqual(rc, 0, err)
        np.testing.assert_array_equal(read_smv(out)[1], frames[9] + frames[10] + frames[8])
        text = err.decode()
        self.assertIn("Loading %s/img_0010.img\n" % d, text)
        self.assertIn("error: reading file: %s/img_0011.img\n" % d, text)
        self.assertIn("Loading %s/img_0008.img\n" % d, text)
        self.assertNotIn("img_0007", text)
        # With a quarter turn of a non-square frame every frame is read as stored and the sum
        # is turned once.
        rc, out, err = self.convert32(os.path.join(d, "img_0009.img"),
                                      ["-group", "3", "-rotate", "90"], cwd=d)
        self.assertEqual(rc, 0, err)
        # -rotate 90 turns clockwise: row 0 is the leftmost column read from the bottom up.
        np.testing.assert_array_equal(read_smv(out)[1],
                                      np.rot90(frames[9] + frames[10] + frames[8], -1))

    def test_group_over_compressed_frames_sums_as_over_plain_ones(self):
        d = scratch("loading_group_compressed")
        from fabio.adscimage import AdscImage
        base = expected(self.dir, "fabio_u16").astype(np.int64)
        frames = {"img_%04d.img" % k: base // 4 + 1000 * k for k in (8, 9, 10)}  # no 11
        frames["still.img"] = base // 3  # no number: the group reads it again
        for name, values in frames.items():
            AdscImage(data=values.astype(np.uint16)).write(os.path.join(d, name))

        def group(name):  # the file written; the name alone, as the folder's may hold digits
            rc, out, err = self.convert32(name, ["-group", "3"], cwd=d)
            self.assertEqual(rc, 0, err)
            return out
        want = {"img_0009.img": frames["img_0009.img"] + frames["img_0010.img"] +
                frames["img_0008.img"], "still.img": 3 * frames["still.img"]}
        plain = {}
        for name, values in want.items():
            out = group(name)
            np.testing.assert_array_equal(read_smv(out)[1], values)
            plain[name] = slurp(out)
        for suffix, tool in COMPRESSED.items():
            for name in frames:
                with open(os.path.join(d, name + suffix), "wb") as f:
                    subprocess.run(tool + [os.path.join(d, name)], stdout=f, check=True)
            for name in want:
                with self.subTest(file=name + suffix):
                    self.assertEqual(slurp(group(name + suffix)), plain[name])

    def test_printheader_frames_and_exit_status(self):
        rc, out, _ = run(["-sa", "-printheader", "bad_truncated.img"], cwd=self.dir)
        self.assertEqual(rc, 255)  # a failed load is not reported as success
        self.assertTrue(out.startswith(b"Begin Header for bad_truncated.img\n"))
        self.assertTrue(out.endswith(b"End Header for bad_truncated.img\n"))
        rc, out, _ = run(["-sa", "-printheader", "nonexistent.img"], cwd=self.dir)
        self.assertEqual(rc, 255)
        self.assertIn(b"Begin Header for nonexistent.img\n", out)

    def test_bad_input_fails_cleanly(self):
        cases = {
            "bad_truncated.img": b"read error on: ",
            "bad_lying.img": b"read error on: ",
            "bad_zero.img": b"is 0 x 47 pixels.\n",
            "bad_negative.img": b"is -61 x -47 pixels.\n",
            "bad_missing_sizes.img": b"is 0 x 0 pixels.\n",
            "bad_huge.img": b"too large",
            "bad_overflow.img": b"too large",
            "bad_long_long.img": b"Can't read 8 byte data with RYZO_TYPE of 4 bytes.\n",
            "bad_packed_size.img": b"the header says 62 x 47",
            "bad_packed_noident.img": b"error: Could not find PACKIDENTIFIER.\n",
            "bad_header_short.img": b"Unknown File type: ",
            "bad_header_bytes_short.img": b": Read error on ",
        }
        for name, message in cases.items():
            with self.subTest(file=name):
                rc, out, err = self.convert32(os.path.join(self.dir, name))
                self.assertEqual(rc, 255, err)
                self.assertIn(message, err)
                self.assertIn(b"ryzo: error loading ", err)
                self.assertNotIn(b"Sanitizer", err)
                self.assertNotIn(b"runtime error", err)
                self.assertFalse(os.path.exists(out))

    def test_existing_output_is_never_replaced(self):
        out = os.path.join(scratch("loading_exists"), "exists.img")
        with open(out, "wb") as f:
            f.write(b"keep")
        rc, _, err = run(["-sa", os.path.join(self.dir, "u8.img"), out])
        self.assertEqual(rc, 0)
        self.assertIn(("Ryzo will not overwrite existing file %s\n" % out).encode(), err)
        self.assertEqual(slurp(out), b"keep")

    def test_sixteen_bit_output_is_clamped_and_typed(self):
        # A signed 16-bit input written without -smv32bits: TYPE follows the data written.
        out = os.path.join(scratch("loading_16"), "s16.img")
        if os.path.exists(out):
            os.remove(out)
        rc, _, err = run(["-sa", os.path.join(self.dir, "s16.img"), out])
        self.assertEqual(rc, 0, err)
        keys, values = read_smv(out)
        self.assertEqual(keys["TYPE"], "unsigned_short")
        np.testing.assert_array_equal(values, np.clip(expected(self.dir, "s16"), 0, 65535))
        import fabio
        np.testing.assert_array_equal(fabio.open(out).data, values)

    def test_packed_input_is_written_packed_and_reads_back(self):
        d = scratch("loading_pck")
        out = os.path.join(d, "repacked.img")
        if os.path.exists(out):
            os.remove(out)
        rc, _, err = run(["-sa", os.path.join(self.dir, "packed.img"), out])
        self.assertEqual(rc, 0, err)
        self.assertIn(b"CCP4 packed image, X: 0061, Y: 0047", slurp(out))
        rc, again, err = self.convert32(out)
        self.assertEqual(rc, 0, err)
        np.testing.assert_array_equal(read_smv(again)[1], expected(self.dir, "packed"))

    def test_pck_input_takes_the_users_swaps(self):
        import fabio.ext.mar345_IO as mar345_io
        d = scratch("loading_pck_swaps")
        src = os.path.join(d, "frame.pck")
        values = (np.arange(9 * 13, dtype=np.int64) * 523 % 30000).reshape(9, 13)
        with open(src, "wb") as f:
            f.write(mar345_io.compress_pck(values.astype(np.int32)))
        plain = values.astype("<u2").tobytes()
        for options in (["-swap"], ["-swaw"], ["-swadw"], ["-swap", "-swaw", "-swadw"]):
            b = np.frombuffer(plain, np.uint8).copy()  # 117 values: the tails stay as they are
            for opt, group, part in (("-swap", 2, 1), ("-swaw", 4, 2), ("-swadw", 8, 4)):
                if opt in options:
                    n = b.size - b.size % group
                    b[:n] = b[:n].reshape(-1, group // part, part)[:, ::-1, :].reshape(-1)
            with self.subTest(options=options):
                rc, out, err = self.convert32(src, options)
                self.assertEqual(rc, 0, err)
                # a .pck name is read as signed 16-bit values
                np.testing.assert_array_equal(read_smv(out)[1],
                                              b.view("<i2").reshape(9, 13).astype(np.int64))

    def test_fresh_header_for_raw_input(self):
        d = scratch("loading_raw")
        raw = os.path.join(d, "frame.raw")
        values = (np.arange(20 * 30, dtype=np.uint32) * 97 % 65536).astype("<u2")
        values.tofile(raw)
        out = os.path.join(d, "frame.img")
        if os.path.exists(out):
            os.remove(out)
        rc, _, err = run(["-sa", "-ushort", "-nx", "30", "-ny", "20", raw, out])
        self.assertEqual(rc, 0, err)
        data = slurp(out)
        self.assertTrue(data.startswith(
            b"{\nHEADER_BYTES=  512;\nCOMMENT=Written by ryzo;\nDIM=2;\nSIZE1=30;\nSIZE2=20;\n"
            b"TYPE=unsigned_short;\nBYTE_ORDER=little_endian;\n"))
        self.assertEqual(len(data), 512 + 2 * values.size)
        np.testing.assert_array_equal(read_smv(out)[1].ravel(), values)


if __name__ == "__main__":
    unittest.main()
