"""The detector readers through the real program: -sa conversion to 32-bit SMV and TIFF
compared with what independent writers stored, -sa -printheader golden listings, scaling,
the real detector files, and refusals of broken files."""
import os
import shutil
import subprocess
import sys
import unittest

import numpy as np

from ryzo_e2e import (FIXTURES, RYZO, SHARED_DATA, convert, convert_image, expected, fixtures,
                      golden, needs_shared_data, run, scratch)

sys.path.insert(0, FIXTURES)
import make_marccd  # noqa: E402
import make_raxis  # noqa: E402

# (fixture script, file, expected name, how the program shows it)
CONVERSIONS = [
    ("make_edf", "u16.edf", "u16", None),
    ("make_edf", "f32_scaled.edf", "f32_scaled", None),
    ("make_edf", "three_blocks.edf", "three_blocks", None),
    ("make_numpy", "big_u2.npy", "big_u2", None),
    ("make_mrc", "mode2.mrc", "mode2", None),
    ("make_mrc", "mode1_be.mrc", "mode1_be", None),
    ("make_tiff", "wide_ok.tif", "wide_ok", None),
    ("make_bruker", "v100.sfrm", "v100", None),
    ("make_bruker", "v86.sfrm", "v86", None),
    ("make_mar", "m345.mar2300", "m345", None),
    ("make_mar", "old_be.image", "old_be", np.rot90),  # turned by -90 degrees
    ("make_raxis", "be.osc", "be", None),
    ("make_marccd", "be.mccd", "be", None),
]


class Conversion(unittest.TestCase):
    def test_values_match_the_independent_writers(self):
        for script, name, want, shown in CONVERSIONS:
            with self.subTest(file=name):
                d = fixtures(script)
                rc, image, err = convert_image(os.path.join(d, name))
                self.assertEqual(rc, 0, err)
                e = expected(d, want)
                np.testing.assert_array_equal(image, shown(e) if shown else e)

    def test_norotate_keeps_old_mar_in_file_order(self):
        d = fixtures("make_mar")
        rc, image, err = convert_image(os.path.join(d, "old_le.image"), "-norotate")
        self.assertEqual(rc, 0, err)
        np.testing.assert_array_equal(image, expected(d, "old_le"))

    def test_tiff32_output(self):
        import fabio
        d = fixtures("make_numpy")
        out = os.path.join(scratch("formats_out"), "big_u2.tif")
        rc, _, err = run(["-sa", "-tiff32", os.path.join(d, "big_u2.npy"), out])
        self.assertEqual(rc, 0, err)
        np.testing.assert_array_equal(fabio.open(out).data, expected(d, "big_u2"))

    def test_numpy_array_shows_as_numpy_shows_it_in_either_order(self):
        # Rows are the first dimension of the (first two-dimensional slice of the) array, as
        # numpy prints it, whether the file stores it in C or in Fortran order.
        import tifffile
        out = scratch("formats_npy_order")
        rng = np.random.default_rng(70)
        for code in ("<u2", "<i4", "<f4", ">i2", "<u1", "<i8"):
            for shape in ((16, 40), (3, 16, 40), (2, 3, 16, 40)):  # 512 bytes at least
                a = rng.integers(-30000 if code[1] != "u" else 0, 30000, shape).astype(code)
                want = a.reshape((-1,) + shape[-2:])[0].astype(np.int32)
                stored = {"c": a, "fortran": np.asfortranarray(a),
                          "transposed": np.ascontiguousarray(a.T).T}  # as np.save(p, b.T)
                for order, array in stored.items():
                    name = "%s_%dd_%s" % (code[1:], len(shape), order)
                    with self.subTest(file=name):
                        src = os.path.join(out, name + ".npy")
                        np.save(src, array)
                        with open(src, "rb") as f:  # the order the file states
                            self.assertEqual(b"'fortran_order': True" in f.read(128),
                                             order != "c")
                        tif = os.path.join(out, name + ".tif")
                        rc, _, err = run(["-sa", "-tiff32", src, tif])
                        self.assertEqual(rc, 0, err)
                        np.testing.assert_array_equal(tifffile.imread(tif), want)

    def test_iscale_and_offset_are_applied_once(self):
        # (file, expected name, options, value transform)
        cases = [
            ("make_bruker", "v100.sfrm", "v100", ["-iscale", "2"], lambda v: v * 2),
            ("make_mrc", "stack.mrc", "stack", ["-offset", "5"], lambda v: v + 5),
            ("make_tiff", "wide_ok.tif", "wide_ok", ["-iscale", "2", "-offset", "10"],
             lambda v: (v + 10) * 2),
            ("make_raxis", "le.osc", "le", ["-iscale", "2", "-offset", "10"],
             lambda v: v * 2 + 10),
        ]
        for script, name, want, options, transform in cases:
            with self.subTest(file=name):
                d = fixtures(script)
                rc, image, err = convert_image(os.path.join(d, name), *options)
                self.assertEqual(rc, 0, err)
                np.testing.assert_array_equal(image, transform(expected(d, want).astype(np.int64)))


