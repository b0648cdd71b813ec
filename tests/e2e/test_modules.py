"""The format libraries (HDF5, CBFlib, libtiff) live in modules beside the executable and load
only when a file of their format is read or written: the executable itself needs none of them,
and a missing module makes that one format fail with a message, never the run crash."""
import os
import shutil
import subprocess
import unittest

import numpy as np
from fabio.adscimage import AdscImage

from ryzo_e2e import RYZO, scratch

FORMAT_LIBRARIES = ("libhdf5", "libcbf", "libtiff")


def needed(path):
    """The shared objects the dynamic section of path names."""
    out = subprocess.run(["readelf", "-d", path], check=True, capture_output=True,
                         text=True).stdout
    return [line.split("[")[1].rstrip("]") for line in out.splitlines() if "(NEEDED)" in line]


class FormatModules(unittest.TestCase):
    def test_executable_needs_no_format_library(self):
        libs = needed(shutil.which(RYZO) or RYZO)
        self.assertTrue(libs)
        for lib in libs:
            self.assertFalse(lib.startswith(FORMAT_LIBRARIES), lib)
        # ... while each module beside it carries its own.
        here = os.path.dirname(os.path.realpath(shutil.which(RYZO) or RYZO))
        for module, lib in (("ryzo_hdf5", "libhdf5"), ("ryzo_cbf", "libcbf"),
                            ("ryzo_tiff", "libtiff")):
            self.assertTrue(any(n.startswith(lib)
                                for n in needed(os.path.join(here, f"lib{module}.so"))), module)

    def test_missing_module_fails_only_its_format(self):
        # A copy of the executable without the modules beside it.
        d = scratch("modules_missing")
        exe = os.path.join(d, "ryzo")
        shutil.copy(shutil.which(RYZO) or RYZO, exe)
        img = os.path.join(d, "frame.img")
        AdscImage(data=np.arange(64, dtype=np.uint16).reshape(8, 8)).write(img)
        env = dict(os.environ)

        def ryzo(*args):
            p = subprocess.run([exe] + list(args), capture_output=True, env=env, timeout=60)
            return p.returncode, p.stderr

        # JPEG needs no module.
        status, _ = ryzo("-sa", img, os.path.join(d, "out.jpg"))
        self.assertEqual(status, 0)
        # TIFF output: the module's absence is reported and the run fails.
        status, err = ryzo("-sa", img, os.path.join(d, "out.tif"))
        self.assertEqual(status, 255)
        self.assertIn(b"ryzo: can not load", err)
        self.assertIn(b"libryzo_tiff.so", err)
        self.assertFalse(os.path.exists(os.path.join(d, "out.tif")))


if __name__ == "__main__":
    unittest.main()
