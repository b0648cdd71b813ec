"""CBF and mini-CBF files through the real program: `ryzo -sa -smv32bits in.cbf out.img`, the
values compared with fabio's reading (or the file's raw values) and the geometry with the
header's comment lines."""
import os
import re
import subprocess
import time
import unittest

import numpy as np
from fabio.cbfimage import CbfImage

from processor_time import HELD
from ryzo_e2e import (PYTHON, RYZO, SHARED_DATA, check_no_sanitizer_report, convert,
                      needs_shared_data, race_runs, read_smv, real_file_there, run, scratch)

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "..", "fixtures", "make_cbf_fixtures.py")


def sanitized_build():
    """The sanitizers slow the program down: its worker's budget is three times as long."""
    with open(RYZO, "rb") as f:
        return b"__asan_init" in f.read()


def scratch_with_fixtures(name):
    """A scratch directory and, in its "fixtures" folder, the CBF fixtures written afresh."""
    d = scratch(name)
    fixtures = os.path.join(d, "fixtures")
    subprocess.run([PYTHON, FIXTURES, fixtures], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return d, fixtures


class CbfEndToEnd(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir, cls.fixtures = scratch_with_fixtures("cbf")

    @needs_shared_data
    def test_pilatus_6m_full_cbf(self):
        import fabio
        src = os.path.join(SHARED_DATA, "pilatus6m_full.cbf.gz")
        image = fabio.open(src)
        comments = image.header["_array_data.header_contents"]
        wavelength = float(re.search(r"Wavelength ([0-9.]+)", comments).group(1))
        distance_m = float(re.search(r"Detector_distance ([0-9.]+)", comments).group(1))
        pixel_m = float(re.search(r"Pixel_size ([0-9.e-]+)", comments).group(1))
        out = os.path.join(self.dir, "p6m.img")
        # Our mini-CBF road, then CBFlib with -slow_cbf: both give fabio's values.
        for options in ([], ["-slow_cbf"]):
            status, _, err = convert(src, out, *options)
            self.assertEqual(status, 0, err)
            keys, values = read_smv(out)
            self.assertEqual(values.shape, (2527, 2463))
            self.assertTrue(np.array_equal(values, image.data), options)
            self.assertAlmostEqual(float(keys["WAVELENGTH"]), wavelength, places=5)
            self.assertAlmostEqual(float(keys["DISTANCE"]), distance_m * 1000, places=2)
            self.assertAlmostEqual(float(keys["PIXEL_SIZE"]), pixel_m * 1000, places=5)

    @needs_shared_data
    def test_cbf_without_mime_sizes(self):
        src = os.path.join(SHARED_DATA, "fit2d_uncompressed.cbf")
        with open(src, "rb") as f:
            raw = f.read()
        start = raw.index(b"\x0c\x1a\x04\xd5") + 4
        want = np.frombuffer(raw, "<i4", 263 * 236, start).reshape(236, 263)
        out = os.path.join(self.dir, "fit2d.img")
        status, _, err = convert(src, out)
        self.assertEqual(status, 0, err)
        self.assertTrue(np.array_equal(read_smv(out)[1], want))

    def test_base64_cbf_over_the_text_limit(self):
        # CBFlib's img2cif with its defaults writes a 3072 x 3072 frame as base64 text (some
        # 8 MB here): the text its header states is counted as stated, not as loose text.
        rng = np.random.default_rng(36)
        frame = rng.poisson(20, (3072, 3072)).astype(np.uint16)
        frame[::97, ::89] = 60000
        src = os.path.join(self.dir, "b64_frame.img")
        header = ("{\nHEADER_BYTES=  512;\nDIM=2;\nBYTE_ORDER=little_endian;\n"
                  "TYPE=unsigned_short;\nSIZE1=3072;\nSIZE2=3072;\nPIXEL_SIZE=0.1;\n"
                  "DISTANCE=100.0;\nWAVELENGTH=1.0;\n}\n").encode().ljust(512, b" ")
        with open(src, "wb") as f:
            f.write(header + frame.astype("<u2").tobytes())
        cbf = os.path.join(self.dir, "b64_frame.cbf")
        if os.path.exists(cbf):
            os.remove(cbf)
        subprocess.run(["img2cif", "-i", src, "-o", cbf], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(cbf, "rb") as f:
            text = f.read()
        self.assertIn(b"Content-Transfer-Encoding: BASE64", text)
        self.assertGreater(len(text), 4 << 20)
        out = os.path.join(self.dir, "b64_frame.tif")
        status, _, err = run(["-sa", "-tiff32", cbf, out], timeout=300)
        self.assertEqual(status, 0, err[-2000:])
        import tifffile
        np.testing.assert_array_equal(tifffile.imread(out), frame)

    def test_swap_and_time(self):
        src = os.path.join(self.fixtures, "mini_deltas.cbf")
        want = np.fromfile(os.path.join(self.fixtures, "mini_deltas.i32"), "<i4").reshape(48, 64)
        out = os.path.join(self.dir, "swap.img")
        status, _, err = convert(src, out, "-swap", "-time")
        self.assertEqual(status, 0, err)
        self.assertIn(b"Time uncompress_byte_offset: ", err)
        swapped = want.view("<u2").byteswap().view("<i4")  # b0 b1 b2 b3 -> b1 b0 b3 b2
        self.assertTrue(np.array_equal(read_smv(out)[1], swapped))

    def test_verbose_changes_nothing_written(self):
        # A Content-MD5 that differs from the data is said with -verbose (or -debug); what is
        # written and the exit status are those of the run without it.
        import tifffile
        src = os.path.join(self.fixtures, "mini_badmd5.cbf")
        want = np.fromfile(os.path.join(self.fixtures, "mini_deltas.i32"), "<i4").reshape(48, 64)
        written = {}
        for options in ([], ["-verbose"], ["-debug"]):
            out = os.path.join(self.dir, "badmd5%s.tif" % "".join(options))
            if os.path.exists(out):
                os.remove(out)
            status, _, err = run(["-sa", "-tiff32", *options, src, out])
            self.assertEqual(status, 0, err)
            self.assertEqual(b"WARNING: MD5sum error: " in err, bool(options), err)
            np.testing.assert_array_equal(tifffile.imread(out), want)
            with open(out, "rb") as f:
                written[tuple(options)] = f.read()
        self.assertEqual(len(set(written.values())), 1)

    def test_full_cbf_compressed_under_a_suffix_in_capitals(self):
        import tifffile
        want = np.fromfile(os.path.join(self.fixtures, "src32.i32"), "<i4").reshape(57, 83)
        for suffix in (".gz", ".GZ", ".Bz2", ".XZ"):
            with self.subTest(suffix=suffix):
                src = os.path.join(self.fixtures, "full_src32_p4.cbf" + suffix)
                out = os.path.join(self.dir, "full%s.tif" % suffix)
                status, _, err = run(["-sa", "-tiff32", src, out])
                self.assertEqual(status, 0, err)
                np.testing.assert_array_equal(tifffile.imread(out), want)

    def test_lz4_copies(self):
        # Files that CBFlib reads (packed data, 16-bit elements) are read from under .Z, .gz,
        # .xz, .bz and .bz2 only: an .lz4 copy is refused in one line that says so, never
        # blamed as damaged. A mini-CBF of 32-bit byte-offset data, read by the loader's own
        # decompressor, reads as the file itself.
        for name, shape in (("full_src32_p4.cbf", None), ("mini_int16.cbf", None),
                            ("mini_deltas.cbf", (48, 64))):
            with self.subTest(file=name):
                src = os.path.join(self.dir, name + ".lz4")
                subprocess.run(["lz4", "-q", "-f", os.path.join(self.fixtures, name), src],
                               check=True)
                out = os.path.join(self.dir, name + ".lz4.img")
                status, _, err = convert(src, out)
                if shape is None:
                    self.assertEqual(status, 255, err)
                    self.assertIn(("ryzo: %s: lz4 is not among the compressions read for this "
                                   "CBF file (.Z, .gz, .xz, .bz, .bz2); decompress it first\n"
                                   % src).encode(), err)
                    self.assertNotIn(b"damaged", err)
                    self.assertNotIn(b"Read error", err)
                    self.assertFalse(os.path.exists(out))
                else:
                    self.assertEqual(status, 0, err)
                    want = np.fromfile(os.path.join(self.fixtures, "mini_deltas.i32"), "<i4")
                    np.testing.assert_array_equal(read_smv(out)[1], want.reshape(shape))

    def test_damaged_files_fail(self):
        with open(os.path.join(self.fixtures, "full_src32_p4.cbf"), "rb") as f:
            data = f.read()
        with open(os.path.join(self.fixtures, "mini_deltas.cbf"), "rb") as f:
            mini = f.read()
        cases = {
            "cut_full.cbf": data[: len(data) // 3],
            "cut_mini.cbf": mini[:700],
            "garbage.cbf": b"###CBF: VERSION 1.5\r\n" + bytes(range(256)) * 4,
        }
        for name, content in cases.items():
            src = os.path.join(self.dir, name)
            with open(src, "wb") as f:
                f.write(content)
            out = os.path.join(self.dir, name + ".img")
            status, _, err = convert(src, out)
            self.assertEqual(status, 255, (name, err))
            self.assertIn(b"ryzo: error loading " + src.encode(), err)


    def write_cbf(self, name, data):
        path = os.path.join(self.dir, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def test_real_arrays_truncated_toward_zero(self):
        """64-bit and 32-bit reals, uncompressed and byte-offset (the bit patterns coded as
        integers): CBFlib's cif2cbf writes each from an uncompressed file whose doubles numpy
        wrote; numpy, and fabio's byte-offset decoder, read back what each stores. Each value
        becomes the 32-bit image's value truncated toward zero."""
        import base64, hashlib, shutil
        from fabio.compression import decByteOffset
        cif2cbf = shutil.which("cif2cbf")
        if not cif2cbf:
            self.skipTest("no cif2cbf")
        reals = np.array([[1.7, -1.7, 2.5, -0.5, 0.0, 1e6 + 0.9],
                          [-3e5 - 0.25, 65535.99, -65536.5, 7.0, -2.0, 123.456],
                          [0.999, -0.999, 1e-3, 2e9, -2e9, 42.0]])
        src = self.write_cbf("real_src.cbf", b"")
        CbfImage(data=np.zeros(reals.shape, np.int32),
                 header={"_array_data.header_convention": "PILATUS_1.2"}).write(src)

        def stored(path, dtype, byte_offset):
            """The values of the binary section, as its element type reads them."""
            with open(path, "rb") as f:
                raw = f.read()
            start = raw.index(b"\x0c\x1a\x04\xd5") + 4
            size = int(re.search(rb"X-Binary-Size: (\d+)", raw).group(1))
            if byte_offset:
                bits = decByteOffset(raw[start:start + size], size=reals.size,
                                     dtype="int64" if dtype == "<f8" else "int32")
                values = np.ascontiguousarray(bits).view(dtype)
            else:
                values = np.frombuffer(raw, dtype, reals.size, start)
            return values.reshape(reals.shape), raw, start

        # Uncompressed 64-bit reals in CBFlib's layout, with numpy's doubles and their digest.
        none8 = os.path.join(self.dir, "real_none8.cbf")
        subprocess.run([cif2cbf, "-i", src, "-o", none8, "-c", "n", "-R", "8", "-e", "n"],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        _, raw, start = stored(none8, "<f8", False)
        body = reals.astype("<f8").tobytes()
        digest = base64.b64encode(hashlib.md5(body).digest())
        raw = re.sub(rb"Content-MD5: \S+", b"Content-MD5: " + digest,
                     raw[:start] + body + raw[start + len(body):], count=1)
        with open(none8, "wb") as f:
            f.write(raw)
        files = {"real_none8.cbf": stored(none8, "<f8", False)[0]}
        for name, compression, size, dtype in (("real_byte8.cbf", "b", "8", "<f8"),
                                               ("real_none4.cbf", "n", "4", "<f4"),
                                               ("real_byte4.cbf", "b", "4", "<f4")):
            path = os.path.join(self.dir, name)
            subprocess.run([cif2cbf, "-i", none8, "-o", path, "-c", compression, "-R", size,
                            "-e", "n"], check=True, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
            files[name] = stored(path, dtype, compression == "b")[0]
            np.testing.assert_array_equal(files[name], reals.astype(dtype), name)
        for name, values in files.items():
            with self.subTest(file=name):
                out = os.path.join(self.dir, name + ".img")
                status, _, err = convert(os.path.join(self.dir, name), out)
                self.assertEqual(status, 0, err)
                np.testing.assert_array_equal(read_smv(out)[1], np.trunc(values))

    def test_integers_under_a_real_type_are_refused(self):
        """fabio's byte-offset 32-bit integers (-2 to 1) with the element type said to be
        reals: decoded as CBFlib codes reals, their bits are NaN and denormals, no numbers an
        image was made of; the file is refused, never shown as a blank image."""
        ints = np.random.default_rng(3).integers(-2, 2, size=(12, 10)).astype(np.int32)
        src = self.write_cbf("mislabelled_src.cbf", b"")
        CbfImage(data=ints, header={"_array_data.header_convention": "PILATUS_1.2"}).write(src)
        with open(src, "rb") as f:
            mini = f.read()
        for kind in (b"signed 64-bit real IEEE", b"signed 32-bit real IEEE"):
            with self.subTest(kind=kind):
                src = self.write_cbf("mislabelled.cbf", mini.replace(
                    b'"signed 32-bit integer"', b'"' + kind + b'"', 1))
                out = os.path.join(self.dir, "mislabelled.img")
                if os.path.exists(out):
                    os.remove(out)
                status, _, err = convert(src, out)
                self.assertEqual(status, 255, err)
                self.assertIn(b"real values are all NaN, infinite or denormal", err)
                self.assertFalse(os.path.exists(out))


class CbfReaderChild(unittest.TestCase):
    """CBFlib parses and decodes full CBF files in a child process: whatever happens to the
    child, the program refuses the file (exit status 255) and is never ended by a signal."""

    @classmethod
    def setUpClass(cls):
        cls.dir, cls.fixtures = scratch_with_fixtures("cbf_child")
        cls.full = os.path.join(cls.fixtures, "full_src32_p4.cbf")

    def test_zeroed_binary_boundary_is_refused(self):
        # 64 zero bytes from inside the boundary line of the binary section: CBFlib's lexer
        # runs over what follows (uninitialised stack on some runs).
        sources = [self.full]
        if real_file_there("fit2d_uncompressed.cbf"):
            sources.append(os.path.join(SHARED_DATA, "fit2d_uncompressed.cbf"))
        for src in sources:
            with open(src, "rb") as f:
                data = bytearray(f.read())
            at = data.index(b"--CIF-BINARY-FORMAT-SECTION--") + 10
            data[at:at + 64] = bytes(64)
            path = os.path.join(self.dir, "zeroed_" + os.path.basename(src))
            with open(path, "wb") as f:
                f.write(data)
            for _ in range(race_runs(20)):
                status, _, err = run(["-sa", "-printheader", path])
                self.assertEqual(status, 255, err[-2000:])
                self.assertIn(b"Read error on CBF file: %s." % path.encode(), err)

    def test_crash_in_the_child_refuses_the_file(self):
        crash = {"RYZO_TEST_CBF_CHILD_FAULT": "segv"}
        message = (b"ryzo: CBFlib ended by signal 11 reading %s; the file is refused\n"
                   % self.full.encode())
        for _ in range(race_runs(100)):
            status, out, err = run(["-sa", "-printheader", self.full], env=crash)
            self.assertEqual(status, 255, err[-2000:])
            self.assertIn(message, err)
            self.assertIn(b"Read error on CBF file: %s." % self.full.encode(), err)
        # The variable changes nothing but the child's fate: a mini-CBF read without CBFlib
        # converts under it, and the full CBF reads without it.
        mini = os.path.join(self.fixtures, "mini_deltas.cbf")
        out = os.path.join(self.dir, "mini.img")
        if os.path.exists(out):
            os.remove(out)
        status, _, err = run(["-sa", "-smv32bits", mini, out], env=crash)
        self.assertEqual(status, 0, err)
        self.assertTrue(os.path.exists(out))
        status, out, err = run(["-sa", "-printheader", self.full])
        self.assertEqual(status, 0, err[-2000:])
        self.assertIn(b"_array_data.data", out)

    def test_hung_child_is_refused_within_its_budget(self):
        """A worker that hangs (the switch puts it to sleep before it takes its request) uses
        no processor: its time counts all the same, and a small file is refused once its
        budget of 3 s (9 s under the sanitizers) is spent, not later. The rest of the run
        (start-up, reading the file, starting the worker) slows down with the machine: it is
        measured by the same run without the hang, before and after, and added to the bound."""
        budget = 9 if sanitized_build() else 3
        args = ["-sa", "-printheader", self.full]

        def timed(env=None):
            start = time.monotonic()
            try:
                status, _, err = run(args, env=env, timeout=HELD)
            except subprocess.TimeoutExpired:
                self.fail("a run of %s did not end within %d s" % (args, HELD))
            return time.monotonic() - start, status, err

        sound_s, status, err = timed()
        self.assertEqual(status, 0, err[-2000:])
        took, status, err = timed({"RYZO_TEST_CBF_CHILD_FAULT": "hang"})
        sound_s = max(sound_s, timed()[0])
        self.assertEqual(status, 255, err[-2000:])
        self.assertIn(b"ryzo: CBFlib's reader of %s spent its budget of %d seconds of its own "
                      b"time; the file is refused\n" % (self.full.encode(), budget), err)
        self.assertIn(b"Read error on CBF file: %s." % self.full.encode(), err)
        self.assertGreaterEqual(took, budget)
        self.assertLess(took, budget + 1 + sound_s, "the sound run took %.2f s" % sound_s)

    def test_closed_standard_descriptors(self):
        """A run started with standard input, output or error closed (from cron, a daemon, a
        pipeline) converts a full CBF to the bytes of a run with all three open: the program's
        files, its worker's socket and the input handed to the worker never sit on 0-2, where
        a message (-verbose writes some) would go into them."""
        yy, xx = np.mgrid[0:60, 0:70]
        values = (xx * 7 - yy * 300).astype(np.int16)
        cbf = os.path.join(self.dir, "closed_std.cbf")  # 16-bit elements: CBFlib's road
        CbfImage(data=values).write(cbf)
        sources = [(cbf, values)]
        if real_file_there("fit2d_uncompressed.cbf"):
            sources.append((os.path.join(SHARED_DATA, "fit2d_uncompressed.cbf"), None))
        env = dict(os.environ)
        env.pop("DISPLAY", None)
        for src, want in sources:
            outputs = {}
            for closed in ((), (0,), (1,), (2,), (0, 1), (0, 1, 2)):
                out = os.path.join(self.dir, "closed_std_%s.img" % "".join(map(str, closed)))
                if os.path.exists(out):
                    os.remove(out)

                def close_them(fds=closed):
                    for fd in fds:
                        os.close(fd)
                p = subprocess.run([RYZO, "-sa", "-smv32bits", "-verbose", "-cbf", src, out], env=env,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, preexec_fn=close_them, timeout=120)
                check_no_sanitizer_report(p.stderr)
                self.assertEqual(p.returncode, 0, (src, closed, p.stderr[-2000:]))
                with open(out, "rb") as f:
                    outputs[closed] = f.read()
                if want is not None and not closed:
                    np.testing.assert_array_equal(read_smv(out)[1], want)
            for closed, data in outputs.items():
                self.assertEqual(data, outputs[()], (src, closed))

if __name__ == "__main__":
    unittest.main()
