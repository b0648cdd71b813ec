"""Header numbers that do not fit what a reader takes from them, through the real program: each
file is refused with a message and status 255, never read as a wrapped or misread image (the
sanitizer build also fails on any overflow); the valid neighbours convert to numpy's values.
Real header values that no quantity can have (NaN, infinities, overflow, absurd sizes) are said
once and count as absent: the image reads and the SMV output holds the absent key's geometry.
The extreme values each reader accepts are written to SMV so that they read back the same."""
import math
import os
import re
import struct
import unittest

import h5py
import numpy as np
from fabio.cbfimage import CbfImage

from ryzo_e2e import (SHARED_DATA, convert_image, expected, fixtures, read_smv32,
                      real_file_there, run, scratch, smv_keys)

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


def bruker(name, key, value, *more):
    """The fabio-written format-100 frame of the Bruker fixtures with the value of one header
    line replaced in place (and of more: further key, value pairs)."""
    with open(os.path.join(fixtures("make_bruker"), "v100.sfrm"), "rb") as f:
        raw = bytearray(f.read())
    for key, value in [(key, value)] + list(more):
        line = next(i for i in range(0, 15 * 512, 80)
                    if raw[i:i + 8] == key.ljust(7).encode() + b":")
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
            # A compressed length of 2^32 + 100 is not read as 100 bytes (a cut image): no
            # image of this size needs so many.
            (minicbf("bytes.cbf", [(b"X-Binary-Size: ", b"4294967396")]),
             b"header value X-Binary-Size = 4294967396 does not fit"),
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


# ---- Real header values --------------------------------------------------------------------

SIXTY = "1" * 60  # a 60-digit number
# Values no quantity can have; the sizes (distance, wavelength, pixel) cannot be negative either.
BAD = ["nan", "inf", "-inf", "1e308", SIXTY]
BAD_SIZE = BAD + ["-1"]
W, H = 64, 48  # IMAGE's width and height


def smv_geo(name, key, value):
    """IMAGE as SMV with sound geometry, key's value replaced (DISTANCE 150 mm, WAVELENGTH
    0.9795 A, PIXEL_SIZE 0.1 mm, the centre at pixel (32, 24): 3.25 and 2.35 mm from the lower
    left)."""
    keys = {"DISTANCE": "150", "WAVELENGTH": "0.9795", "PIXEL_SIZE": "0.1",
            "BEAM_CENTER_X": "3.25", "BEAM_CENTER_Y": "2.35", "OSC_START": "0"}
    keys[key] = value
    head = "{\nHEADER_BYTES=  512;\nDIM=2;\nTYPE=unsigned_short;\nSIZE1=%d;\nSIZE2=%d;\n" % (W, H)
    head += "".join("%s=%s;\n" % kv for kv in keys.items()) + "}\f\n"
    return write(name, head.encode().ljust(512) + IMAGE.tobytes())


CBF_LINES = {"Pixel_size": "172e-6 m x 172e-6 m", "Wavelength": "0.9795 A",
             "Detector_distance": "0.25 m", "Beam_xy": "(31.5, 23.5) pixels"}


def minicbf_geo(name, key, value):
    """IMAGE as a fabio-written mini-CBF with Pilatus comment lines, key's line given value
    (Pixel_size 0.172 mm, Wavelength 0.9795 A, Detector_distance 250 mm, Beam_xy (31.5, 23.5)
    pixels)."""
    lines = dict(CBF_LINES)
    lines[key] = value
    path = write(name, b"")
    CbfImage(data=IMAGE.astype(np.int32),
             header={"_array_data.header_convention": "PILATUS_1.2",
                     "_array_data.header_contents": "\r\n".join(
                         "# %s %s" % kv for kv in lines.items())}).write(path)
    return path


def edf_geo(name, key, value):
    """IMAGE as EDF (SampleDistance 0.15 m, WaveLength 0.9795e-10 m, Psize_1 100e-6 m, centre
    (31.5, 23.5) pixels), key's value replaced."""
    keys = {"SampleDistance": "0.15", "WaveLength": "0.9795e-10", "Psize_1": "100e-6",
            "Center_1": "31.5", "Center_2": "23.5"}
    keys[key] = value
    return edf(name, extra="".join("%s = %s ;\n" % kv for kv in keys.items()))


def mar345_geo(name, key, value):
    """The fabio-written mar345 fixture (DISTANCE 250, WAVELENGTH 0.9, PIXEL 150 um, CENTER
    (50.5, 49.5)) with key's text line given value; the text block keeps its length."""
    with open(os.path.join(fixtures("make_mar"), "m345.mar2300"), "rb") as f:
        raw = f.read()
    block = raw[128:2400]
    lines = block.split(b"\n")
    i = next(i for i, l in enumerate(lines) if l.split(b" ")[0] == key.encode())
    lines[i] = (key + " " + value).encode()
    text = b"\n".join(lines)
    end = text.rstrip(b" \0")
    assert len(end) <= len(block)
    return write(name, raw[:128] + end.ljust(len(block), b" ") + raw[2400:])


def binary_geo(script, source, order, offsets):
    """A fixed-header fixture with the fields at offsets (one value each) replaced."""
    def make(name, key, value):
        with open(os.path.join(fixtures(script), source), "rb") as f:
            raw = bytearray(f.read())
        for off in offsets[key]:
            struct.pack_into(order, raw, off, value)
        return write(name, bytes(raw))
    return make


# The listing's keys the HDF5 look-ups name, and the NeXus data sets that hold them.
HDF5_ITEMS = {"detector_distance": "entry/instrument/detector/detector_distance",
              "wavelength": "entry/instrument/beam/incident_wavelength",
              "PIXEL_SIZE": "entry/instrument/detector/x_pixel_size",
              "BEAM_CENTER_X": "entry/instrument/detector/beam_center_x",
              "BEAM_CENTER_Y": "entry/instrument/detector/beam_center_y"}


