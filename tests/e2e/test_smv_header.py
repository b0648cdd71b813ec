"""SMV headers end to end: headers whose keys come in the orders real writers use, the beam
centre from every kind of centre key, and output headers that hold one value per key for every
input format and every option that sets a key. Inputs are written here with numpy, fabio,
tifffile and h5py; headers are read back with this file's own parser."""
import os
import subprocess
import unittest

import fabio.edfimage
import h5py
import numpy as np
import tifffile

from ryzo_e2e import HERE, PYTHON, convert, run, scratch

OUT = scratch("smv_header")
H, W = 40, 30  # SIZE2, SIZE1


def smv_bytes(lines, header_bytes, payload):
    """'{', the lines in the order given, '}', blanks up to header_bytes, then the payload."""
    text = "{\n" + "".join("%s;\n" % line for line in lines) + "}\f\n"
    assert len(text) <= header_bytes, "header does not fit"
    return text.encode("ascii").ljust(header_bytes, b" ") + payload


def write(name, data):
    path = os.path.join(OUT, name)
    with open(path, "wb") as f:
        f.write(data)
    return path


def header_lines(path):
    """(key, value) pairs of an SMV file's header in order, keys as the reader reads them:
    white space dropped, upper case."""
    with open(path, "rb") as f:
        data = f.read()
    size = int(data[data.index(b"HEADER_BYTES=") + 13:].split(b";")[0])
    text = data[:size].split(b"}")[0].decode("latin-1")
    pairs = []
    for line in text.splitlines()[1:]:
        if "=" in line:
            k, v = line.split("=", 1)
            pairs.append(("".join(k.split()).upper(), v.split(";")[0].strip()))
    return pairs, data, size


def values32(path):
    pairs, data, size = header_lines(path)
    keys = dict(pairs)
    assert keys["TYPE"] == "long_integer", keys["TYPE"]
    return np.frombuffer(data, "<i4", int(keys["SIZE1"]) * int(keys["SIZE2"]), size).reshape(
        int(keys["SIZE2"]), int(keys["SIZE1"]))


def converted(src, name, *options):
    """src converted (-sa, the options) to name in OUT: (exit status, its path, stderr text)."""
    out = os.path.join(OUT, name)
    rc, _, err = convert(src, out, *options, smv32=False)
    return rc, out, err.decode(errors="replace")


rng = np.random.default_rng(113)
U16 = rng.integers(0, 65536, (H, W)).astype(np.uint16)
S32 = rng.integers(-2**31, 2**31 - 1, (H, W)).astype(np.int32)


class KeyOrders(unittest.TestCase):
    def test_big_endian_headers_in_every_key_order(self):
        size = ["DIM=2", "SIZE1=%d" % W, "SIZE2=%d" % H]
        fill = ["FILLER_%02d=%s" % (i, "x" * 20) for i in range(16)]  # past the first 512
        cases = {
            "standard": (["HEADER_BYTES=  512", "DIM=2", "BYTE_ORDER=big_endian"] + size[1:], 512),
            "byte_order_before_header_bytes": (
                ["BYTE_ORDER=big_endian", "HEADER_BYTES= 1024"] + size + fill, 1024),
            "header_bytes_last": (size + ["BYTE_ORDER=big_endian", "HEADER_BYTES= 1024"] + fill,
                                  1024),
            "byte_order_in_second_block": (["HEADER_BYTES= 1024"] + size + fill +
                                           ["BYTE_ORDER=big_endian"], 1024),
            "lower_case_spaced": (["HEADER_BYTES= 1024", " byte_order = big_endian "] + size +
                                  fill, 1024),
        }
        for label, (lines, hb) in cases.items():
            for type_name, values in (("unsigned_short", U16), ("signed_int", S32)):
                src = write("order_%s_%s.img" % (label, type_name[:1]),
                            smv_bytes(lines + ["TYPE=" + type_name], hb,
                                      values.astype(values.dtype.newbyteorder(">")).tobytes()))
                with self.subTest(order=label, type=type_name):
                    rc, out, err = converted(src, "order_out.img", "-smv32bits")
                    self.assertEqual(rc, 0, err)
                    self.assertIn("Swapping Bytes...\n", err)
                    np.testing.assert_array_equal(values32(out), values)
                    pairs, _, _ = header_lines(out)
                    self.assertEqual([v for k, v in pairs if k == "BYTE_ORDER"],
                                     ["little_endian"])
                    # Converted again, the output stays little-endian with one BYTE_ORDER.
                    rc, again, err = converted(out, "order_again.img", "-smv32bits")
                    self.assertEqual(rc, 0, err)
                    self.assertNotIn("Swapping Bytes", err)
                    np.testing.assert_array_equal(values32(again), values)
                    self.assertEqual([v for k, v in header_lines(again)[0]
                                      if k == "BYTE_ORDER"], ["little_endian"])