class UserSwap(unittest.TestCase):
    def test_swap_turns_the_pixel_bytes_of_raxis_and_marccd(self):
        """-swap exchanges the two bytes of every pixel after the reader has put the file's
        own order right, for files in either order; R-AXIS then expands the values from 32768
        up (x 32 for R-AXIS IV) and shows the first row of the file at the bottom."""
        out = scratch("formats_swap")
        rng = np.random.RandomState(54)
        stored = rng.randint(0, 65536, (5, 11)).astype(np.int64)
        stored[0, :3] = [0x0180, 0x00FF, 0x1234]  # swapped: 0x8001, 0xFF00, 0x3412
        swapped = stored.astype("<u2").byteswap().astype(np.int64)
        raxis_shown = np.flipud(np.where(swapped >= 32768, (swapped - 32768) * 32, swapped))
        for order, tag in (("<", "le"), (">", "be")):
            make_raxis.raxis(out, "swap_%s.osc" % tag, stored, order, 1200)
            make_marccd.marccd(out, "swap_%s.mccd" % tag, stored, order)
            for name, want in (("swap_%s.osc" % tag, raxis_shown),
                               ("swap_%s.mccd" % tag, swapped)):
                with self.subTest(file=name):
                    rc, image, err = convert_image(os.path.join(out, name), "-swap")
                    self.assertEqual(rc, 0, err)
                    np.testing.assert_array_equal(image, want)


# (fixture script, file, golden listing)
HEADERS = [
    ("make_edf", "three_blocks.edf", "formats_edf.txt"),
    ("make_numpy", "big_u2.npy", "formats_numpy.txt"),
    ("make_mrc", "mode1.mrc", "formats_mrc.txt"),
    ("make_bruker", "v86.sfrm", "formats_bruker.txt"),
    ("make_mar", "old_le.image", "formats_oldmar.txt"),
    ("make_raxis", "be.osc", "formats_raxis.txt"),
    ("make_marccd", "le.mccd", "formats_marccd.txt"),
]


class PrintHeader(unittest.TestCase):
    def test_golden_listings(self):
        for script, name, listing in HEADERS:
            with self.subTest(file=name):
                rc, out, err = run(["-sa", "-printheader", name], cwd=fixtures(script))
                self.assertEqual(rc, 0, err)
                self.assertEqual(out, golden(listing))


class RealFiles(unittest.TestCase):
    @needs_shared_data
    def test_same_values_as_fabio_and_mrcfile(self):
        for script, name in (("make_edf", "pilatus300k"), ("make_mrc", "extended_header")):
            with self.subTest(file=name):
                d = fixtures(script)
                src = [f for f in os.listdir(SHARED_DATA) if f.startswith(name + ".")][0]
                rc, image, err = convert_image(os.path.join(SHARED_DATA, src))
                self.assertEqual(rc, 0, err)
                np.testing.assert_array_equal(image, expected(d, "real_" + name))

    @needs_shared_data
    def test_bruker_frame_with_its_tables(self):
        import fabio
        path = os.path.join(SHARED_DATA, "bruker_photon2_lab6.sfrm")
        rc, image, err = convert_image(path)
        self.assertEqual(rc, 0, err)
        np.testing.assert_array_equal(image, fabio.open(path).data)