def hdf5_geo(name, key, value, **more):
    """IMAGE as one frame of a NeXus file written by h5py (distance 0.15 m, wavelength 0.9795 A,
    pixel 100e-6 m, centre (31.5, 23.5) pixels), key's data set given value (and more's)."""
    items = {"detector_distance": 0.15, "wavelength": 0.9795, "PIXEL_SIZE": 100e-6,
             "BEAM_CENTER_X": 31.5, "BEAM_CENTER_Y": 23.5}
    items.update(more)
    items[key] = float(value)
    path = write(name, b"")
    with h5py.File(path, "w") as f:
        f["entry/data/data"] = IMAGE[None]
        for k, v in items.items():
            f[HDF5_ITEMS[k]] = v
    return path


FIT2D = os.path.join(SHARED_DATA, "fit2d_uncompressed.cbf")


def cif_geo(name, key, value):
    """The CBFlib-written real file read through CBFlib's CIF items (no comment convention),
    its wavelength item given value, or (for the beam centre, which it does not give: no axes)
    with a Beam_xy comment line of value."""
    with open(FIT2D, "rb") as f:
        raw = f.read()
    if key.startswith("beam centre"):
        first = b"data_image_1\r\n"
        assert first in raw
        return write(name, raw.replace(first, first + b"# Beam_xy " + value.encode() + b"\r\n",
                                       1))
    assert key == "wavelength"
    return write(name, raw.replace(b" L1 1.7712 1.0", b" L1 %s 1.0" % value.encode(), 1))


def fit2d_image():
    with open(FIT2D, "rb") as f:
        raw = f.read()
    return np.frombuffer(raw, "<i4", 263 * 236, raw.index(b"\x0c\x1a\x04\xd5") + 4).reshape(
        236, 263)


raxis_geo = binary_geo("make_raxis", "be.osc", ">f",
                       {"wave": [292], "camera": [344], "pix_size": [776], "xray x": [540],
                        "xray y": [544]})
oldmar_geo = binary_geo("make_mar", "old_le.image", "<f", {"p_x": [60]})
marccd_geo = binary_geo("make_marccd", "le.mccd", "<i",
                        {"lambda": [1932], "rasterx": [1796], "distance": [1720],
                         "beam_x": [1668], "beam_y": [1672]})


def centre_mm(bx, by, p, h):
    """The SMV writer's centre in mm from the lower left, for internal pixel (bx, by)."""
    return {"BEAM_CENTER_X": (bx + 0.5) * p, "BEAM_CENTER_Y": (h - 1 - by + 0.5) * p}


def geometry(d, lam, p, bx, by, h):
    g = {"DISTANCE": d, "WAVELENGTH": lam, "PIXEL_SIZE": p}
    g.update(centre_mm(bx, by, p, h))
    return g


# Bruker fixture: 16 x 24, DISTANC 11.8 cm, WAVELEN 0.71073, DETTYPE 36.954918 pixels per cm
# (5 / ppcm mm), CENTER (7.5, 11.25) moved along y by the swing of ANGLES' 10 degrees at the
# distance: by += a / 360 * 2 pi * d / p.
def bruker_expect(d=118.0, lam=0.71073, ppcm=36.954918, bx=7.5, by=11.25, angle=10.0,
                  swing_d=None, p=None):
    px = 5 / ppcm if ppcm else 0
    swing_d = d if swing_d is None else swing_d
    if px:
        by += angle / 360 * 6.283185306 * swing_d / px
    return geometry(d, lam, p or px, bx, by, 24)


