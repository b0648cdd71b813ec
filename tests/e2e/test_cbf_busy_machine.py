"""A full CBF read on a busy machine: CBFlib's worker is bounded by its own time, never by the
time it waits for a processor. ryzo shares one processor with 80 busy loops and converts the
Pilatus 6M frame through CBFlib (-cbf): the bytes of a run on a quiet machine."""
import gzip
import os
import shutil
import subprocess
import time
import unittest

from ryzo_e2e import RYZO, SHARED_DATA, check_no_sanitizer_report, needs_shared_data, run, scratch

LOOPS = 80
RUNS = 3  # side by side on the same processor: three chances for a refusal in one wait


def started_as(pid, name):
    """True once process pid runs the program name (taskset has made way for it)."""
    try:
        with open("/proc/%d/comm" % pid) as f:
            return f.read().strip() == name
    except OSError:
        return False


class BusyMachine(unittest.TestCase):
    @needs_shared_data
    def test_full_cbf_reads_on_a_shared_processor(self):
        d = scratch("cbf_busy_machine")
        frame = os.path.join(d, "p6m.cbf")
        with gzip.open(os.path.join(SHARED_DATA, "pilatus6m_full.cbf.gz"), "rb") as f, \
                open(frame, "wb") as g:
            shutil.copyfileobj(f, g)
        outputs = [os.path.join(d, "quiet.img")] + [os.path.join(d, "busy%d.img" % i)
                                                    for i in range(RUNS)]
        for out in outputs:
            if os.path.exists(out):
                os.remove(out)
        status, _, err = run(["-sa", "-smv32bits", "-cbf", frame, outputs[0]])
        self.assertEqual(status, 0, err[-2000:])

        cpu = str(min(os.sched_getaffinity(0)))
        env = dict(os.environ)
        env.pop("DISPLAY", None)
        loops, results = [], []
        try:
            for _ in range(LOOPS):
                loops.append(subprocess.Popen(["taskset", "-c", cpu, "sh", "-c",
                                               "while :; do :; done"]))
            bound = time.monotonic() + 60
            while not all(started_as(p.pid, "sh") for p in loops):
                self.assertLess(time.monotonic(), bound, "the busy loops did not start")
                time.sleep(0.01)
            runs = [subprocess.Popen(["taskset", "-c", cpu, RYZO, "-sa", "-smv32bits", "-cbf",
                                      frame, out], env=env, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
                    for out in outputs[1:]]
            for p in runs:
                _, err = p.communicate(timeout=500)
                results.append((p.returncode, err))
        finally:
            for p in loops:
                p.kill()
            for p in loops:
                p.wait()
        with open(outputs[0], "rb") as f:
            quiet = f.read()
        for out, (status, err) in zip(outputs[1:], results):
            check_no_sanitizer_report(err)
            self.assertEqual(status, 0, err[-2000:])
            self.assertNotIn(b"refused", err)
            with open(out, "rb") as f:
                self.assertTrue(f.read() == quiet, out)


if __name__ == "__main__":
    unittest.main()