def values16(path):
    pairs, data, size = header_lines(path)
    keys = dict(pairs)
    assert keys["TYPE"] == "unsigned_short", keys["TYPE"]
    return np.frombuffer(data, "<u2", int(keys["SIZE1"]) * int(keys["SIZE2"]), size).reshape(
        int(keys["SIZE2"]), int(keys["SIZE1"]))


class SixteenBitCopies(unittest.TestCase):
    def test_values_survive_the_copy_in_each_byte_order_and_option(self):
        # A 16-bit copy keeps the file's values as read; the options that move or change
        # values take the widening road. Both must give the same, bit for bit.
        lines = ["HEADER_BYTES=  512", "DIM=2", "SIZE1=%d" % W, "SIZE2=%d" % H,
                 "TYPE=unsigned_short"]
        for order, dtype in (("big_endian", ">u2"), ("little_endian", "<u2")):
            src = write("copy16_%s.img" % order, smv_bytes(lines + ["BYTE_ORDER=" + order], 512,
                                                          U16.astype(dtype).tobytes()))
            cases = [((), U16), (("-swap",), U16.byteswap()), (("-rotate", "180"), U16[::-1, ::-1]),
                     (("-sa_crop", "10x8+3+5"), U16[5:13, 3:13])]
            for options, want in cases:
                with self.subTest(order=order, options=options):
                    rc, out, err = converted(src, "copy16_out.img", *options)
                    self.assertEqual(rc, 0, err)
                    np.testing.assert_array_equal(values16(out), want)
                    self.assertEqual(dict(header_lines(out)[0])["BYTE_ORDER"], "little_endian")


class BeamCentreKeys(unittest.TestCase):
    def test_every_centre_key_reaches_the_output(self):
        # Internal pixels count from the upper left, millimetres from the lower left:
        # x_mm = (x + 0.5) p, y_mm = (H - 1 - y + 0.5) p; a centre in mm is first rounded to
        # the pixel x = nearest(x_mm / p - 0.5), y = H - 1 - nearest(y_mm / p - 0.5).
        p = 0.1
        cases = [
            # pixel centre (12, 7) with the pixel size only in PIXEL_SIZE
            (["PIXEL_SIZE=0.1", "RX_SPATIAL_BEAM_POSITION=12 7"], [], 1.25, 3.25),
            (["PIXEL_SIZE=0.1", "RX_SPATIAL_BEAM_POSITION=12 7"], ["-swap_beam_center"],
             0.75, 2.75),  # (7, 12)
            # pixel centre and pixel size from one key
            (["CCD_SPATIAL_DISTORTION_INFO=12 7 0.1 0.1"], [], 1.25, 3.25),
            # millimetres: 1.25 mm is pixel 12, 3.25 mm from the bottom is row 40-1-32 = 7
            (["PIXEL_SIZE=0.1", "BEAM_CENTER_X=1.25", "BEAM_CENTER_Y=3.25"], [], 1.25, 3.25),
            (["PIXEL_SIZE=0.1", "BEAM_CENTER_X=1.25", "BEAM_CENTER_Y=3.25"],
             ["-swap_beam_center"], 3.25, 1.25),
            # -flip_beam H mirrors y in mm: H p - 3.25 = 0.75; V mirrors x: W p - 1.25 = 1.75
            (["PIXEL_SIZE=0.1", "BEAM_CENTER_X=1.25", "BEAM_CENTER_Y=3.25"],
             ["-flip_beam", "H"], 1.25, 0.75),
            (["PIXEL_SIZE=0.1", "BEAM_CENTER_X=1.25", "BEAM_CENTER_Y=3.25"],
             ["-flip_beam", "V"], 1.75, 3.25),
        ]
        for i, (keys, options, want_x, want_y) in enumerate(cases):
            lines = ["HEADER_BYTES=  512", "DIM=2", "SIZE1=%d" % W, "SIZE2=%d" % H,
                     "TYPE=unsigned_short"] + keys
            src = write("centre_%d.img" % i, smv_bytes(lines, 512, U16.tobytes()))
            with self.subTest(keys=keys, options=options):
                rc, out, err = converted(src, "centre_out.img", *options)
                self.assertEqual(rc, 0, err)
                got = dict(header_lines(out)[0])
                self.assertEqual(got["BEAM_CENTER_X"], "%1.2f" % want_x)
                self.assertEqual(got["BEAM_CENTER_Y"], "%1.2f" % want_y)
                self.assertEqual(float(got["PIXEL_SIZE"]), p)


    def test_an_unknown_centre_is_the_middle_whichever_way_the_centre_file_is_set(self):
        # A NumPy array has no centre of its own. Each case runs in a folder of its own, with or
        # without a beam-centre file ("x y width height", internal pixels), and names the
        # centre's pixel (x, y) from the upper left; 50 x 40 has its middle at (25, 20).
        h, w = 40, 50
        cases = [  # label, options, environment, beam-centre file, pixel
            ("no file", [], {}, None, (25, 20)),
            ("option", ["-no_ryzo_beam_center"], {}, None, (25, 20)),
            ("environment", [], {"NO_RYZO_BEAM_CENTER": "1"}, None, (25, 20)),
            ("file", [], {}, "10 12 50 40", (10, 12)),
            ("file of another size", [], {}, "10 12 64 64", (25, 20)),
            ("file switched off", ["-no_ryzo_beam_center"], {}, "10 12 50 40", (25, 20)),
            ("command line", ["-no_ryzo_beam_center", "-beam_center", "7", "9"], {}, None,
             (7, 9)),
            ("command line over the file", ["-beam_center", "7", "9"], {}, "10 12 50 40",
             (7, 9)),
        ]
        for n, (label, options, env, beam_file, (bx, by)) in enumerate(cases):
            with self.subTest(label):
                d = scratch("unknown_centre_%d" % n)
                src = os.path.join(d, "a.npy")
                np.save(src, np.arange(h * w, dtype="<u2").reshape(h, w))
                centre_file = os.path.join(d, ".ryzo_beam_center")
                if beam_file:
                    with open(centre_file, "w") as f:
                        f.write(beam_file)
                elif os.path.exists(centre_file):
                    os.remove(centre_file)
                out = os.path.join(d, "a.img")
                rc, _, err = convert(src, out, *options, smv32=False, env=env)
                self.assertEqual(rc, 0, err)
                got = dict(header_lines(out)[0])
                p = float(got["PIXEL_SIZE"])
                self.assertAlmostEqual(float(got["BEAM_CENTER_X"]), (bx + 0.5) * p, delta=0.0051)
                self.assertAlmostEqual(float(got["BEAM_CENTER_Y"]), (h - 1 - by + 0.5) * p,
                                       delta=0.0051)