# (format, key as the message names it, the file's value (template), control value, output
# with the control, output with the key absent). An output key None is not written at all.
SMV_BASE = geometry(150, 0.9795, 0.1, 32, 24, H)
CBF_BASE = geometry(250, 0.9795, 0.172, 31.5, 23.5, H)
EDF_BASE = geometry(150, 0.9795, 0.1, 31.5, 23.5, H)
RAXIS_BASE = geometry(180, 1.5418, 0.1, 10.5, 20.25, 5)
MARCCD_BASE = geometry(150, 1.0, 0.079, 0.9, 3.5, 7)
REAL_CASES = [
    # SMV: a centre in mm becomes the pixel x = nearest(x_mm / p - 0.5), y = H - 1 -
    # nearest(y_mm / p - 0.5); without a usable pixel size (or centre) it is the image's middle.
    ("smv", smv_geo, "DISTANCE", "%s", BAD_SIZE, "222.5", dict(SMV_BASE, DISTANCE=222.5),
     dict(SMV_BASE, DISTANCE=100)),
    ("smv", smv_geo, "WAVELENGTH", "%s", BAD_SIZE, "1.2", dict(SMV_BASE, WAVELENGTH=1.2),
     dict(SMV_BASE, WAVELENGTH=1.5418)),
    ("smv", smv_geo, "PIXEL_SIZE", "%s", BAD_SIZE, "0.125",
     geometry(150, 0.9795, 0.125, 26, 29, H), geometry(150, 0.9795, 0.0707, 32, 24, H)),
    # The other coordinate given alone: the absent one stays 0 mm, pixel 0 (-0.5 is even 0).
    ("smv", smv_geo, "BEAM_CENTER_X", "%s", BAD, "1.25", geometry(150, 0.9795, 0.1, 12, 24, H),
     geometry(150, 0.9795, 0.1, 0, 24, H)),
    ("smv", smv_geo, "BEAM_CENTER_Y", "%s", BAD, "1.25", geometry(150, 0.9795, 0.1, 32, 35, H),
     geometry(150, 0.9795, 0.1, 32, H - 1, H)),
    # A key the writer copies: an absent one is not copied.
    ("smv", smv_geo, "OSC_START", "%s", BAD, "10", dict(SMV_BASE, OSC_START=10),
     dict(SMV_BASE, OSC_START=None)),
    # mini-CBF: absent, the wavelength is 1 A, the distance 100 mm, the pixel 0.1 mm and the
    # centre pixel (0, 0).
    ("minicbf", minicbf_geo, "Detector_distance", "%s m", BAD_SIZE, "0.3",
     dict(CBF_BASE, DISTANCE=300), dict(CBF_BASE, DISTANCE=100)),
    ("minicbf", minicbf_geo, "Wavelength", "%s A", BAD_SIZE, "1.2",
     dict(CBF_BASE, WAVELENGTH=1.2), dict(CBF_BASE, WAVELENGTH=1.0)),
    ("minicbf", minicbf_geo, "Pixel_size", "%s m x 172e-6 m", BAD_SIZE, "75e-6",
     geometry(250, 0.9795, 0.075, 31.5, 23.5, H), geometry(250, 0.9795, 0.1, 31.5, 23.5, H)),
    ("minicbf", minicbf_geo, "Beam_xy", "(%s, 23.5) pixels", BAD, "11.5",
     geometry(250, 0.9795, 0.172, 11.5, 23.5, H), geometry(250, 0.9795, 0.172, 0, 0, H)),
    ("minicbf", minicbf_geo, "Beam_xy", "(31.5, %s) pixels", BAD, "11.5",
     geometry(250, 0.9795, 0.172, 31.5, 11.5, H), geometry(250, 0.9795, 0.172, 0, 0, H)),
    # EDF: absent, the loader's defaults (100 mm, 1.5418 A, 0.0707 mm); a centre coordinate
    # given alone keeps the other at pixel 0.
    ("edf", edf_geo, "SampleDistance", "%s", BAD_SIZE, "0.3", dict(EDF_BASE, DISTANCE=300),
     dict(EDF_BASE, DISTANCE=100)),
    ("edf", edf_geo, "WaveLength", "%s", BAD_SIZE, "1.2e-10", dict(EDF_BASE, WAVELENGTH=1.2),
     dict(EDF_BASE, WAVELENGTH=1.5418)),
    ("edf", edf_geo, "Psize_1", "%s", BAD_SIZE, "125e-6",
     geometry(150, 0.9795, 0.125, 31.5, 23.5, H), geometry(150, 0.9795, 0.0707, 31.5, 23.5, H)),
    ("edf", edf_geo, "Center_1", "%s", BAD, "11.5", geometry(150, 0.9795, 0.1, 11.5, 23.5, H),
     geometry(150, 0.9795, 0.1, 0, 23.5, H)),
    ("edf", edf_geo, "Center_2", "%s", BAD, "11.5", geometry(150, 0.9795, 0.1, 31.5, 11.5, H),
     geometry(150, 0.9795, 0.1, 31.5, 0, H)),
    # Bruker: absent, the record keeps what it held (0 in a fresh run): the distance of the
    # swing is then 0, the wavelength 1.5418 A, the pixel 0.0707 mm without swing; no centre is
    # the image's middle (16 // 2, 24 // 2) without swing.
    ("bruker", bruker, "DISTANC", "%s 12.8", BAD_SIZE, "20.0 12.8", bruker_expect(d=200),
     bruker_expect(d=100, swing_d=0)),
    ("bruker", bruker, "WAVELEN", "%s 0.7093", BAD_SIZE, "1.2 0.7093",
     bruker_expect(lam=1.2), bruker_expect(lam=1.5418)),
    ("bruker", bruker, "CENTER", "%s 11.25", BAD, "5.5 11.25", bruker_expect(bx=5.5),
     bruker_expect(bx=8, by=12, angle=0)),
    ("bruker", bruker, "ANGLES", "%s 39.1", BAD, "-5.0 39.1", bruker_expect(angle=-5),
     bruker_expect(angle=0)),
    ("bruker", bruker, "DETTYPE", "CMOS %s 1.004", BAD, "50.0 1.004",
     bruker_expect(ppcm=50), bruker_expect(ppcm=0, p=0.0707)),
    # HDF5: the listing's values (written with "%g"); absent, the loader's defaults and the
    # centre pixel 0.
    ("hdf5", hdf5_geo, "detector_distance", "%s", BAD_SIZE, "0.3",
     dict(EDF_BASE, DISTANCE=300), dict(EDF_BASE, DISTANCE=100)),
    ("hdf5", hdf5_geo, "wavelength", "%s", BAD_SIZE, "1.2", dict(EDF_BASE, WAVELENGTH=1.2),
     dict(EDF_BASE, WAVELENGTH=1.5418)),
    ("hdf5", hdf5_geo, "PIXEL_SIZE", "%s", BAD_SIZE, "125e-6",
     geometry(150, 0.9795, 0.125, 31.5, 23.5, H), geometry(150, 0.9795, 0.0707, 31.5, 23.5, H)),
    ("hdf5", hdf5_geo, "BEAM_CENTER_X", "%s", BAD, "11.5",
     geometry(150, 0.9795, 0.1, 11.5, 23.5, H), geometry(150, 0.9795, 0.1, 0, 23.5, H)),
    # Full CBF through CBFlib's CIF items (a real file): absent, the wavelength is 1 A; it has
    # no distance and a pixel size of 0.
    ("cif", cif_geo, "wavelength", "%s", BAD_SIZE, "1.2",
     {"WAVELENGTH": 1.2, "DISTANCE": 100, "PIXEL_SIZE": 0.0707},
     {"WAVELENGTH": 1.0, "DISTANCE": 100, "PIXEL_SIZE": 0.0707}),
    # Its beam centre from the Beam_xy comment: absent, the image's middle (263 // 2, 236 // 2).
    # An x beyond 10000 (or no number) is no centre by the comment's own rule, without a message.
    ("cif", cif_geo, "beam centre x", "(%s, 120.0) pixels", BAD + ["20000"], "100.0",
     geometry(100, 1.7712, 0.0707, 100, 120, 236), geometry(100, 1.7712, 0.0707, 131, 118, 236)),
    ("cif", cif_geo, "beam centre y", "(100.0, %s) pixels", BAD + ["5e9"], "120.0",
     geometry(100, 1.7712, 0.0707, 100, 120, 236), geometry(100, 1.7712, 0.0707, 131, 118, 236)),
    # mar345: absent values keep the binary header's words, which the listing shows; only the
    # message and a sane output are checked. The words there (fabio's: 1e-19 and less) are no
    # size either, and are refused after the text's value (MAR345_WORDS).
    ("mar345", mar345_geo, "DISTANCE", "%s", BAD_SIZE, "300.0", None, None),
    ("mar345", mar345_geo, "WAVELENGTH", "%s", BAD_SIZE, "1.2", None, None),
    ("mar345", mar345_geo, "PIXEL", "LENGTH %s HEIGHT 150", BAD_SIZE, "100", None, None),
    ("mar345", mar345_geo, "CENTER", "X %s Y 49.5", BAD, "20.5", None, None),
    # R-AXIS (600 x 5) and MarCCD (11 x 7) binary fields: absent is 0, which these formats
    # leave unset (no wavelength or distance written, the pixel 0.0707 mm, the centre at the
    # image's middle, (300, 2) and (5, 3)); MarCCD puts 100 mm for a distance of 0.
    # Old Mar image plate: an absent pixel size is 0, read as the plates' 0.15 mm. (A wavelength
    # or distance no IEEE header holds makes the header read as VAX floats.)
    ("oldmar", oldmar_geo, "p_x", None, [math.nan, -math.inf, 3e38, -0.1], 0.1,
     {"PIXEL_SIZE": 0.1}, {"PIXEL_SIZE": 0.15}),
    ("raxis", raxis_geo, "wave", None, [math.nan, math.inf, -math.inf, 3e38, -1.5], 0.9,
     dict(RAXIS_BASE, WAVELENGTH=0.9), dict(RAXIS_BASE, WAVELENGTH=None)),
    ("raxis", raxis_geo, "camera", None, [math.nan, -math.inf, 3e38, -180], 250,
     dict(RAXIS_BASE, DISTANCE=250), dict(RAXIS_BASE, DISTANCE=None)),
    ("raxis", raxis_geo, "pix_size", None, [math.nan, math.inf, -0.1], 0.125,
     geometry(180, 1.5418, 0.125, 10.5, 20.25, 5), geometry(180, 1.5418, 0.0707, 10.5, 20.25, 5)),
    ("raxis", raxis_geo, "xray x", None, [math.nan, -math.inf, 3e38], 100.5,
     geometry(180, 1.5418, 0.1, 100.5, 20.25, 5), geometry(180, 1.5418, 0.1, 300, 2, 5)),
    ("marccd", marccd_geo, "lambda", None, [-100000, 2**31 - 1], 90000,
     dict(MARCCD_BASE, WAVELENGTH=0.9), dict(MARCCD_BASE, WAVELENGTH=None)),
    ("marccd", marccd_geo, "rasterx", None, [-79000], 100000,
     geometry(150, 1.0, 0.1, 0.9, 3.5, 7), geometry(150, 1.0, 0.0707, 0.9, 3.5, 7)),
    ("marccd", marccd_geo, "distance", None, [-150000, 2**31 - 1], 250000,
     dict(MARCCD_BASE, DISTANCE=250), dict(MARCCD_BASE, DISTANCE=100)),
    ("marccd", marccd_geo, "beam_x", None, [2**31 - 1, -2**31], 5500,
     geometry(150, 1.0, 0.079, 5.5, 3.5, 7), geometry(150, 1.0, 0.079, 5, 3, 7)),
]

