"""Standard input, output or error closed when ryzo starts (from cron, a daemon, `2>&-`): each
is open on /dev/null from the start, so that none of the program's own files lands on 0, 1 or 2
and no message goes into one."""
import gzip
import os
import shutil
import stat
import subprocess
import time
import unittest

import numpy as np

from ryzo_e2e import RYZO, check_no_sanitizer_report, scratch, smv


def closing(fds):
    def close_them():
        for fd in fds:
            os.close(fd)
    return close_them


def link(pid, fd):
    """What descriptor fd of process pid is open on; "closed" when it is not open."""
    try:
        return os.readlink("/proc/%d/fd/%d" % (pid, fd))
    except FileNotFoundError:
        return "closed"


def start(args, closed, env=None):
    """ryzo with args, started with the descriptors closed (the others on pipes)."""
    full_env = dict(os.environ)
    full_env.pop("DISPLAY", None)
    full_env.update(env or {})
    return subprocess.Popen([RYZO] + args, env=full_env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            preexec_fn=closing(closed))


def finish(test, p, what):
    out, err = p.communicate(timeout=120)
    check_no_sanitizer_report(err)
    test.assertEqual(p.returncode, 0, (what, err[-2000:]))


class ClosedAtStart(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = scratch("standard_descriptors")
        yy, xx = np.mgrid[0:90, 0:120]
        cls.frame = os.path.join(cls.dir, "frame.img")
        smv(cls.frame, (xx * 37 + yy * 11) % 4000)
        with open(cls.frame, "rb") as f, gzip.open(cls.frame + ".gz", "wb") as g:
            g.write(f.read())

    def fresh(self, name):
        path = os.path.join(self.dir, name)
        if os.path.exists(path):
            os.remove(path)
        return path

    def test_closed_descriptors_are_open_on_dev_null(self):
        """The run is held while its decompressor (a stand-in first on PATH) waits for a word
        on a FIFO: ryzo's descriptors 0, 1 and 2 are looked at then, and the run goes on to
        write the image of a run with all three open."""
        bin_dir = os.path.join(self.dir, "bin")
        os.makedirs(bin_dir, exist_ok=True)
        gate = os.path.join(self.dir, "gate")
        if os.path.exists(gate):
            os.remove(gate)
        os.mkfifo(gate)
        stand_in = os.path.join(bin_dir, "gunzip")
        with open(stand_in, "w") as f:
            f.write('#!/bin/sh\nread -r word < "%s"\nexec "%s" "$@"\n'
                    % (gate, shutil.which("gunzip")))
        os.chmod(stand_in, os.stat(stand_in).st_mode | stat.S_IXUSR)
        env = {"PATH": bin_dir + os.pathsep + os.environ.get("PATH", "")}

        outputs = {}
        for closed in ((), (0,), (1,), (2,), (0, 1, 2)):
            out = self.fresh("held_%s.img" % "".join(map(str, closed)))
            p = start(["-sa", "-smv32bits", self.frame + ".gz", out], closed, env)
            released = False
            try:
                bound = time.monotonic() + 120
                while True:  # the stand-in has opened the FIFO once a writer may
                    try:
                        w = os.open(gate, os.O_WRONLY | os.O_NONBLOCK)
                        break
                    except OSError:
                        if p.poll() is not None:
                            self.fail((closed, p.stderr.read()[-2000:]))
                        self.assertLess(time.monotonic(), bound, "the stand-in never ran")
                        time.sleep(0.01)
                held = {fd: link(p.pid, fd) for fd in closed}
                os.write(w, b"go\n")
                os.close(w)
                released = True
            finally:
                if not released:  # end the run, and a stand-in that may wait on the FIFO
                    p.kill()
                    w = os.open(gate, os.O_RDWR | os.O_NONBLOCK)
                    os.write(w, b"go\n")
                    os.close(w)
                    p.communicate()
            finish(self, p, closed)
            for fd in closed:
                self.assertEqual(held[fd], "/dev/null", (closed, fd))
            with open(out, "rb") as f:
                outputs[closed] = f.read()
        for closed, data in outputs.items():
            self.assertTrue(data == outputs[()], closed)

    def test_messages_with_standard_error_closed(self):
        """-debug writes lines while the picture is written: with standard error (and output)
        closed they go nowhere, never into the picture."""
        outputs = {}
        for closed in ((), (2,), (1, 2)):
            for picture in ("tif", "jpg"):
                out = self.fresh("debug_%s.%s" % ("".join(map(str, closed)), picture))
                p = start(["-sa", "-debug", self.frame, out], closed)
                finish(self, p, closed)
                with open(out, "rb") as f:
                    outputs[closed, picture] = f.read()
        for (closed, picture), data in outputs.items():
            self.assertTrue(data == outputs[(), picture], (closed, picture))


if __name__ == "__main__":
    unittest.main()
