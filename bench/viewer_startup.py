#!/usr/bin/python3
"""Start-up of the viewer on a private Xvfb: time from exec to the Image window being mapped,
beside the whole batch run `ryzo -version`, both measured in the same session.

Usage: bench/viewer_startup.py [RYZO] [RUNS]   (RYZO defaults to build/ryzo)
The first run of each is reported apart (cold caches); the others give the median and spread.
"""
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
from xvfb import Xvfb, XClient  # noqa: E402


def time_viewer(x, ryzo):
    client = XClient(x.display)
    client.watch_maps()
    start = time.perf_counter()
    p = subprocess.Popen([ryzo, "-nofp"], env=x.env(), stdin=subprocess.DEVNULL,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    window = client.wait_mapped("Ryzo")
    elapsed = time.perf_counter() - start
    p.terminate()
    p.wait()
    client.close()
    if window is None:
        raise RuntimeError("the Image window was never mapped")
    return elapsed


def time_batch(x, ryzo):
    start = time.perf_counter()
    subprocess.run([ryzo, "-version"], env=x.env(), stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    return time.perf_counter() - start


def report(name, times):
    rest = sorted(times[1:])
    print("%-32s first %7.1f ms   median %7.1f ms   min %7.1f ms   max %7.1f ms   (%d runs)"
          % (name, times[0] * 1e3, statistics.median(rest) * 1e3, rest[0] * 1e3,
             rest[-1] * 1e3, len(times)))


def main():
    ryzo = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "build", "ryzo")
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    with Xvfb(1280, 1024, 24) as x:
        viewer, batch = [], []
        for _ in range(runs):  # interleaved, so both see the same machine load
            viewer.append(time_viewer(x, ryzo))
            batch.append(time_batch(x, ryzo))
    report("exec to Image window mapped", viewer)
    report("ryzo -version (whole process)", batch)


if __name__ == "__main__":
    main()