# How closely the written numbers ("%1.3f", "%1.6f", "%1.2f") must match.
TOLERANCE = {"DISTANCE": 0.0006, "WAVELENGTH": 1e-6, "PIXEL_SIZE": 1e-6,
             "BEAM_CENTER_X": 0.0051, "BEAM_CENTER_Y": 0.0051, "OSC_START": 1e-9}


def smv_output(path):
    """An SMV file's header keys and values (the last line of each key)."""
    with open(path, "rb") as f:
        return smv_keys(f.read())[0]


# The binary words a mar345 file's text leaves in the record, refused when they are no size.
MAR345_WORDS = re.compile(r"header value (distance|lambda|p_x) = [0-9.e+-]+ does not fit$")

MARCCD_UNITS = {"lambda": 0.00001, "rasterx": 0.000001, "distance": 0.001, "beam_x": 0.001}


def shown_value(fmt, key, value):
    """The value as the refusal names it: a text value's first 40 characters; a binary field's
    value in the record's unit with "%g"."""
    if fmt in ("raxis", "oldmar"):
        return "%g" % struct.unpack("<f", struct.pack("<f", value))[0]
    if fmt == "marccd":
        return "%g" % (value * MARCCD_UNITS[key])
    if fmt == "cif" and key == "beam centre x":  # never said (see its row)
        return None
    if fmt in ("cif", "hdf5"):  # as CBFlib (or sscanf) reads it, as the HDF5 listing shows it
        return "%g" % float(value)
    return value[:40]


