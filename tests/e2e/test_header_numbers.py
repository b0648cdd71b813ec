"""Header numbers that do not fit what a reader takes from them, through the real program: each
file is refused with a message and status 255, never read as a wrapped or misread image (the
sanitizer build also fails on any overflow); the valid neighbours convert to numpy's values."""
import os
import unittest

import numpy as np
from fabio.cbfimage import CbfImage

from ryzo_e2e import convert_image, expected, fixtures, scratch

OUT = scratch("header_numbers")
IMAGE = np.arange(48 * 64, dtype="<u2").reshape(48, 64) * 7


def write(name, data):
    path = os.path.join(OUT, name)
    with open(path, "wb") as f:
        f.write(data)
    return path


def edf(name, dim_1="64", dim_2="48", extra=""):
    """An EDF file: one 512-byte header block written here, then IMAGE."""
    head = ("{\nHeaderID = EH:000001:000000:000000 ;\nByteOrder = LowByteFirst ;\n"
            "DataType = UnsignedShort ;\nDim_1 = %s ;\nDim_2 = %s ;\n%s" % (dim_1, dim_2, extra))
    head = head.ljust(510) + "}\n"
    return write(name, head.encode() + IMAGE.tobytes())


def npy(name, array, version=(1, 0), trailing=b""):
    path = os.path.join(OUT, name)
    with open(path, "wb") as f:
        np.lib.format.write_array(f, array, version=version)
        f.write(trailing)
    return path


def npy_edited(name, old, new):
    """A version 1.0 file of IMAGE with a piece of its dictionary replaced; the blanks that pad
    the dictionary make up the difference, so the data stay where they were."""
    with open(npy(name, IMAGE), "rb") as f:
        raw = bytearray(f.read())
    at = raw.index(old)
    pad = len(new) - len(old)
    end = raw.index(b"\n", at)
    assert raw[end - pad:end] == b" " * pad
    raw[at:end] = new + raw[at + len(old):end - pad]
    return write(name, bytes(raw))


def npy_version(name, major):
    """IMAGE in a version 1.0 file whose major version byte says otherwise."""
    with open(npy(name, IMAGE), "rb") as f:
        raw = bytearray(f.read())
    raw[6] = major
    return write(name, bytes(raw))


def smv(name, size1, size2):
    head = ("{\nHEADER_BYTES=  512;\nDIM=2;\nTYPE=unsigned_short;\nSIZE1=%s;\nSIZE2=%s;\n"
            "PIXEL_SIZE=0.1;\nBEAM_CENTER_X=3.2;\nBEAM_CENTER_Y=2.4;\n}\f\n" % (size1, size2))
    return write(name, head.encode().ljust(512) + IMAGE.tobytes())


def minicbf(name, edits=()):
    """IMAGE as a fabio-written mini-CBF, with some of its header lines' values replaced."""
    path = write(name, b"")
    CbfImage(data=IMAGE.astype(np.int32),
             header={"_array_data.header_convention": "PILATUS_1.2",
                     "_array_data.header_contents": "# Count_cutoff 1048500 counts"}).write(path)
    with open(path, "rb") as f:
        raw = f.read()
    for key, value in edits:
        at = raw.index(key) + len(key)
        end = raw.index(b"\r\n", at)
        raw = raw[:at] + value + raw[end:]
    return write(name, raw)


def bruker(name, key, value):
    """The fabio-written format-100 frame of the Bruker fixtures with the value of one header
    line replaced in place."""
    with open(os.path.join(fixtures("make_bruker"), "v100.sfrm"), "rb") as f:
        raw = bytearray(f.read())
    line = next(i for i in range(0, 15 * 512, 80) if raw[i:i + 8] == key.ljust(7).encode() + b":")
    raw[line + 8:line + 80] = value.encode().ljust(72)
    return write(name, bytes(raw))


