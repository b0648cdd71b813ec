"""A full CBF read on a busy machine: CBFlib's worker is bounded by a budget of its own time (the
time it runs, and the time it neither runs nor waits for a processor), never by the time it waits
for a processor. The test stands for that difference. ryzo, and its worker with it, runs at the
lowest priority (nice 19) on one processor beside busy loops of ordinary priority, each of which
the scheduler gives some 68 times its share: as many loops as make the Pilatus 6M frame's load
take several budgets of wall time, on this machine, while the worker's own time stays far below
one. Counted in wall time, or with its waits, the file is refused; counted in its own time, it
converts (-cbf) to the bytes of a run on a quiet machine. (The idle scheduling class would hold
it back some 340 times per loop, but also as much per process of anyone else on that processor:
on a loaded machine the read would take minutes.)"""
import gzip
import math
import os
import re
import resource
import shutil
import subprocess
import time
import unittest

from ryzo_e2e import (RYZO, SANITIZED, SHARED_DATA, check_no_sanitizer_report, needs_shared_data,
                      run, scratch)
from test_cbf import sanitized_build

WALL_BUDGETS = 2  # the load is to take at least this many budgets of wall time
TRIES = 3  # busy runs, each with more loops than the last, until one takes that long


def budget_s(path):
    """The worker's budget for the file, in seconds of its own time: 3, and one more per 4 MiB
    (three times that under the sanitizers)."""
    return (3 + os.path.getsize(path) // (4 << 20)) * (3 if sanitized_build() else 1)


def processor_s_of_children():
    u = resource.getrusage(resource.RUSAGE_CHILDREN)
    return u.ru_utime + u.ru_stime


def started_as(pid, name):
    """True once process pid runs the program name (taskset has made way for it)."""
    try:
        with open("/proc/%d/comm" % pid) as f:
            return f.read().strip() == name
    except OSError:
        return False


class BusyMachine(unittest.TestCase):
    # What it stands for is how the worker's time is counted, the same in either build. Under
    # the sanitizers it would hold a processor for minutes, where the CBF tests' reads of the
    # same frame already run every path of the load.
    @unittest.skipIf(SANITIZED, "the Release pass runs it")
    @needs_shared_data
    def test_full_cbf_reads_at_low_priority_beside_busy_loops(self):
        d = scratch("cbf_busy_machine")
        frame = os.path.join(d, "p6m.cbf")
        with gzip.open(os.path.join(SHARED_DATA, "pilatus6m_full.cbf.gz"), "rb") as f, \
                open(frame, "wb") as g:
            shutil.copyfileobj(f, g)
        quiet_out, busy_out = os.path.join(d, "quiet.img"), os.path.join(d, "busy.img")
        if os.path.exists(quiet_out):
            os.remove(quiet_out)
        # The processor time of a quiet run (its worker's included) tells how many loops it
        # takes to hold the load back for several budgets; where that falls short (the quiet run
        # spent its time elsewhere than in the load), a busy run is tried again with more.
        before = processor_s_of_children()
        status, _, err = run(["-sa", "-smv32bits", "-cbf", frame, quiet_out])
        self.assertEqual(status, 0, err[-2000:])
        quiet_s = processor_s_of_children() - before
        budget = budget_s(frame)
        wanted_s = WALL_BUDGETS * budget
        # Each step of niceness weighs 1.25 times less: ryzo's share beside one loop at the
        # niceness this test runs at (0 for an ordinary process, whose share is 15/1024 then).
        low_share = 1.25 ** (os.nice(0) - 19)
        loops = max(1, math.ceil(1.5 * wanted_s * low_share / quiet_s))
        with open(quiet_out, "rb") as f:
            quiet = f.read()
        for _ in range(TRIES):
            if os.path.exists(busy_out):
                os.remove(busy_out)
            err = self.busy_run(loops, frame, busy_out)
            check_no_sanitizer_report(err)
            self.assertEqual(self.status, 0, err[-2000:])
            self.assertNotIn(b"refused", err)
            with open(busy_out, "rb") as f:
                self.assertTrue(f.read() == quiet, busy_out)
            load_s = float(re.search(rb"Time load_data_real: ([0-9.]+)", err).group(1))
            print("%d loops (a quiet run took %.3f s of processor time): the load took %.1f s, "
                  "its budget is %d s" % (loops, quiet_s, load_s, budget))
            if load_s > wanted_s:
                break
            loops = max(loops + 1, math.ceil(loops * 1.5 * wanted_s / load_s))
        # What the test stands for: the load waited for a processor well beyond its budget.
        self.assertGreater(load_s, wanted_s,
                           "%d loops held the load back for %.1f s only: the worker's waits were "
                           "not tried against its budget of %d s" % (loops, load_s, budget))

    def busy_run(self, loops, frame, out):
        """Converts frame to out at nice 19 on one processor beside loops busy loops; its
        standard error (with -time); its exit status goes to self.status."""
        cpu = str(min(os.sched_getaffinity(0)))
        env = dict(os.environ)
        env.pop("DISPLAY", None)
        running = []
        try:
            for _ in range(loops):
                running.append(subprocess.Popen(["taskset", "-c", cpu, "sh", "-c",
                                                 "while :; do :; done"]))
            bound = time.monotonic() + 60
            while not all(started_as(p.pid, "sh") for p in running):
                self.assertLess(time.monotonic(), bound, "the busy loops did not start")
                time.sleep(0.01)
            p = subprocess.Popen(["taskset", "-c", cpu, "nice", "-n", "19", RYZO, "-sa",
                                  "-smv32bits", "-time", "-cbf", frame, out], env=env,
                                 stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.PIPE)
            _, err = p.communicate(timeout=900)
            self.status = p.returncode
            return err
        finally:
            for loop in running:
                loop.kill()
            for loop in running:
                loop.wait()


if __name__ == "__main__":
    unittest.main()