class HeaderReals(unittest.TestCase):
    def check(self, fmt, path, key, shown, want, image):
        """path through -sa: read as written, with shown refused once under key (or nothing
        refused when shown is None) and the output geometry want."""
        out = os.path.join(scratch("header_reals_out"), os.path.basename(path) + ".img")
        if os.path.exists(out):
            os.remove(out)
        options = ["-norotate"] if fmt == "oldmar" else []  # the fixture's values as stored
        rc, _, err = run(["-sa", "-smv32bits"] + options + [path, out],
                         env={"NO_RYZO_BEAM_CENTER": "1"})
        err = err.decode(errors="replace")
        self.assertEqual(rc, 0, err)
        np.testing.assert_array_equal(read_smv32(out), image)
        refused = [l for l in err.splitlines() if "header value" in l
                   and not (fmt == "mar345" and MAR345_WORDS.search(l))]
        if shown is None:
            self.assertEqual(refused, [])
        else:
            self.assertEqual(refused, ["ryzo: %s: header value %s = %s does not fit"
                                       % (path, key, shown)])
        got = smv_output(out)
        for k, v in got.items():
            if k in TOLERANCE:
                self.assertTrue(math.isfinite(float(v)), (k, v))
        if fmt == "smv" and shown is not None:  # the bad value is not copied either
            self.assertNotIn(shown, "".join(got.values()))
        if want is None:  # sane: finite, and in the ranges of the quantities
            self.assertLessEqual(float(got.get("DISTANCE", 0)), 100000)
            self.assertLessEqual(float(got.get("WAVELENGTH", 0)), 1000)
            self.assertLessEqual(abs(float(got.get("BEAM_CENTER_X", 0))), 100000)
            return
        for k, v in want.items():
            if v is None:
                self.assertNotIn(k, got)
            else:
                self.assertAlmostEqual(float(got[k]), v, delta=TOLERANCE[k], msg=k)

    def impossible_values_count_as_absent(self, formats):
        """Each of REAL_CASES of the given formats: its control read as written, each bad value
        refused once and read as absent."""
        makers = {"bruker": lambda: expected(fixtures("make_bruker"), "v100"),
                  "mar345": lambda: expected(fixtures("make_mar"), "m345"),
                  "oldmar": lambda: expected(fixtures("make_mar"), "old_le"),
                  "raxis": lambda: expected(fixtures("make_raxis"), "be"),
                  "marccd": lambda: expected(fixtures("make_marccd"), "le"),
                  "cif": fit2d_image}
        images = {}
        for fmt in formats:
            if fmt == "cif" and not real_file_there(os.path.basename(FIT2D)):
                continue
            images[fmt] = makers[fmt]() if fmt in makers else IMAGE
        suffix = {"smv": "img", "minicbf": "cbf", "edf": "edf", "bruker": "sfrm",
                  "mar345": "mar2300", "cif": "cbf", "oldmar": "image", "hdf5": "h5",
                  "raxis": "osc", "marccd": "mccd"}
        n = 0
        for fmt, make, key, template, bad, control, want_control, want_absent in REAL_CASES:
            if fmt not in images:
                continue
            for value in [control] + bad:
                n += 1
                name = "real_%d.%s" % (n, suffix[fmt])
                written = value if template is None else template % value
                with self.subTest(format=fmt, key=key, value=str(value)[:20]):
                    path = make(name, key, written)
                    if value is control:
                        self.check(fmt, path, key, None, want_control, images[fmt])
                    else:
                        self.check(fmt, path, key, shown_value(fmt, key, value), want_absent,
                                   images[fmt])
        return n

    # The readers in three tests of about 80 runs each, so that no part runs long.
    def test_impossible_values_count_as_absent_in_text_headers(self):
        self.assertEqual(self.impossible_values_count_as_absent(["smv", "edf"]), 72)

    def test_impossible_values_count_as_absent_in_cbf_and_hdf5(self):
        n = self.impossible_values_count_as_absent(["minicbf", "cif", "hdf5"])
        self.assertEqual(n, 81 if real_file_there(os.path.basename(FIT2D)) else 60)

    def test_impossible_values_count_as_absent_in_binary_headers(self):
        self.assertEqual(self.impossible_values_count_as_absent(
            ["bruker", "mar345", "oldmar", "raxis", "marccd"]), 94)


# ---- What ryzo writes, it reads back -------------------------------------------------------

def f32(v):
    """v as the image record holds it (a 32-bit float)."""
    return float(np.float32(v))


def ends(x_mm, y_mm):
    """The centre keys for pixel x = -1e6, y = +1e6 and the other way round, given the mm of
    each coordinate's pixel."""
    return [({"BEAM_CENTER_X": x_mm(-1e6), "BEAM_CENTER_Y": y_mm(1e6)}),
            ({"BEAM_CENTER_X": x_mm(1e6), "BEAM_CENTER_Y": y_mm(-1e6)})]


def centre(p, h):
    """The mm of the SMV writer for internal pixel x and row y at pixel size p, image height h."""
    return (lambda x: (x + 0.5) * f32(p)), (lambda y: (h - 1 - y + 0.5) * f32(p))


SMV_X, SMV_Y = centre(0.1, H)
CBF_X, CBF_Y = centre(0.172, H)
M345_X, M345_Y = centre(0.15, 100)
RAXIS_X, RAXIS_Y = centre(0.1, 5)
MARCCD_X, MARCCD_Y = centre(0.079, 7)
BRUKER_X, BRUKER_Y = centre(5 / 36.954918, 24)
PAIRS = ["%d %d" % (-1e6, 1e6), "%d %d" % (1e6, -1e6)]  # x then y: both ends of both
# The centre (31.5, 23.5) of the mini-CBF, EDF and HDF5 files in pixels of 0.001 mm: "%1.2f"
# would move it by pixels.
TINY = {"BEAM_CENTER_X": centre(0.001, H)[0](31.5), "BEAM_CENTER_Y": centre(0.001, H)[1](23.5)}
# A pixel of more digits than "%1.6f" holds: 5e-6 of it would move a far centre by 5 pixels.
FINE_X, FINE_Y = centre(0.0751234, H)