class HeaderNumbers(unittest.TestCase):
    def test_refused_with_a_message(self):
        cases = [
            # SMV: the beam centre counts rows from the height; it must be refused first.
            (smv("min_height.img", 64, -2147483648), b"is 64 x -2147483648 pixels."),
            (smv("huge_width.img", 99999999999, 48), b"too large to read"),
            # EDF: 4294967297 must not wrap to 1 (a 1 x 48 image).
            (edf("wide.edf", dim_1="4294967297"), b"Dim_1 = 4294967297 is out of range"),
            (edf("tall.edf", dim_2="-99999999999999999999"), b"Dim_2 = -9999"),
            (edf("psize.edf", extra="Psize_1 = 1e400 ;\n"), b"Psize_1 = 1e400 is out of"),
            (edf("centre.edf", extra="Center_1 = nan ;\n"), b"Center_1 = nan is out of"),
            # NumPy: text is not 32-bit integers; an empty array has no first slice (bytes
            # after it are no image; they also make the file long enough to be detected).
            (npy("text.npy", np.full((48, 64), "abcd")), b"Unknown type: U4"),
            (npy("empty.npy", np.zeros((48, 64, 0), "<u2"), trailing=IMAGE.tobytes()),
             b"shape (48, 64, 0) holds no"),
            (npy("empty2.npy", np.zeros((0, 64), "<u2"), trailing=IMAGE.tobytes()),
             b"shape (0, 64) holds no values"),
            (npy_edited("long.npy", b"(48, 64)", b"(4294967296, 64)"),
             b"shape (4294967296, 64) is out of range"),
            (npy_version("vers4.npy", 4), b"Unknown NumPy format version 4.0"),
            # Sizes of 2^32 + n, which "%d" and atoi read as n.
            (minicbf("wide.cbf", [(b"X-Binary-Size-Fastest-Dimension: ", b"4294967360")]),
             b"header value X-Binary-Size-Fastest-Dimension = 4294967360 does not fit"),
            (minicbf("wide487.cbf", [(b"X-Binary-Size-Fastest-Dimension: ", b"4294967783"),
                                     (b"X-Binary-Number-of-Elements: ", b"23376")]),
             b"X-Binary-Size-Fastest-Dimension = 4294967783 does not fit"),
            (minicbf("tall.cbf", [(b"X-Binary-Size-Second-Dimension: ", b"4294967344")]),
             b"header value X-Binary-Size-Second-Dimension = 4294967344 does not fit"),
            (minicbf("cutoff.cbf", [(b"Count_cutoff ", b"18446744073709551617 counts")]),
             b"header value Count_cutoff = 18446744073709551617 does not fit"),
            # A compressed length of 2^32 + 100 is not read as 100 bytes (a cut image): the
            # file does not hold so many.
            (minicbf("bytes.cbf", [(b"X-Binary-Size: ", b"4294967396")]), b"read error\n"),
            (bruker("ncols.sfrm", "NCOLS", "4294967312 1"), b"header value NCOLS = 4294967312"),
            (bruker("nrows.sfrm", "NROWS", "4294967320 1"), b"header value NROWS = 4294967320"),
            (bruker("hdrblks.sfrm", "HDRBLKS", "4294967311"),
             b"header value HDRBLKS = 4294967311 does not fit"),
            (bruker("nexp.sfrm", "NEXP", "1 0 4294967360 0 2"),
             b"header value NEXP = 4294967360 does not fit"),
            (bruker("ncols_junk.sfrm", "NCOLS", "16x 1"), b"header value NCOLS = 16x does not"),
        ]
        for path, message in cases:
            with self.subTest(file=os.path.basename(path)):
                rc, image, err = convert_image(path)
                self.assertEqual(rc, 255, err)
                self.assertIsNone(image)
                self.assertIn(message, err)
                self.assertIn(b"ryzo: error loading", err)

    def test_valid_neighbours_read_as_numpy_wrote_them(self):
        as_int = IMAGE.astype(np.int32)
        cases = [
            (edf("plain.edf"), [], as_int),
            # A number the user's fixed setting overrides is not looked at.
            (edf("psize_fixed.edf", extra="Psize_1 = 1e400 ;\n"), ["-pixelsize", "0.1"], as_int),
            (npy("v1.npy", IMAGE), [], as_int),
            (npy("v2.npy", IMAGE, (2, 0)), [], as_int),
            (npy("v3.npy", (IMAGE.astype("<i4") - 5000), (3, 0)), [], as_int - 5000),
            (npy("v2_be.npy", IMAGE.astype(">u2"), (2, 0)), [], as_int),
            (npy("v3_3d.npy", np.stack([IMAGE, IMAGE + 1]), (3, 0)), [], as_int),
            (minicbf("plain.cbf"), [], as_int),
            (bruker("nexp_plain.sfrm", "NEXP", "1 0 64 0 2"), [],
             expected(fixtures("make_bruker"), "v100")),
            # A cutoff beyond 32 bits is a number all the same: the image reads.
            (minicbf("big_cutoff.cbf", [(b"Count_cutoff ", b"4294967295 counts")]), [], as_int),
        ]
        for path, options, want in cases:
            with self.subTest(file=os.path.basename(path)):
                rc, image, err = convert_image(path, *options)
                self.assertEqual(rc, 0, err)
                np.testing.assert_array_equal(image, want)


if __name__ == "__main__":
    unittest.main()