class Orientation(unittest.TestCase):
    def test_each_formats_centre_reaches_the_smv_header(self):
        # Each reader's centre in internal pixels (bx, by), as its header gives it; the SMV
        # output holds BEAM_CENTER_X = (bx + 0.5) p and BEAM_CENTER_Y = (H - 1 - by + 0.5) p,
        # millimetres from the lower left, with the output's pixel size p and height H.
        cases = [  # fixture script, file, (bx, by)
            ("make_edf", "u16.edf", (5.5, 3.25)),                # Center_1, Center_2
            ("make_raxis", "be.osc", (10.5, 20.25)),             # xray x, y
            ("make_marccd", "le.mccd", (0.9, 3.5)),              # beam_x, beam_y / 1000
            ("make_mar", "m345.mar2300", (50.5, 49.5)),          # CENTER X, Y
            ("make_cbf_fixtures", "mini_geometry.cbf", (612.5, 631.5)),  # Beam_xy
        ]
        done = {}
        for script, name, (bx, by) in cases:
            d = scratch("orient_" + script)
            if script not in done:
                subprocess.run([PYTHON, os.path.join(HERE, "..", "fixtures", script + ".py"), d],
                               check=True, stdout=subprocess.DEVNULL)
                done[script] = d
            with self.subTest(file=name):
                out = os.path.join(OUT, "orient.img")
                if os.path.exists(out):
                    os.remove(out)
                rc, _, err = run(["-sa", os.path.join(d, name), out],
                                 env={"NO_RYZO_BEAM_CENTER": "1"})
                self.assertEqual(rc, 0, err)
                got = dict(header_lines(out)[0])
                p, h = float(got["PIXEL_SIZE"]), int(got["SIZE2"])
                self.assertAlmostEqual(float(got["BEAM_CENTER_X"]), (bx + 0.5) * p, delta=0.0051)
                self.assertAlmostEqual(float(got["BEAM_CENTER_Y"]), (h - 1 - by + 0.5) * p,
                                       delta=0.0051)
        master = os.path.join(OUT, "geo_master.h5")  # beam_center_x 3.5, beam_center_y 2.5
        import sys
        sys.path.insert(0, os.path.join(HERE, "..", "fixtures"))
        import make_hdf5_fixtures
        make_hdf5_fixtures.write_geometry_master(OUT)
        out = os.path.join(OUT, "orient.img")
        os.remove(out)
        rc, _, err = run(["-sa", master, out], env={"NO_RYZO_BEAM_CENTER": "1"})
        self.assertEqual(rc, 0, err)
        got = dict(header_lines(out)[0])
        p, h = float(got["PIXEL_SIZE"]), int(got["SIZE2"])
        self.assertAlmostEqual(float(got["BEAM_CENTER_X"]), 4.0 * p, delta=0.0051)
        self.assertAlmostEqual(float(got["BEAM_CENTER_Y"]), (h - 3.0) * p, delta=0.0051)