# (format, key, the value as the file writes it, the SMV keys it gives). The extreme values
# every reader accepts, in its own unit: sizes from 0.001 mm or A (a pixel size above 10 is
# micrometres: 10000 is 10 mm) to 100 m, 1000 A and 10 mm; centres from -1e6 to 1e6 pixels;
# two-theta from -360 to 360 degrees, rotations from -1e5 to 1e5 (copied by SMV alone).
TRIP = [("smv", "DISTANCE", "0.001", {"DISTANCE": 0.001}),
        ("smv", "DISTANCE", "100000", {"DISTANCE": 100000}),
        ("smv", "WAVELENGTH", "0.001", {"WAVELENGTH": 0.001}),
        ("smv", "WAVELENGTH", "1000", {"WAVELENGTH": 1000}),
        ("smv", "PIXEL_SIZE", "0.001", {"PIXEL_SIZE": 0.001}),
        ("smv", "PIXEL_SIZE", "10000", {"PIXEL_SIZE": 10}),
        ("smv", "BEAM_CENTER_X", "%.2f" % SMV_X(-1e6), {"BEAM_CENTER_X": SMV_X(-1e6)}),
        ("smv", "BEAM_CENTER_X", "%.2f" % SMV_X(1e6), {"BEAM_CENTER_X": SMV_X(1e6)}),
        ("smv", "BEAM_CENTER_Y", "%.2f" % SMV_Y(-1e6), {"BEAM_CENTER_Y": SMV_Y(-1e6)}),
        ("smv", "BEAM_CENTER_Y", "%.2f" % SMV_Y(1e6), {"BEAM_CENTER_Y": SMV_Y(1e6)}),
        ("smv", "RX_SPATIAL_BEAM_POSITION", PAIRS[0], ends(SMV_X, SMV_Y)[0]),
        ("smv", "RX_SPATIAL_BEAM_POSITION", PAIRS[1], ends(SMV_X, SMV_Y)[1]),
        ("smv", "TWOTHETA", "-360", {"TWOTHETA": -360}),
        ("smv", "TWOTHETA", "360", {"TWOTHETA": 360}),
        ("smv", "OSC_START", "-100000", {"OSC_START": -100000}),
        ("smv", "OSC_RANGE", "100000", {"OSC_RANGE": 100000}),
        ("minicbf", "Detector_distance", "1e-6 m", {"DISTANCE": 1}),  # below 2 mm: metres
        ("minicbf", "Detector_distance", "100 m", {"DISTANCE": 100000}),
        ("minicbf", "Wavelength", "0.001 A", {"WAVELENGTH": 0.001}),
        ("minicbf", "Wavelength", "1000 A", {"WAVELENGTH": 1000}),
        ("minicbf", "Pixel_size", "1e-6 m x 1e-6 m", dict(TINY, PIXEL_SIZE=0.001)),
        ("minicbf", "Pixel_size", "10 m x 10 m", {"PIXEL_SIZE": 10}),
        ("minicbf", "Beam_xy", "(-1000000, 1000000) pixels", ends(CBF_X, CBF_Y)[0]),
        ("minicbf", "Beam_xy", "(1000000, -1000000) pixels", ends(CBF_X, CBF_Y)[1]),
        ("minicbf", "Detector_2theta", "-360 deg.", {}),
        ("minicbf", "Detector_2theta", "360 deg.", {}),
        ("minicbf", "Start_angle", "-100000 deg.", {}),
        ("minicbf", "Angle_increment", "100000 deg.", {}),
        ("edf", "SampleDistance", "1e-6", {"DISTANCE": 0.001}),
        ("edf", "SampleDistance", "100", {"DISTANCE": 100000}),
        ("edf", "DISTANCE", "0.001", {"DISTANCE": 0.001}),
        ("edf", "WaveLength", "1e-13", {"WAVELENGTH": 0.001}),
        ("edf", "WaveLength", "1e-7", {"WAVELENGTH": 1000}),
        ("edf", "Psize_1", "1e-6", dict(TINY, PIXEL_SIZE=0.001)),
        ("edf", "Psize_1", "10", {"PIXEL_SIZE": 10}),
        ("edf", "Center_1", "-1000000", {"BEAM_CENTER_X": SMV_X(-1e6)}),
        ("edf", "Center_1", "1000000", {"BEAM_CENTER_X": SMV_X(1e6)}),
        ("edf", "Center_2", "-1000000", {"BEAM_CENTER_Y": SMV_Y(-1e6)}),
        ("edf", "Center_2", "1000000", {"BEAM_CENTER_Y": SMV_Y(1e6)}),
        ("edf", "TWOTHETA", "-360", {}),
        ("edf", "TWOTHETA", "360", {}),
        ("hdf5", "detector_distance", "1e-6", {"DISTANCE": 0.001}),
        ("hdf5", "detector_distance", "100000", {"DISTANCE": 100000}),
        ("hdf5", "wavelength", "0.001", {"WAVELENGTH": 0.001}),
        ("hdf5", "wavelength", "19.99", {"WAVELENGTH": 19.99}),  # longer ones are energies
        ("hdf5", "PIXEL_SIZE", "1e-6", dict(TINY, PIXEL_SIZE=0.001)),
        ("hdf5", "PIXEL_SIZE", "10000", {"PIXEL_SIZE": 10}),
        ("hdf5", "BEAM_CENTER_X", "-1000000", {"BEAM_CENTER_X": SMV_X(-1e6)}),
        ("hdf5", "BEAM_CENTER_X", "1000000", {"BEAM_CENTER_X": SMV_X(1e6)}),
        ("hdf5", "BEAM_CENTER_Y", "-1000000", {"BEAM_CENTER_Y": SMV_Y(-1e6)}),
        ("hdf5", "BEAM_CENTER_Y", "1000000", {"BEAM_CENTER_Y": SMV_Y(1e6)}),
        ("hdf5_fine", "BEAM_CENTER_X", "1000000",
         {"PIXEL_SIZE": 0.0751234, "BEAM_CENTER_X": FINE_X(1e6)}),
        ("hdf5_fine", "BEAM_CENTER_Y", "1000000",
         {"PIXEL_SIZE": 0.0751234, "BEAM_CENTER_Y": FINE_Y(1e6)}),
        # Values of more digits than the usual "%1.3f" and "%1.6f" keep them.
        ("edf", "SampleDistance", "0.1501234", {"DISTANCE": 150.1234}),
        ("minicbf", "Wavelength", "0.97948486 A", {"WAVELENGTH": 0.97948486}),
        ("cif", "wavelength", "0.001", {"WAVELENGTH": 0.001}),
        ("cif", "wavelength", "1000", {"WAVELENGTH": 1000}),
        ("mar345", "DISTANCE", "0.001", {"DISTANCE": 0.001}),
        ("mar345", "DISTANCE", "100000", {"DISTANCE": 100000}),
        ("mar345", "WAVELENGTH", "0.001", {"WAVELENGTH": 0.001}),
        ("mar345", "WAVELENGTH", "1000", {"WAVELENGTH": 1000}),
        ("mar345", "PIXEL", "LENGTH 0.001 HEIGHT 150", {"PIXEL_SIZE": 0.001}),
        ("mar345", "PIXEL", "LENGTH 10000 HEIGHT 150", {"PIXEL_SIZE": 10}),
        ("mar345", "CENTER", "X -1000000 Y 1000000", ends(M345_X, M345_Y)[0]),
        ("mar345", "CENTER", "X 1000000 Y -1000000", ends(M345_X, M345_Y)[1]),
        ("bruker", "DISTANC", "0.0001 12.8", {"DISTANCE": 0.001}),  # cm
        ("bruker", "DISTANC", "10000.0 12.8", {"DISTANCE": 100000}),
        ("bruker", "WAVELEN", "0.001 0.7093", {"WAVELENGTH": 0.001}),
        ("bruker", "WAVELEN", "1000 0.7093", {"WAVELENGTH": 1000}),
        ("bruker", "DETTYPE", "CMOS 5000 1.004", {"PIXEL_SIZE": 0.001}),  # 5 / pixels per cm
        ("bruker", "DETTYPE", "CMOS 0.0005 1.004", {"PIXEL_SIZE": 10}),
        ("bruker", "ANGLES", "-360 39.1", {}),  # the swing moves the centre: no key to compare
        ("bruker", "ANGLES", "360 39.1", {}),
        # Unswung (ANGLES 0), so that the centre is the one given.
        ("bruker", "CENTER", PAIRS[0] + " 0 0", ends(BRUKER_X, BRUKER_Y)[0]),
        ("bruker", "CENTER", PAIRS[1] + " 0 0", ends(BRUKER_X, BRUKER_Y)[1]),
        ("oldmar", "p_x", 0.001, {"PIXEL_SIZE": 0.001}),
        ("oldmar", "p_x", 10000.0, {"PIXEL_SIZE": 10}),
        ("raxis", "wave", 0.001, {"WAVELENGTH": 0.001}),
        ("raxis", "wave", 1000.0, {"WAVELENGTH": 1000}),
        ("raxis", "camera", 0.001, {"DISTANCE": 0.001}),
        ("raxis", "camera", 100000.0, {"DISTANCE": 100000}),
        ("raxis", "pix_size", 0.001, {"PIXEL_SIZE": 0.001}),
        ("raxis", "pix_size", 10000.0, {"PIXEL_SIZE": 10}),
        ("raxis", "xray x", -1e6, {"BEAM_CENTER_X": RAXIS_X(-1e6)}),
        ("raxis", "xray y", 1e6, {"BEAM_CENTER_Y": RAXIS_Y(1e6)}),
        ("marccd", "lambda", 100, {"WAVELENGTH": 0.001}),  # 1e-5 A
        ("marccd", "lambda", 99999999, {"WAVELENGTH": 999.99999}),  # 1e8 x 1e-5 is past 1000
        ("marccd", "distance", 1, {"DISTANCE": 0.001}),  # micrometres
        ("marccd", "distance", 100000000, {"DISTANCE": 100000}),
        ("marccd", "rasterx", 1000, {"PIXEL_SIZE": 0.001}),  # nanometres
        ("marccd", "rasterx", 2**31 - 1, {"PIXEL_SIZE": 2.147483647}),  # all 32 bits hold
        ("marccd", "beam_x", 10**9, {"BEAM_CENTER_X": MARCCD_X(1e6)}),  # 1/1000 pixel
        ("marccd", "beam_y", -10**9, {"BEAM_CENTER_Y": MARCCD_Y(-1e6)}),
]