class BrokenFiles(unittest.TestCase):
    def test_refused_with_a_message_and_status_255(self):
        cases = [
            ("make_edf", "bad_unclosed.edf", b"error reading header of"),
            ("make_mrc", "bad_mode4.mrc", b"Can't display 32-bit complex float data, MODE=4"),
            ("make_numpy", "bad_1d.npy", b"is 100 x 0 pixels."),
            ("make_bruker", "bad_hdrblks.sfrm", b"HDRBLKS 40 is out of range"),
            ("make_raxis", "bad_size.osc", b"error: bad raxis image size"),
            ("make_marccd", "bad_short.mccd", b"Read  error on"),
        ]
        for script, name, message in cases:
            with self.subTest(file=name):
                rc, image, err = convert_image(os.path.join(fixtures(script), name))
                self.assertEqual(rc, 255)
                self.assertIsNone(image)
                self.assertIn(message, err)
                self.assertIn(b"ryzo: error loading", err)

    def test_header_cut_short_is_said_once_by_the_reader_and_once_by_the_loader(self):
        """A file that ends inside its header, past the 512 bytes detection holds: the reader's
        line (two layouts of it), then the loader's line naming the file, each once."""
        out = scratch("formats_cut_header")
        words = "{'descr': '<u2', 'fortran_order': False, 'shape': (4, 4), }"
        dictionary = (words.ljust(1024 - 10 - 1) + "\n").encode()
        long_npy = (b"\x93NUMPY\x01\x00" + len(dictionary).to_bytes(2, "little") + dictionary +
                    bytes(32))
        plate, plain = "%s:  read  error on %s\n", "%s: read error  on %s\n"
        dotted, lower = "Read error on: %s.\n", "read error on: %s\n"
        cases = [  # (file, its bytes, bytes kept, reader's line, loader's line)
            ("old.image", ("make_mar", "old_be.image"), 1000, plate, dotted),
            ("cut.osc", ("make_raxis", "be.osc"), 800, plate, dotted),
            ("cut.mccd", ("make_marccd", "be.mccd"), 2000, plate, dotted),
            ("cut.mrc", ("make_mrc", "mode2.mrc"), 800, plain, lower),
            ("cut.npy", long_npy, 700, plain, lower),
        ]
        for name, source, keep, reader_line, loader_line in cases:
            with self.subTest(file=name):
                if isinstance(source, tuple):
                    with open(os.path.join(fixtures(source[0]), source[1]), "rb") as f:
                        source = f.read()
                path = os.path.join(out, name)
                with open(path, "wb") as f:
                    f.write(source[:keep])
                rc, _, err = run(["-sa", "-printheader", path])
                text = err.decode()
                self.assertEqual(rc, 255, text)
                self.assertEqual(text.count(reader_line % (RYZO, path)), 1, text)
                self.assertEqual(text.count(loader_line % path), 1, text)
                self.assertLess(text.index(reader_line % (RYZO, path)),
                                text.index(loader_line % path))

    def test_compressed_tiff_is_named_as_unsupported(self):
        """TIFF is read only uncompressed: a plain TIFF gzip'd or bzip2'd (either byte order)
        is refused with a message saying so; a MarCCD file (TIFF too) so named still reads, its
        header in either byte order. A plain TIFF named MarCCD by -marccd is not compressed: its
        header is refused as MarCCD's."""
        import bz2
        import gzip
        import tifffile
        out = scratch("formats_compressed_tiff")
        # Past the 4096 bytes of a MarCCD header, and within them.
        image = np.arange(48 * 64, dtype=np.uint16).reshape(48, 64)
        plain_le, plain_be = os.path.join(out, "le.tif"), os.path.join(out, "be.tif")
        small = os.path.join(out, "small.tif")
        tifffile.imwrite(plain_le, image)
        tifffile.imwrite(plain_be, image, byteorder=">")
        tifffile.imwrite(small, image[:12, :20])
        with open(os.path.join(fixtures("make_marccd"), "le.mccd"), "rb") as f:
            marccd = f.read()
        files = {}
        for plain, opener, suffix in ((plain_le, gzip.open, ".gz"), (plain_be, gzip.open, ".gz"),
                                      (small, bz2.open, ".bz2")):
            with open(plain, "rb") as f, opener(plain + suffix, "wb") as z:
                z.write(f.read())
            files[plain + suffix] = None
        with gzip.open(os.path.join(out, "marccd.tif.gz"), "wb") as z:
            z.write(marccd)
        files[os.path.join(out, "marccd.tif.gz")] = expected(fixtures("make_marccd"), "le")
        # MarCCD words in the other byte order: behind a little-endian TIFF signature, and a
        # big-endian file named MarCCD by -marccd (its signature alone says plain TIFF).
        image = np.arange(7 * 11, dtype=np.int64).reshape(7, 11) * 800
        make_marccd.marccd(out, "foreign.mccd", image, ">")
        with open(os.path.join(out, "foreign.mccd"), "rb") as f:
            foreign = f.read()
        options = {}
        for name, data, opts in (("marccd_foreign.tif.gz", b"II*\0" + foreign[4:], []),
                                 ("marccd_be.tif.gz", foreign, ["-marccd"])):
            with gzip.open(os.path.join(out, name), "wb") as z:
                z.write(data)
            files[os.path.join(out, name)] = image
            options[os.path.join(out, name)] = opts
        for path, want in files.items():
            with self.subTest(file=os.path.basename(path)):
                rc, image, err = convert_image(path, *options.get(path, []))
                if want is None:
                    self.assertEqual(rc, 255, err)
                    self.assertIn(b"compressed TIFF files are not supported", err)
                    self.assertNotIn(b"bad marccd image size", err)
                else:
                    self.assertEqual(rc, 0, err)
                    np.testing.assert_array_equal(image, want)
        for plain in (plain_le, plain_be):
            with self.subTest(file=os.path.basename(plain), option="-marccd"):
                rc, _, err = convert_image(plain, "-marccd")
                self.assertEqual(rc, 255, err)
                self.assertIn(b"bad marccd image size", err)
                self.assertNotIn(b"compressed TIFF", err)


