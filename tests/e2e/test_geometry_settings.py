"""The geometry a user sets on the command line, through the real program's SMV conversion: a
value outside its quantity's range is refused where it is given (a message naming the option, the
value and the range; status 255; no output), and every value accepted is written so that
converting the output again, with the same option or without it, gives the same header values
and the same beam-centre pixel. A pixel size above 10 is micrometres, as in headers."""
import os
import unittest

import numpy as np

from ryzo_e2e import convert, scratch, smv_keys

OUT = scratch("geometry_settings")
W, H = 64, 48
IMAGE = (np.arange(W * H, dtype="<u2").reshape(H, W) * 3)
# The source's centre lies far off the frame (1500 pixels of 0.1 mm along x), so that a centre
# written in another pixel size than the header's reads back many pixels away.
SOURCE_KEYS = {"PIXEL_SIZE": "0.1", "DISTANCE": "150", "WAVELENGTH": "0.9795",
               "BEAM_CENTER_X": "150.05", "BEAM_CENTER_Y": "2.35"}

DISTANCE = "a distance is 0.001 to 100000 mm"
WAVELENGTH = "a wavelength is 0.001 to 1000 Angstrom"
PIXEL = "a pixel size is 0.001 to 10 mm (a value above 10 is micrometres, up to 10000)"
TWOTHETA = "a two-theta is -360 to 360 degrees"

# (option, value, what the output's key then reads: the value in mm, A or degrees; None when
# the value is refused with the range named). At, just inside and just outside each end.
CASES = [
    ("-distance", "0.001", 0.001), ("-distance", "0.0011", 0.0011),
    ("-distance", "0.0009999", None), ("-distance", "100000", 100000),
    ("-distance", "99999.99", 99999.99), ("-distance", "100000.01", None),
    ("-distance", "1e-310", None), ("-distance", "0", None), ("-distance", "-150", None),
    ("-wavelength", "0.001", 0.001), ("-wavelength", "0.0011", 0.0011),
    ("-wavelength", "0.0009", None), ("-wavelength", "1000", 1000),
    ("-wavelength", "999.999", 999.999), ("-wavelength", "1000.5", None),
    ("-wavelength", "1e-310", None), ("-wavelength", "0", None),
    ("-pixelsize", "0.001", 0.001), ("-pixelsize", "0.0011", 0.0011),
    ("-pixelsize", "0.0009", None), ("-pixelsize", "10", 10),  # 10 is still mm
    ("-pixelsize", "10.5", 0.0105),  # above 10: micrometres
    ("-pixelsize", "20", 0.02), ("-pixelsize", "172", 0.172),
    ("-pixelsize", "9999.9", 9.9999), ("-pixelsize", "10000", 10),
    ("-pixelsize", "10000.5", None), ("-pixelsize", "1e-310", None), ("-pixelsize", "0", None),
    # Within 0.001 mm of the header's 0.1: written all the same, with the centre in its pixels.
    ("-pixelsize", "0.1009", 0.1009),
    ("-twotheta", "-360", -360), ("-twotheta", "360", 360), ("-twotheta", "1e-310", 1e-310),
    ("-twotheta", "360.5", None), ("-twotheta", "-361", None),
]
RANGES = {"-distance": DISTANCE, "-wavelength": WAVELENGTH, "-pixelsize": PIXEL,
          "-twotheta": TWOTHETA}
KEYS = {"-distance": "DISTANCE", "-wavelength": "WAVELENGTH", "-pixelsize": "PIXEL_SIZE"}
GEOMETRY = ("DISTANCE", "WAVELENGTH", "PIXEL_SIZE", "BEAM_CENTER_X", "BEAM_CENTER_Y")


def f32(v):
    return float(np.float32(v))


def mm_of(written):
    """A pixel size as written, in mm: above 10 it is micrometres."""
    v = f32(float(written))
    return v / 1000 if v > 10 else v


