#!/usr/bin/python3
"""Start-up of the viewer on a private Xvfb: time from exec to the Image window being mapped,
with and without an image named, beside the smallest Motif program that maps one 600 x 600
drawing area (bench_minimal_motif), the whole batch run `ryzo -version` and the viewer's
whole run up to its first picture (`-exit`), all interleaved in one run so that each sees the
same machine load. Also the X requests written and the
polls made up to the map, from strace, for the viewer and the minimal program.

Usage: bench/viewer_startup.py [RYZO] [RUNS] [--old OLD_RYZO] [--image FILE]
  RYZO defaults to build/ryzo; OLD_RYZO (an earlier build) is measured beside it; FILE
  defaults to ../shared/data/pilatus300k.edf when present.
The first run of each is reported apart (cold caches); the others give minimum and median.
Targets: viewer at most 2 times (aim 1.5) the minimal program.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
from xvfb import Xvfb, XClient  # noqa: E402

# The viewer writes a beam-centre file beside the image it shows (and reads it back on the
# next load of a frame of that size): the runs here leave the data folders as they are.
KEEP_DATA_FOLDERS = {"NO_RYZO_BEAM_CENTER": "1"}


def time_to_map(x, command, title):
    client = XClient(x.display)
    client.watch_maps()
    start = time.perf_counter()
    p = subprocess.Popen(command, env=x.env(KEEP_DATA_FOLDERS), stdin=subprocess.DEVNULL,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    window = client.wait_mapped(title)
    elapsed = time.perf_counter() - start
    p.terminate()
    p.wait()
    client.close()
    if window is None:
        raise RuntimeError("%s: the window %r was never mapped" % (command[0], title))
    return elapsed


def time_whole(x, command):
    start = time.perf_counter()
    subprocess.run(command, env=x.env(KEEP_DATA_FOLDERS), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=True)
    return time.perf_counter() - start


def syscalls_to_map(x, command, title):
    """writev and poll calls of the program (all threads) until its window is mapped."""
    if not shutil.which("strace"):
        return None
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "trace")
        client = XClient(x.display)
        client.watch_maps()
        p = subprocess.Popen(["strace", "-f", "-e", "trace=writev,poll", "-o", out] + command,
                             env=x.env(KEEP_DATA_FOLDERS), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
        client.wait_mapped(title)
        with open(out) as f:
            lines = f.read().splitlines()
        # strace ends when the program it runs does.
        try:
            with open("/proc/%d/task/%d/children" % (p.pid, p.pid)) as f:
                children = [int(c) for c in f.read().split()]
        except OSError:
            children = []
        for child in children:
            os.kill(child, 15)
        p.wait()
        client.close()
    return (sum(" writev(" in l for l in lines), sum(" poll(" in l for l in lines))


def report(name, times, base=None):
    rest = sorted(times[1:])
    line = "%-34s first %7.1f   min %7.1f   median %7.1f ms" % (
        name, times[0] * 1e3, rest[0] * 1e3, statistics.median(rest) * 1e3)
    if base:
        b = sorted(base[1:])
        line += "   x minimal: min %.2f, median %.2f" % (rest[0] / b[0],
                                                         statistics.median(rest) /
                                                         statistics.median(b))
    print(line)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("ryzo", nargs="?", default=os.path.join(HERE, "..", "build", "ryzo"))
    ap.add_argument("runs", nargs="?", type=int, default=20)
    ap.add_argument("--old")
    ap.add_argument("--image")
    a = ap.parse_args()
    minimal = os.path.join(os.path.dirname(os.path.abspath(a.ryzo)), "bench",
                           "bench_minimal_motif")
    if not os.path.exists(minimal):
        sys.exit("no %s: build the benchmarks" % minimal)
    image = a.image or os.path.join(os.environ.get(
        "RYZO_SHARED_DATA", os.path.join(HERE, "..", "..", "shared", "data")), "pilatus300k.edf")
    if not os.path.exists(image):
        sys.exit("no image %s (give --image)" % image)

    cases = [("minimal Motif program", [minimal], "Minimal")]
    builds = [("", a.ryzo)] + ([("old ", a.old)] if a.old else [])
    for label, ryzo in builds:
        cases.append((label + "viewer, no image", [ryzo, "-nofp"], "Ryzo"))
        cases.append((label + "viewer, image named", [ryzo, "-nofp", image], "Ryzo"))
    # Whole runs: the batch program, and the viewer up to its first picture (-exit ends the
    # run once the named image is shown).
    wholes = [("ryzo -version (whole process)", [a.ryzo, "-version"])]
    for label, ryzo in builds:
        wholes.append((label + "viewer to 1st picture (-exit)", [ryzo, "-nofp", "-exit", image]))
    times = {name: [] for name, _, _ in cases}
    whole_times = {name: [] for name, _ in wholes}
    with Xvfb(1280, 1024, 24) as x:
        for _ in range(a.runs):
            for name, command, title in cases:
                times[name].append(time_to_map(x, command, title))
            for name, command in wholes:
                whole_times[name].append(time_whole(x, command))
        counts = {name: syscalls_to_map(x, command, title)
                  for name, command, title in cases if not name.endswith("image named")}
    print("exec to window mapped (%d interleaved runs each, %s)" % (a.runs, os.path.basename(image)))
    base = times[cases[0][0]]
    for name, _, _ in cases:
        report(name, times[name], None if name == cases[0][0] else base)
    for name, _ in wholes:
        report(name, whole_times[name])
    for name, c in counts.items():
        if c:
            print("%-34s %d writev, %d poll up to the map (strace)" % (name, c[0], c[1]))


if __name__ == "__main__":
    main()