# The tools that write each compressed form, as the decompressors the program runs expect it.
COMPRESSORS = {".Z": ["compress", "-c"], ".gz": ["gzip", "-c"], ".xz": ["xz", "-c"],
               ".bz": ["bzip2", "-c"], ".bz2": ["bzip2", "-c"], ".lz4": ["lz4", "-q", "-c"]}


class CompressedCopies(unittest.TestCase):
    """A file read under any decompressor's suffix gives the same image as the file itself: the
    format comes from the name under the suffix (these formats have no signature to tell)."""

    def check_copies(self, sources):
        d = scratch("formats_compressed")
        for src, name in sources:
            plain = os.path.join(d, name)
            shutil.copyfile(src, plain)
            rc, _, err = convert(plain, plain + ".img")
            self.assertEqual(rc, 0, err)
            with open(plain + ".img", "rb") as f:
                want = f.read()
            for suffix, tool in COMPRESSORS.items():
                with self.subTest(file=name + suffix):
                    with open(plain + suffix, "wb") as f:
                        subprocess.run(tool + [plain], stdout=f, check=True)
                    rc, _, err = convert(plain + suffix, plain + suffix + ".img")
                    self.assertEqual(rc, 0, err)
                    with open(plain + suffix + ".img", "rb") as f:
                        self.assertEqual(f.read(), want)

    def test_fixtures(self):
        self.check_copies([(os.path.join(fixtures(script), name), copy) for script, name, copy in
                           (("make_edf", "u16.edf", "u16.edf"),
                            ("make_bruker", "v100.sfrm", "v100.sfrm"),
                            ("make_numpy", "big_u2.npy", "big_u2.npy"),
                            ("make_mrc", "mode2.mrc", "mode2.mrc"),
                            ("make_mrc", "mode2.mrc", "mode2.mrcs"),
                            ("make_marccd", "le.mccd", "le.mccd"))])

    @needs_shared_data
    def test_real_files(self):
        self.check_copies([(os.path.join(SHARED_DATA, name), name) for name in
                           ("pilatus300k.edf", "bruker_photon2_lab6.sfrm", "small_float.mrc")])


if __name__ == "__main__":
    unittest.main()
