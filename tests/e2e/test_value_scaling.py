"""-iscale 2 -offset 7 through the whole load, for every row of the format table: each value
becomes v x 2 + 7 exactly once, truncated toward zero, or follows its format's own rule (TIFF
(v + 7) x 2, MRC to the nearest, HDF5 and MRC frame sums, packed opaque HDF5 not scaled).
Independent writers make one file per case; the values they stored are the expectation. The
"Input is" line of each run names the table row that read it, and every row must be named."""
import os
import re
import struct
import subprocess
import sys
import unittest

import numpy as np

from ryzo_e2e import HERE, convert_image, scratch

sys.path.insert(0, os.path.join(HERE, "..", "fixtures"))
import make_bruker  # noqa: E402
import make_mar  # noqa: E402
import make_marccd  # noqa: E402
import make_raxis  # noqa: E402

SCALE = ["-verbose", "-iscale", "2", "-offset", "7"]
TABLE = os.path.join(HERE, "..", "..", "core", "format_table.cpp")


def once(v):
    return np.trunc(np.asarray(v, np.float64) * 2 + 7)


def nearest(v):
    return np.rint(np.asarray(v, np.float64) * 2 + 7)  # ties to even


def tiff_int(v):
    return (np.asarray(v, np.int64) + 7) * 2


def tiff_float(v):
    return np.trunc((np.asarray(v, np.float32) + np.float32(7)).astype(np.float64) * 2)


def unscaled(v):
    return np.asarray(v)


def byte_offset(values):
    """CBF byte-offset data of the values: each step in its shortest form (1, 3, 7 or 15
    bytes), little-endian."""
    out = bytearray()
    prev = 0
    for v in values:
        d = int(v) - prev
        prev = int(v)
        if -127 <= d <= 127:
            out += struct.pack("<b", d)
        elif -32767 <= d <= 32767:
            out += b"\x80" + struct.pack("<h", d)
        elif -2**31 < d < 2**31:
            out += b"\x80\x00\x80" + struct.pack("<i", d)
        else:
            out += b"\x80\x00\x80\x00\x00\x00\x80" + struct.pack("<q", d)
    return bytes(out)


def cbf_text(body, element_type, shape):
    """A one-array CBF file holding body as its byte-offset binary section."""
    h, w = shape
    head = ("###CBF: VERSION 1.5\r\ndata_scaling\r\n_array_data.data\r\n;\r\n"
            "--CIF-BINARY-FORMAT-SECTION--\r\nContent-Type: application/octet-stream;\r\n"
            "     conversions=\"x-CBF_BYTE_OFFSET\"\r\nContent-Transfer-Encoding: BINARY\r\n"
            "X-Binary-Size: %d\r\nX-Binary-ID: 1\r\nX-Binary-Element-Type: \"%s\"\r\n"
            "X-Binary-Element-Byte-Order: LITTLE_ENDIAN\r\n"
            "X-Binary-Number-of-Elements: %d\r\nX-Binary-Size-Fastest-Dimension: %d\r\n"
            "X-Binary-Size-Second-Dimension: %d\r\n\r\n"
            % (len(body), element_type, w * h, w, h))
    return (head.encode() + b"\x0c\x1a\x04\xd5" + body +
            b"\r\n--CIF-BINARY-FORMAT-SECTION----\r\n;\r\n")


def table_rows():
    """The names of the rows of the format table, as the program says them."""
    with open(TABLE) as f:
        return set(re.findall(r'\.code = FMT_\w+,\s*\.name = "([^"]+)"', f.read()))