# Just outside the ends: refused, with the message.
OUTSIDE = [("smv", "DISTANCE", "0.00099"),
           ("smv", "BEAM_CENTER_X", "%.2f" % SMV_X(-1e6 - 1)),
           ("smv", "BEAM_CENTER_Y", "%.2f" % SMV_Y(1e6 + 1)),
           ("minicbf", "Wavelength", "0.00099 A"),
           ("hdf5", "detector_distance", "9e-7"),
           ("hdf5", "BEAM_CENTER_Y", "1000010"),  # the listing shows 6 digits
           ("bruker", "DETTYPE", "CMOS 5001 1.004")]

# Each format's fixture maker (name, key, value) and file suffix.
TRIP_MAKERS = {"smv": (smv_geo, "img"), "minicbf": (minicbf_geo, "cbf"), "edf": (edf_geo, "edf"),
               "hdf5": (hdf5_geo, "h5"), "cif": (cif_geo, "cbf"),
               "hdf5_fine": (lambda n, k, v: hdf5_geo(n, k, v, PIXEL_SIZE=75.1234e-6), "h5"),
               "mar345": (mar345_geo, "mar2300"),
               "bruker": (lambda n, k, v: bruker(n, k, v, ("ANGLES", "0 39.1"))
                          if k == "CENTER" else bruker(n, k, v), "sfrm"),
               "oldmar": (oldmar_geo, "image"), "raxis": (raxis_geo, "osc"),
               "marccd": (marccd_geo, "mccd")}