class UniqueKeys(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        inputs = {}
        plain = ["HEADER_BYTES=  512", "DIM=2", "BYTE_ORDER=little_endian", "SIZE1=%d" % W,
                 "SIZE2=%d" % H, "TYPE=unsigned_short", "PIXEL_SIZE=0.1", "DISTANCE=150.0",
                 "WAVELENGTH=0.9795", "BEAM_CENTER_X=1.25", "BEAM_CENTER_Y=3.25"]
        inputs["smv"] = write("u_plain.img", smv_bytes(plain, 512, U16.tobytes()))
        inputs["smv_big_endian"] = write(
            "u_big.img", smv_bytes([k.replace("little", "big") for k in plain], 512,
                                   U16.astype(">u2").tobytes()))
        inputs["smv_spaced"] = write(  # keys as another writer spells them
            "u_spaced.img", smv_bytes(["HEADER_BYTES=  512"] + [
                " %s = %s " % tuple(k.split("=")) for k in plain[1:]] + ["data_type=unsigned_short"],
                512, U16.tobytes()))
        edf = os.path.join(OUT, "u.edf")
        fabio.edfimage.EdfImage(data=U16).write(edf)
        inputs["edf"] = edf
        inputs["tiff"] = os.path.join(OUT, "u.tif")
        tifffile.imwrite(inputs["tiff"], U16)
        inputs["hdf5"] = os.path.join(OUT, "u.h5")
        with h5py.File(inputs["hdf5"], "w") as f:
            f["entry/data/data"] = U16[None]
        cls.inputs = inputs

    def test_one_value_per_key_for_every_input_and_option(self):
        option_sets = {
            "none": ([], {}),
            "crop": (["-sa_crop", "10x12+3+4"], {"SIZE1": "10", "SIZE2": "12"}),
            "geometry": (["-distance", "222.5", "-wavelength", "1.1", "-pixelsize", "0.2"],
                         {"DISTANCE": "222.500", "WAVELENGTH": "1.100000",
                          "PIXEL_SIZE": "0.200000"}),
            "beam": (["-beam_center", "12", "7"], {}),  # pixels; checked below
            "smv32bits": (["-smv32bits"], {"TYPE": "long_integer"}),
        }
        option_sets["all"] = (sum((o for o, _ in option_sets.values()), []),
                              {k: v for _, w in option_sets.values() for k, v in w.items()})
        for label, src in self.inputs.items():
            for opt_label, (options, want) in option_sets.items():
                with self.subTest(input=label, options=opt_label):
                    rc, out, err = converted(src, "unique_out.img", *options)
                    self.assertEqual(rc, 0, err)
                    for generation in range(2):  # the output, then its own conversion
                        pairs, _, _ = header_lines(out)
                        keys = [k for k, _ in pairs]
                        self.assertEqual(len(keys), len(set(keys)), pairs)
                        got = dict(pairs)
                        self.assertEqual(got["BYTE_ORDER"], "little_endian")
                        for k, v in want.items():
                            self.assertEqual(got[k], v, k)
                        if "-beam_center" in options:  # pixel (12, 7) in the output's frame
                            p, h = float(got["PIXEL_SIZE"]), int(got["SIZE2"])
                            self.assertEqual(got["BEAM_CENTER_X"], "%1.2f" % (12.5 * p))
                            self.assertEqual(got["BEAM_CENTER_Y"], "%1.2f" % ((h - 7.5) * p))
                        if generation == 0:
                            rc, out, err = converted(out, "unique_again.img", *options)
                            self.assertEqual(rc, 0, err)


if __name__ == "__main__":
    unittest.main()