class Cases:
    """Writes the fixtures into d. Each case: (label, file, options, row name, expected)."""

    def __init__(self, d):
        self.d = d
        self.rng = np.random.RandomState(54)

    def path(self, name):
        return os.path.join(self.d, name)

    def raw(self):
        ints = np.array([[-5, 0, 3, 1000], [70000, -70000, 12, 1]])
        reals = np.array([[1.25, -5.25, 0.7, -3.9], [0.0, 1000.5, -1000.5, 2.0]])
        # (option, element type, values, row name)
        rows = [("-int", "<i4", ints, "Binary Signed Int"),
                ("-long", "<i8", ints, "Binary Signed Long"),
                ("-uint", "<u4", abs(ints), "Binary Unsigned Int"),
                ("-ushort", "<u2", [[0, 1, 65535, 300], [2, 3, 4, 5]], "Binary Unsigned Short"),
                ("-sshort", "<i2", [[-32768, 32767, -1, 0], [5, 6, 7, 8]],
                 "Binary Signed Short"),
                ("-uchar", "u1", [[0, 255, 128, 1], [2, 3, 4, 5]], "Binary Unsigned Char"),
                ("-char", "i1", [[-128, 127, -1, 0], [2, 3, 4, 5]], "Binary Signed Char"),
                ("-float", "<f4", reals, "Binary Float"),
                ("-double", "<f8", reals, "Binary Double")]
        for option, dtype, values, row in rows:
            stored = np.asarray(values).astype(dtype)
            name = self.path("raw_%s.bin" % option[1:])
            stored.tofile(name)
            yield (option, name, [option, "-nx", "4", "-ny", "2"], row,
                   once(stored.astype(np.float64)))
        # A ".pck" name: the packed stream read as signed 16-bit values.
        import fabio.ext.mar345_IO as mar345_io
        packed = self.rng.randint(-3000, 3000, (9, 13)).astype(np.int32)
        name = self.path("frame.pck")
        with open(name, "wb") as f:
            f.write(mar345_io.compress_pck(packed))
        yield ".pck", name, [], "Binary Signed Short", once(packed)

    def smv(self):
        from fabio.adscimage import AdscImage
        v = self.rng.randint(0, 65536, (7, 9)).astype(np.uint16)
        AdscImage(data=v).write(self.path("adsc.img"))
        yield "SMV", self.path("adsc.img"), [], "SMV", once(v)

    def cbf(self):
        from fabio.cbfimage import CbfImage

        def mini(name, data):
            CbfImage(data=data, header={"_array_data.header_convention": "PILATUS_1.2"}).write(
                self.path(name))
            return self.path(name)

        v32 = self.rng.randint(-100000, 100000, (11, 13)).astype(np.int32)
        v32[0, :3] = [0, -100000, 5]  # a negative 32-bit step
        yield "mini-CBF", mini("mini32.cbf", v32), [], "MINICBF", once(v32)
        # 16-bit elements go from the mini-CBF road to CBFlib's, which scales them.
        v16 = self.rng.randint(-3000, 3000, (11, 13)).astype(np.int16)
        yield "mini-CBF, 16-bit", mini("mini16.cbf", v16), [], "MINICBF", once(v16)
        # A full CBF from CBFlib (packed 4-byte elements).
        subprocess.run(["cif2cbf", "-i", self.path("mini32.cbf"), "-o", self.path("full.cbf"),
                        "-c", "p", "-I", "4", "-e", "n"], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        yield "CBF packed", self.path("full.cbf"), ["-cbf"], "CBF", once(v32)
        # 8-byte byte-offset elements whose negative steps take the 32-bit form, which the
        # 64-bit decoder must read as signed (CBFlib's own writer puts them on the 64-bit level).
        body = byte_offset(v32.ravel())
        from fabio.compression import decByteOffset
        assert (decByteOffset(body, size=v32.size, dtype="int64") == v32.ravel()).all()
        with open(self.path("full_8byte.cbf"), "wb") as f:
            f.write(cbf_text(body, "signed 64-bit integer", v32.shape))
        yield "CBF 8-byte", self.path("full_8byte.cbf"), ["-cbf"], "CBF", once(v32)

    def hdf5(self):
        import h5py
        import fabio.ext.mar345_IO as mar345_io
        v = self.rng.randint(-100000, 100000, (2, 6, 7)).astype(np.int32)
        with h5py.File(self.path("plain.h5"), "w") as f:
            f["entry/data/data"] = v[0]
        yield "HDF5", self.path("plain.h5"), [], "HDF5", once(v[0])
        with h5py.File(self.path("frames.h5"), "w") as f:
            f["entry/data/data"] = v
        # Each frame is scaled, then the frames are added: the offset counts twice.
        yield ("HDF5, two frames", self.path("frames.h5"),
               ["-slab", "1", "-slabs", "2", "-slab_combine", "sum"], "HDF5",
               once(v[0]) + once(v[1]))
        # Opaque data: one packed frame of 2463 x 2527 pixels, read unscaled.
        frame = (np.arange(2527 * 2463) % 7).reshape(2527, 2463).astype(np.int32)
        frame[::97, ::89] = 30000
        packed = mar345_io.compress_pck(frame)
        packed = packed[packed.index(b"\n", 1) + 1:]  # the stream without its identifier line
        with h5py.File(self.path("opaque.h5"), "w") as f:
            f.create_dataset("data", data=np.frombuffer(packed, dtype="V1"))
        yield "HDF5, opaque packed", self.path("opaque.h5"), [], "HDF5", unscaled(frame)

    def raxis(self):
        # R-AXIS II expands values from 32768 up by 8, IV by 32, before the loader scales; the
        # first row of the file is the bottom row of the image.
        v = self.rng.randint(0, 32768, (5, 600)).astype(np.int64)
        v[0, :2] = [32770, 32768]
        for device, factor in (("R-AXIS2", 8), ("R-AXIS4", 32)):
            name = "%s.osc" % device
            make_raxis.raxis(self.d, name, v, ">", 1200)
            with open(self.path(name), "r+b") as f:
                f.write(device.ljust(10).encode())
            shown = np.flipud(np.where(v >= 32768, (v - 32768) * factor, v))
            yield device, self.path(name), [], device.replace("-", ""), once(shown)

    def marccd(self):
        v = self.rng.randint(0, 65536, (7, 11)).astype(np.int64)
        make_marccd.marccd(self.d, "frame.mccd", v, "<")
        yield "MarCCD", self.path("frame.mccd"), [], "MARCCD", once(v)

    def tiff(self):
        import tifffile
        v = self.rng.randint(0, 65536, (19, 23)).astype(np.uint16)
        tifffile.imwrite(self.path("u16.tif"), v)
        yield "TIFF 16-bit", self.path("u16.tif"), [], "TIFF", tiff_int(v)
        f = (self.rng.rand(19, 23) * 2000 - 1000).astype(np.float32)
        f[0, :6] = [0.5, 1.9, -7.5, -20.25, -6.5, 3.75]
        tifffile.imwrite(self.path("f32.tif"), f)
        yield "TIFF float", self.path("f32.tif"), [], "TIFF", tiff_float(f)

    def edf(self):
        import fabio.edfimage
        v = self.rng.randint(-100000, 100000, (7, 12)).astype(np.int32)
        fabio.edfimage.EdfImage(data=v).write(self.path("s32.edf"))
        yield "EDF", self.path("s32.edf"), [], "EDF", once(v)

    def bruker(self):
        from fabio.bruker100image import Bruker100Image
        v = self.rng.randint(1, 200, (24, 16)).astype(np.int32)
        v[3, 4] = 70000  # in the 32-bit overflow table
        v[5, 6] = 300    # in the 16-bit one
        Bruker100Image(data=v, header=make_bruker.header()).write(self.path("v100.sfrm"))
        yield "Bruker", self.path("v100.sfrm"), [], "BRUKER", once(v)

    def numpy(self):
        v = self.rng.randint(-32768, 32768, (17, 19)).astype("<i2")
        np.save(self.path("i2.npy"), v)
        yield "NumPy", self.path("i2.npy"), [], "NUMPY", once(v)

    def mrc(self):
        import mrcfile
        f = np.array([[1.25, -5.25, 0.75, 3.0], [-3.75, 100.2, 0.0, -0.25]], np.float32)
        with mrcfile.new(self.path("mode2.mrc"), overwrite=True) as m:
            m.set_data(f)
        yield "MRC mode 2", self.path("mode2.mrc"), [], "MRC", nearest(f)
        # Integer sections are scaled one by one and added: the offset counts twice.
        s = self.rng.randint(-1000, 1000, (2, 6, 10)).astype(np.int16)
        with mrcfile.new(self.path("stack.mrc"), overwrite=True) as m:
            m.set_data(s)
        yield ("MRC, two sections", self.path("stack.mrc"), ["-slab", "1", "-slabs", "2"],
               "MRC", nearest(s[0]) + nearest(s[1]))

    def mar(self):
        from fabio.mar345image import mar345image
        v = self.rng.randint(0, 30000, (64, 64)).astype(np.int32)
        v[5, 0] = 80000  # an overflow record
        mar345image(data=v, header={}).write(self.path("plate.mar2300"))
        yield "mar345", self.path("plate.mar2300"), [], "Mar", once(v)
        old = self.rng.randint(0, 60000, (16, 16)).astype(np.int64)
        old[0, 15] = 70000
        make_mar.old_mar(self.d, "old.image", old, "<")
        # The old plate is turned by -90 degrees on reading.
        yield "old Mar", self.path("old.image"), [], "Mar", once(np.rot90(old))

    def all(self):
        for group in (self.raw, self.smv, self.cbf, self.hdf5, self.raxis, self.marccd,
                      self.tiff, self.edf, self.bruker, self.numpy, self.mrc, self.mar):
            yield from group()


class ValueScaling(unittest.TestCase):
    def test_every_row_scales_exactly_once(self):
        rows_read = set()
        for label, path, options, row, want in Cases(scratch("value_scaling")).all():
            with self.subTest(case=label):
                rc, image, err = convert_image(path, *(SCALE + options))
                self.assertEqual(rc, 0, err[-2000:])
                said = re.findall(rb"Input is ([^\n]*)\.\n", err)
                self.assertEqual(said, [row.encode()])
                rows_read.add(row)
                np.testing.assert_array_equal(image, np.asarray(want).astype(np.int64))
        self.assertEqual(rows_read, table_rows())


if __name__ == "__main__":
    unittest.main()