def smv_pixel(keys, key):
    """The whole pixel the SMV reader takes from a centre key, counted from the lower left."""
    return round(float(keys[key]) / f32(float(keys["PIXEL_SIZE"])) - 0.5)  # ties to even


TRIP_KEYS = ("DISTANCE", "WAVELENGTH", "PIXEL_SIZE", "BEAM_CENTER_X", "BEAM_CENTER_Y",
             "TWOTHETA", "OSC_START", "OSC_RANGE")


class WrittenReadsBack(unittest.TestCase):
    """Every geometry value a reader accepts is written to SMV within the SMV reader's ranges,
    with digits enough to read back as itself."""

    def convert(self, src, out, *options):
        """src to the SMV file out: its geometry keys and the lines said about header values."""
        if os.path.exists(out):
            os.remove(out)
        options = list(options) + (["-norotate"] if src.endswith(".image") else [])
        rc, _, err = run(["-sa", "-smv32bits"] + options + [src, out],
                         env={"NO_RYZO_BEAM_CENTER": "1"})
        err = err.decode(errors="replace")
        self.assertEqual(rc, 0, err)
        said = [l for l in err.splitlines() if "header value" in l or "not usable" in l]
        keys = smv_output(out)
        return {k: v for k, v in keys.items() if k in TRIP_KEYS}, said

    def make(self, fmt, n, key, value):
        make, ext = TRIP_MAKERS[fmt]
        return make("trip_%d.%s" % (n, ext), key, value)

    def rows(self, table):
        for n, row in enumerate(table):
            if row[0] == "cif" and not real_file_there(os.path.basename(FIT2D)):
                continue
            yield n, row

    def test_extreme_values_read_back_the_same(self):
        out = scratch("header_trip_out")
        for n, (fmt, key, value, want) in self.rows(TRIP):
            with self.subTest(format=fmt, key=key, value=value):
                first, said = self.convert(self.make(fmt, n, key, value),
                                           os.path.join(out, "a%d.img" % n))
                self.assertEqual(said, [])
                for k, v in want.items():
                    self.assertIn(k, first)
                    if k.startswith("BEAM"):  # within a quarter of a pixel
                        self.assertAlmostEqual(float(first[k]), v, msg=k, delta=abs(v) * 1e-7
                                               + f32(float(first["PIXEL_SIZE"])) / 4)
                    else:  # the float the reader holds
                        self.assertEqual(f32(float(first[k])), f32(v), k)
                again, said = self.convert(os.path.join(out, "a%d.img" % n),
                                           os.path.join(out, "b%d.img" % n))
                self.assertEqual(said, [])
                self.assertEqual(again.keys(), first.keys())
                for k, v in first.items():
                    if k.startswith("BEAM"):  # the same pixel
                        self.assertEqual(smv_pixel(again, k), smv_pixel(first, k), k)
                    else:
                        self.assertEqual(again[k], v, k)

    def test_values_past_the_ends_are_refused(self):
        out = scratch("header_trip_out")
        for n, (fmt, key, value) in self.rows(OUTSIDE):
            with self.subTest(format=fmt, key=key, value=value):
                path = self.make(fmt, 1000 + n, key, value)
                shown = "%g" % float(value) if fmt == "hdf5" else value.split()[
                    1 if fmt == "bruker" else 0]
                _, said = self.convert(path, os.path.join(out, "o%d.img" % n))
                self.assertEqual(said, ["ryzo: %s: header value %s = %s does not fit"
                                        % (path, key, shown)])

    def test_a_setting_no_reader_takes_is_refused(self):
        # A user's setting out of its range is refused where it is given, before anything is
        # read or written (test_geometry_settings holds the table of every range's ends).
        out = scratch("header_trip_out")
        src = smv_geo("trip_fixed.img", "DISTANCE", "150")
        for option, value, key in [("-distance", "200000", "DISTANCE"),
                                   ("-wavelength", "0.0005", "WAVELENGTH")]:
            with self.subTest(option=option):
                path = os.path.join(out, "f.img")
                if os.path.exists(path):
                    os.remove(path)
                rc, _, err = run(["-sa", "-smv32bits", option, value, src, path],
                                 env={"NO_RYZO_BEAM_CENTER": "1"})
                self.assertEqual(rc, 255)
                self.assertRegex(err.decode(), r"ryzo: %s %s is outside its range: a %s is "
                                 % (option, value, key.lower()))
                self.assertFalse(os.path.exists(path))

    def test_a_centre_swung_beyond_the_range_is_not_written(self):
        # Bruker's centre at row 1e6, moved 152 rows on by the swing of ANGLES' 10 degrees: no
        # reader takes that, so the output has no centre (and reads as the image's middle).
        path = bruker("trip_swung.sfrm", "CENTER", "7.5 1000000 0 0")
        out = scratch("header_trip_out")
        first, said = self.convert(path, os.path.join(out, "swung.img"))
        self.assertEqual(len(said), 1)
        self.assertRegex(said[0], r"beam centre 7\.5 1\.00015e\+06 is not usable; ignored$")
        self.assertNotIn("BEAM_CENTER_X", first)
        self.assertNotIn("BEAM_CENTER_Y", first)
        again, said = self.convert(os.path.join(out, "swung.img"), os.path.join(out, "s2.img"))
        self.assertEqual(said, [])
        for k, v in centre_mm(8, 12, f32(5 / 36.954918), 24).items():
            self.assertAlmostEqual(float(again[k]), v, delta=0.005, msg=k)


if __name__ == "__main__":
    unittest.main()