def write_smv(name, keys):
    path = os.path.join(OUT, name)
    head = "{\nHEADER_BYTES=  512;\nDIM=2;\nTYPE=unsigned_short;\nBYTE_ORDER=little_endian;\n"
    head += "SIZE1=%d;\nSIZE2=%d;\n" % (W, H)
    head += "".join("%s=%s;\n" % kv for kv in keys.items()) + "}\f\n"
    with open(path, "wb") as f:
        f.write(head.encode().ljust(512) + IMAGE.tobytes())
    return path


def header(path):
    with open(path, "rb") as f:
        return smv_keys(f.read())[0]


def centre_pixels(keys):
    """The whole pixels (from the lower left) that the header's centre stands for, each
    millimetre value taken in the header's pixel size (ties to even, as the reader rounds)."""
    p = mm_of(keys["PIXEL_SIZE"])
    return tuple(round(float(keys[k]) / p - 0.5) for k in ("BEAM_CENTER_X", "BEAM_CENTER_Y"))


# Conversions here leave the per-folder beam-centre file alone: each centre comes from its header.
NO_BEAM_FILE = {"NO_RYZO_BEAM_CENTER": "1"}


class GeometrySettings(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.src = write_smv("source.img", SOURCE_KEYS)

    def test_each_range_at_inside_and_outside_its_ends(self):
        for n, (option, value, want) in enumerate(CASES):
            with self.subTest(option=option, value=value):
                out = os.path.join(OUT, "first_%d.img" % n)
                if os.path.exists(out):  # an earlier run's
                    os.remove(out)
                before = sorted(os.listdir(OUT))
                rc, _, err = convert(self.src, out, option, value, env=NO_BEAM_FILE)
                if want is None:
                    self.assertEqual(rc, 255, err)
                    self.assertIn(("ryzo: %s %s is outside its range: %s\n"
                                   % (option, value, RANGES[option])).encode(), err)
                    self.assertEqual(sorted(os.listdir(OUT)), before)  # nothing written
                    continue
                self.assertEqual(rc, 0, err)
                first = header(out)
                key = KEYS.get(option)
                if key:
                    self.assertEqual(f32(float(first[key])), f32(want), key)
                # The source's centre, 150.05 mm and 2.35 mm from the lower left, in the
                # pixels of the pixel size in force.
                p = f32(want) if option == "-pixelsize" else 0.1
                p = f32(p)
                self.assertEqual(centre_pixels(first),
                                 (round(150.05 / p - 0.5), round(2.35 / p - 0.5)))
                # Converted again, with the option and without: the same values, byte for byte.
                for label, options in (("again", [option, value]), ("plain", [])):
                    again = os.path.join(OUT, "%s_%d.img" % (label, n))
                    rc, _, err = convert(out, again, *options, env=NO_BEAM_FILE)
                    self.assertEqual(rc, 0, err)
                    second = header(again)
                    self.assertEqual({k: second.get(k) for k in GEOMETRY},
                                     {k: first.get(k) for k in GEOMETRY}, label)

    def test_a_header_pixel_size_in_micrometres_keeps_its_centre(self):
        # 172 micrometres: the centre 20 mm from the left edge is pixel 116 of 0.172 mm.
        src = write_smv("micrometres.img", dict(SOURCE_KEYS, PIXEL_SIZE="172",
                                                BEAM_CENTER_X="20", BEAM_CENTER_Y="4"))
        out = os.path.join(OUT, "micrometres_out.img")
        rc, _, err = convert(src, out, env=NO_BEAM_FILE)
        self.assertEqual(rc, 0, err)
        first = header(out)
        self.assertEqual(f32(float(first["PIXEL_SIZE"])), f32(0.172))
        self.assertEqual(centre_pixels(first), (116, 23))
        again = os.path.join(OUT, "micrometres_again.img")
        rc, _, err = convert(out, again, env=NO_BEAM_FILE)
        self.assertEqual(rc, 0, err)
        self.assertEqual({k: header(again)[k] for k in GEOMETRY}, {k: first[k] for k in GEOMETRY})


if __name__ == "__main__":
    unittest.main()
