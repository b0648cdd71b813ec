"""A compressed chunk that does not decode in a read during which the file's change time alone
moved. A writer that puts the modification time back may be half way through its write when
the read compares the bytes it used with the file: they are alike, and still the file is being
written. Such a read is made again (the file opened afresh); only a chunk that does not decode
in a read during which nothing moved is damaged. The program stops where the test asks
(RYZO_TEST_HDF5_STOP): "walk" once the file is opened, before anything of it is read; "fault:N"
where the N-th chunk that does not decode is found, before it is judged; "1" after the first
attempt."""
import os
import unittest

import h5py
import hdf5plugin
import numpy as np

from ryzo_e2e import fresh_scratch
from test_hdf5_changed_at_a_point import SIDE, bytes_at, read_with_stops, version

FILTERS = {"gzip": dict(compression="gzip"), "bitshuffle_lz4": hdf5plugin.Bitshuffle(cname="lz4")}
# The filters' own words for a chunk that does not decode.
WHY = {"gzip": "deflate chunk", "bitshuffle_lz4": "bitshuffle chunk is corrupt"}


class FaultWhileStatusMoved(unittest.TestCase):

    def test_torn_chunk_with_change_time_moved(self):
        """Each step at stop k (None: nothing); what the read gives: a version, "damaged" or
        "changed"; the stops it makes. "tear": the chunk written over past its first 12 bytes
        (zlib's header, bitshuffle's sizes), "whole": written back as it was, both with the
        modification time put back; "mode": the file's mode changed."""
        cases = [
            # Torn once the file is open and left so until the read judges it, then written
            # whole: the second attempt reads the frame.
            ("torn_then_written_whole", False, ["walk", "1"], ["tear", "whole"], 2, 2),
            # Left torn: the second attempt, during which nothing moves, finds it damaged.
            ("torn_and_left", False, ["walk", "1"], ["tear", None], "damaged", 2),
            # Damaged from the start, its mode changed during the first attempt: damaged.
            ("damaged_mode_changed_at_open", True, ["walk"], ["mode"], "damaged", 1),
            ("damaged_mode_changed_at_fault", True, ["fault:1"], ["mode"], "damaged", 1),
            # Its mode changed in every attempt: nothing can be told of it.
            ("damaged_mode_changed_each_attempt", True, ["fault:1", "fault:2", "fault:3"],
             ["mode"] * 3, "changed", 3),
        ]
        for (name, damaged, stops, steps, read, made), flt in (
                (c, f) for c in cases for f in FILTERS):
            with self.subTest(name, filter=flt):
                d = fresh_scratch("fault_while_status_moved/%s_%s_%d" % (name, flt, os.getpid()))
                path = os.path.join(d, "image.h5")
                with h5py.File(path, "w") as f:
                    f.create_dataset("entry/data/data", data=version(2)[None],
                                     chunks=(1, SIDE, SIDE), **FILTERS[flt])
                with h5py.File(path, "r") as f:
                    c = f["entry/data/data"].id.get_chunk_info(0)
                    place = (c.byte_offset, c.size)
                whole = bytes_at(path, place)
                torn = whole[:12] + b"\xff" * (place[1] - 12)

                def write_chunk(data):
                    with open(path, "r+b") as f:
                        f.seek(place[0])
                        f.write(data)
                    os.utime(path, ns=(then.st_atime_ns, then.st_mtime_ns))

                if damaged:
                    with open(path, "r+b") as f:
                        f.seek(place[0])
                        f.write(torn)
                then = os.stat(path)
                modes = iter([0o600, 0o644, 0o600])

                def at_stop(k):
                    step = steps[k - 1] if k <= len(steps) else None
                    if step == "tear":
                        write_chunk(torn)
                    elif step == "whole":
                        write_chunk(whole)
                    elif step == "mode":
                        os.chmod(path, next(modes))
                    self.assertNotEqual(os.stat(path).st_ctime_ns, then.st_ctime_ns)

                rc, image, err, stopped = read_with_stops(
                    path, os.path.join(d, "out.tif"), stops, at_stop, ["-no_dectris_kludge"])
                self.assertEqual(stopped, made, err)
                self.assertNotIn("HDF5-DIAG", err)
                lines = [line for line in err.splitlines() if line.startswith("Ryzo: ")]
                if read == "damaged":
                    self.assertEqual(rc, 255, err)
                    self.assertEqual(len(lines), 1, err)
                    self.assertIn("damaged", lines[0])
                    self.assertIn(WHY[flt], lines[0])
                elif read == "changed":
                    self.assertEqual(rc, 255, err)
                    self.assertEqual(lines, ["Ryzo: %s changed while it was read; not read"
                                             % path], err)
                else:
                    self.assertEqual(rc, 0, err)
                    self.assertNotIn("damaged", err)
                    np.testing.assert_array_equal(image[0] if image.ndim == 3 else image,
                                                  version(read))


if __name__ == "__main__":
    unittest.main()
