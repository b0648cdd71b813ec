"""Inputs a careless or hostile user gives: files that block when opened (FIFOs), files far
larger than their format states (a sparse CBF, a compressed bomb), huge group sizes and bytes a
command cannot hold. Each must leave the program answering at once, in bounded memory, with a
message: batch runs through -sa, the viewer through its command socket on a private Xvfb."""
import os
import re
import resource
import subprocess
import sys
import time
import unittest
import zlib

import numpy as np

from processor_time import HELD
from ryzo_e2e import HERE, RYZO, Viewer, connect_tcp, free_port, ramp, scratch, smv, window_title
from xvfb import Xvfb

sys.path.insert(0, os.path.join(HERE, "..", "fixtures"))
import make_hdf5_fixtures as hdf5_fixtures  # noqa: E402

CBF_START = b"###CBF: VERSION 1.5\r\n# CBF file with no binary section\r\ndata_x\r\n"


def sparse_cbf(path, size=1 << 30):
    """A CBF header, then nothing but a hole up to size bytes (no disk space used)."""
    with open(path, "wb") as f:
        f.write(CBF_START)
        f.truncate(size)
    return path


def gzip_bomb(path, expanded=256 << 20):
    """A gzip'd CBF whose text runs to expanded bytes without any binary section."""
    z = zlib.compressobj(9, zlib.DEFLATED, 31)
    block = b" " * (1 << 20)
    with open(path, "wb") as f:
        f.write(z.compress(CBF_START))
        for _ in range(expanded >> 20):
            f.write(z.compress(block))
        f.write(z.flush())
    return path


def run_measured(args, cwd):
    """Runs ryzo alone; (status, stderr, peak resident KiB of the run)."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    p = subprocess.run([RYZO] + args, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                       capture_output=True, timeout=120)
    peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    # ru_maxrss of the children is the largest of all so far: a larger earlier child would hide
    # this one, so the earlier children here are all small ones.
    return p.returncode, p.stderr, peak if peak > before else 0


class OversizedFilesInBatch(unittest.TestCase):
    def test_refused_without_being_held(self):
        d = scratch("hostile_batch_%d" % os.getpid())
        cases = {
            "sparse": sparse_cbf(os.path.join(d, "sparse.cbf")),
            "bomb": gzip_bomb(os.path.join(d, "bomb.cbf.gz")),
        }
        for name, path in cases.items():
            status, err, peak_kib = run_measured(["-sa", path, os.path.join(d, name + ".img")], d)
            self.assertEqual(status, 255, (name, err[-2000:]))
            self.assertIn(b"outside the binary sections its headers state; not read", err, name)
            self.assertLess(peak_kib, 100 * 1024, name)


def vm_hwm_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


class HostileViewer(unittest.TestCase):
    """One viewer with -socket; each check ends on a barrier that must come back (a file that
    blocks would hold the loop for good); messages and memory tell the other bounds."""

    @classmethod
    def setUpClass(cls):
        cls.dir = scratch("hostile_viewer_%d" % os.getpid())
        cls.x = Xvfb(depth=24).start()
        cls.port = free_port()
        cls.v = Viewer(cls.x, ["-socket", str(cls.port)], cls.dir)
        cls.v.wait_for("ryzo: listening on socket port %d\n" % cls.port)
        cls.c = connect_tcp(cls.port)

    @classmethod
    def tearDownClass(cls):
        cls.c.close()
        cls.v.stop()
        cls.x.stop()

    def barrier(self, timeout=HELD):
        self.v.mark += 1
        self.c.sendall(b"raise_window zzmark%d\n" % self.v.mark)
        return self.v.wait_for("Unknown argument: zzmark%d\n" % self.v.mark, timeout=timeout)

    def send(self, text):
        start = len(self.v.stderr())
        self.c.sendall(text)
        self.barrier()
        return self.v.stderr()[start:]

    def test_group_member_that_is_a_fifo(self):
        first = os.path.join(self.dir, "f_0001.img")
        smv(first, ramp(40, 50))
        fifo = os.path.join(self.dir, "f_0002.img")
        if not os.path.exists(fifo):
            os.mkfifo(fifo)
        err = self.send(b"load_image %s\ngroup 2\n" % first.encode())
        self.assertIn("error: %s is not a file." % fifo, err)
        self.assertIn("error: reading file: %s" % fifo, err)
        self.send(b"group 1\n")

    def test_sparse_cbf_is_refused_in_bounded_memory(self):
        path = sparse_cbf(os.path.join(self.dir, "sparse_view.cbf"))
        before = vm_hwm_kib(self.v.proc.pid)
        err = self.send(b"load_image %s\n" % path.encode())
        self.assertIn("outside the binary sections its headers state; not read", err)
        self.assertIn("Unknown file type: %s" % path, err)
        self.assertLess(vm_hwm_kib(self.v.proc.pid) - before, 50 * 1024)

    def test_group_size_is_capped(self):
        # No digit anywhere in the path: the group reads this one file again and again.
        letters = "".join(chr(ord("a") + int(c)) for c in str(os.getpid()))
        d = "/tmp/ryzo_group_" + letters
        os.makedirs(d, exist_ok=True)
        plain = os.path.join(d, "plain.img")
        smv(plain, np.full((8, 8), 7, np.uint16))
        self.send(b"load_image %s\n" % plain.encode())
        start = len(self.v.stderr())
        self.c.sendall(b"group 100000\n")
        self.barrier()
        err = self.v.stderr()[start:]
        self.assertIn("ryzo: a group sums at most 10000 frames, not 100000\n", err)
        self.assertEqual(window_title(self.x), "Ryzo - %s (10000)" % plain)
        # The summing stays: three reads of the file, three times its values.
        err = self.send(b"group 3\n")
        self.assertIn("MaxI: 21, AvgI: 21.0", err)
        self.send(b"group 1\n")

    def test_hdf5_data_in_other_files(self):
        # Each refusal comes back at once (a FIFO or a self-reading source would hold the
        # loop), names the file, and leaves the image shown before.
        paths = hdf5_fixtures.write_elsewhere(self.dir)
        good = paths["vds_beside"]
        self.send(b"load_image %s\n" % good.encode())
        self.assertEqual(window_title(self.x), "Ryzo - " + good)
        for label, name in (("ext_passwd", "/etc/passwd"), ("ext_environ", "/proc/self/environ"),
                            ("ext_dotdot", "../" * 12 + "etc/hostname"), ("ext_link", "link.bin"),
                            ("ext_fifo", "pipe.bin"), ("vds_fifo", "pipe.h5"),
                            ("vds_endless_fifo", "pipe.h5"),
                            ("vds_missing", "nothere.h5"), ("vds_folder", "folder.h5"),
                            ("vds_text", "notes.h5"), ("vds_cut", "cut.h5"),
                            ("vds_self", "vds_self.h5")):
            with self.subTest(label=label):
                err = self.send(b"load_image %s\n" % paths[label].encode())
                self.assertRegex(err, r"Ryzo: HDF5 dataset /entry/data/data: data file \S*%s "
                                 r".*; not read\n" % re.escape(name))
                self.assertEqual(window_title(self.x), "Ryzo - " + good)

    def test_command_details(self):
        err = self.send(b"raise_window zzA\nload_image /x.img\0;more\nsave_image\n")
        self.assertIn("Unknown argument: zzA\n", err)
        self.assertIn('Bad Input: "load_image /x.img\\0;more\n"\n', err)
        self.assertNotIn('"/x.img" is not a file', err)
        self.assertIn("save_image: no file name was given\n", err)
        self.assertNotIn("already exists", err)


if __name__ == "__main__":
    unittest.main()
