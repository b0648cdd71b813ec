#!/usr/bin/python3
"""Stepping through a 100-frame bitshuffle HDF5 file (1024 x 1024, written here with h5py and
hdf5plugin) with the Load window's forward step, beside `ryzo -benchmark` on the same file,
both on private Xvfb servers in the same session; then the Load window's listing benchmarks.

Usage: bench/load_window_steps.py [BUILD_DIR] [LOOPS]   (BUILD_DIR defaults to build)

Reports wall and CPU time. The step figure comes from bench_load_window_x
(BM_step_forward_frames: nextf_action, i.e. frame read + picture + server sync, warm). The
`ryzo -benchmark` figure is the whole run's "Time:" line (LOOPS loads of frame 1 and their
pictures) divided by LOOPS, and the whole process (start-up included) with its CPU time.
"""
import os
import re
import resource
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
from xvfb import Xvfb  # noqa: E402


def children_cpu():
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime


def run_timed(args, env):
    cpu0, t0 = children_cpu(), time.perf_counter()
    p = subprocess.run(args, env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True)
    return p, time.perf_counter() - t0, children_cpu() - cpu0


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "build")
    loops = int(sys.argv[2]) if len(sys.argv) > 2 else 100
    ryzo = os.path.join(build, "ryzo")
    bench = os.path.join(build, "bench", "bench_load_window_x")
    scratch = tempfile.mkdtemp(prefix="ryzo_bench_steps_")
    try:
        stack = os.path.join(scratch, "stack.h5")
        subprocess.run(["/usr/bin/python3",
                        os.path.join(HERE, "..", "tests", "fixtures",
                                     "make_load_window_fixtures.py"), "bitshuffle", stack],
                       check=True)
        print("file: %s (%.1f MB, 100 frames of 1024 x 1024 uint32, bitshuffle/lz4)"
              % (stack, os.path.getsize(stack) / 1e6))
        with Xvfb(1280, 1024, 24) as x:
            # Warm the page cache and the modules once, untimed.
            run_timed([ryzo, "-nofp", "-benchmark", stack], x.env({"RYZO_LOOPS": "1"}))
            p, wall, cpu = run_timed([ryzo, "-nofp", "-benchmark", stack],
                                     x.env({"RYZO_LOOPS": str(loops)}))
        m = re.search(r"^Time: ([0-9.]+)", p.stderr, re.M)
        if not m:
            sys.exit("ryzo -benchmark printed no Time line:\n" + p.stderr[-2000:])
        loads = float(m.group(1))
        print("ryzo -benchmark, %d loads of frame 1: %.2f ms per load+show (loop %.3f s); "
              "whole process %.3f s wall, %.3f s CPU" % (loops, loads / loops * 1e3, loads,
                                                         wall, cpu))
        env = dict(os.environ, RYZO_BENCH_STACK=stack)
        env.pop("DISPLAY", None)
        p, wall, cpu = run_timed([bench, "--benchmark_filter=BM_step_forward_frames"], env)
        print(p.stdout.strip())
        print("bench process: %.3f s wall, %.3f s CPU" % (wall, cpu))
        p, wall, cpu = run_timed([bench, "--benchmark_filter=BM_ryzols|BM_check|BM_list_files"],
                                 env)
        print(p.stdout.strip())
        print("bench process: %.3f s wall, %.3f s CPU" % (wall, cpu))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
