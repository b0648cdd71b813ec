"""Each picture with its own file's geometry, in one viewer on a private Xvfb driven through its
socket: an HDF5 master (detector distance 0.15 m, wavelength 1 A) is shown, then another file:
an EDF or a CBF file that reads, after which the master is loaded again, or one cut short, which
is refused, after which the master on screen is read again (contrast_max). Each time the master
is said to be at "Distance: 150 mm, Lambda: 1.000 A", never at the other file's geometry.
Fixtures: the master written by h5py, the EDF files here, the CBF files by fabio (the cut ones
cut after half their bytes)."""
import os
import unittest

import h5py
import numpy as np

from ryzo_e2e import SANITIZER, Session, fresh_scratch

MASTER_SAID = "Distance: 150 mm, Lambda: 1.000 A\n"
IMAGE = np.tile(np.arange(64, dtype=np.uint16), (48, 1)) + 1


def write_master(path):
    """/entry/data/data, two frames of IMAGE, with the detector distance (m) and the incident
    wavelength (A) as Eiger masters write them."""
    with h5py.File(path, "w") as f:
        f["entry/data/data"] = np.stack([IMAGE, IMAGE * 2]).astype(np.int32)
        f["entry/instrument/detector/detector_distance"] = 0.15
        f["entry/instrument/beam/incident_wavelength"] = 1.0


def write_edf(path, distance_m, wavelength_m, cut=False):
    """IMAGE as an EDF file of one 512-byte header block; cut: only half its values."""
    head = ("{\nHeaderID = EH:000001:000000:000000 ;\nByteOrder = LowByteFirst ;\n"
            "DataType = UnsignedShort ;\nDim_1 = 64 ;\nDim_2 = 48 ;\nSampleDistance = %s ;\n"
            "WaveLength = %s ;\n" % (distance_m, wavelength_m))
    data = IMAGE.tobytes()
    with open(path, "wb") as f:
        f.write((head.ljust(510) + "}\n").encode() + (data[:len(data) // 2] if cut else data))


def write_cbf(path, distance_m, wavelength_a, cut=False):
    """IMAGE as a mini-CBF file with Pilatus comment lines, written by fabio; cut: after half
    its bytes."""
    from fabio.cbfimage import CbfImage
    contents = ("# Pixel_size 172e-6 m x 172e-6 m\r\n# Wavelength %s A\r\n"
                "# Detector_distance %s m\r\n" % (wavelength_a, distance_m))
    CbfImage(data=IMAGE.astype(np.int32),
             header={"_array_data.header_convention": "PILATUS_1.2",
                     "_array_data.header_contents": contents}).write(path)
    if cut:
        with open(path, "rb") as f:
            data = f.read()
        with open(path, "wb") as f:
            f.write(data[:len(data) // 2])


class OwnGeometry(unittest.TestCase):
    """One viewer for all cases; each starts by showing the master."""

    @classmethod
    def setUpClass(cls):
        cls.dir = fresh_scratch("own_geometry_%d" % os.getpid())
        cls.master = cls.path("geometry_master.h5")
        write_master(cls.master)
        write_edf(cls.path("good.edf"), "0.1", "1.542e-10")
        write_edf(cls.path("cut.edf"), "0.25", "2.0e-10", cut=True)
        write_cbf(cls.path("good.cbf"), "0.12", "1.3")
        write_cbf(cls.path("cut.cbf"), "0.3", "0.8", cut=True)
        cls.s = Session(None, [], cls.dir)

    @classmethod
    def tearDownClass(cls):
        err = cls.s.close()
        if SANITIZER.search(err):
            raise AssertionError(err[-3000:])

    @classmethod
    def path(cls, name):
        return os.path.join(cls.dir, name)

    def setUp(self):
        said = self.s.send("load_image " + self.master)
        self.assertIn(MASTER_SAID, said)

    def after_another_file_read(self, name, its_geometry):
        said = self.s.send("load_image " + self.path(name))
        self.assertIn(its_geometry, said)
        said = self.s.send("load_image " + self.master)
        self.assertIn("Reading slab 1 of 2", said)
        self.assertIn(MASTER_SAID, said)

    def after_another_file_refused(self, name):
        cut = self.path(name)
        said = self.s.send("load_image " + cut)
        self.assertIn("Unknown file type: %s" % cut, said)
        self.assertNotIn("Distance:", said)
        said = self.s.send("contrast_max 3000")
        self.assertIn("Loading %s\n" % self.master, said)
        self.assertIn(MASTER_SAID, said)

    def test_master_edf_master(self):
        self.after_another_file_read("good.edf", "Distance: 100 mm, Lambda: 1.542 A\n")

    def test_master_cut_edf_reload(self):
        self.after_another_file_refused("cut.edf")

    def test_master_cbf_master(self):
        self.after_another_file_read("good.cbf", "Distance: 120 mm, Lambda: 1.300 A\n")

    def test_master_cut_cbf_reload(self):
        self.after_another_file_refused("cut.cbf")


if __name__ == "__main__":
    unittest.main()
