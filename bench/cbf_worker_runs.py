#!/usr/bin/python3
"""Full CBF files through CBFlib, the program's worker against CBFlib in the same process, and
against an older build: medians of interleaved runs.

Cold: whole `-sa FILE out.jpg` runs (wall and CPU of the process) of the new build's ryzo, the
old build's ryzo, and bench_cbf_batch_road (the new code linked whole) with CBFlib in process
and in its worker. Warm: milliseconds a load from bench_cbf (repeated loads in one process, as
the viewer loads), each build's own roads, runs of the two builds interleaved.

Files: fit2d's full CBF, the Pilatus 6M frame (byte-offset) under -cbf, and the same frame
rewritten with packed compression by cif2cbf.

Hang: whole runs of each build on fit2d's full CBF with the worker's hang switch set
(RYZO_TEST_CBF_CHILD_FAULT=hang): seconds until the file is refused.

Usage: cbf_worker_runs.py NEW_BUILD [OLD_BUILD] [ROUNDS] [SHARED_DATA_DIR]
"""
import gzip
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

new = sys.argv[1]
old = sys.argv[2] if len(sys.argv) > 2 and sys.argv[2] != "-" else None
rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 15
shared = sys.argv[4] if len(sys.argv) > 4 else os.path.join(
    os.path.dirname(os.path.abspath(__file__)), "..", "..", "shared", "data")


def timed(cmd):
    """Wall and CPU seconds of one run (the process and its children)."""
    t0 = time.perf_counter()
    proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - t0
    if status != 0:
        raise SystemExit("failed: %s" % " ".join(cmd))
    return wall, usage.ru_utime + usage.ru_stime


def cold(files, out):
    roads = {"in-process": [os.path.join(new, "bench", "bench_cbf_batch_road"), "in_process"],
             "worker": [os.path.join(new, "bench", "bench_cbf_batch_road"), "worker"],
             "new ryzo": [os.path.join(new, "ryzo")]}
    if old:
        roads["old ryzo"] = [os.path.join(old, "ryzo")]
    print("cold: whole `-sa FILE out.jpg` runs, medians of %d interleaved rounds" % rounds)
    print("  %-22s %-10s %9s %9s %11s %11s" % ("file", "road", "wall ms", "cpu ms",
                                                "wall/in-p", "cpu/in-p"))
    for name, args in files:
        times = {road: ([], []) for road in roads}
        for _ in range(rounds):
            for road, cmd in roads.items():
                wall, cpu = timed(cmd + ["-sa", *args, out])
                times[road][0].append(wall)
                times[road][1].append(cpu)
        base_wall = statistics.median(times["in-process"][0])
        base_cpu = statistics.median(times["in-process"][1])
        for road in roads:
            wall = statistics.median(times[road][0])
            cpu = statistics.median(times[road][1])
            print("  %-22s %-10s %9.1f %9.1f %11.2f %11.2f" % (
                name, road, wall * 1000, cpu * 1000, wall / base_wall, cpu / base_cpu))


def warm():
    """Per-load milliseconds of bench_cbf's CBFlib roads, new and old builds interleaved."""
    results = {}
    builds = [("new", new)] + ([("old", old)] if old else [])
    for _ in range(max(3, rounds // 3)):
        for label, build in builds:
            program = os.path.join(build, "bench", "bench_cbf")
            if not os.path.exists(program):
                continue
            r = subprocess.run([program, "--benchmark_filter=cbflib_road",
                                "--benchmark_format=json", "--benchmark_min_time=0.5"],
                               capture_output=True, text=True)
            if r.returncode != 0:
                continue
            for b in json.loads(r.stdout)["benchmarks"]:
                if "error_occurred" in b:
                    continue
                results.setdefault((label, b["name"]), []).append(b["real_time"])
    print("warm: ms a load in one process (bench_cbf), medians of interleaved runs")
    for (label, name), values in sorted(results.items()):
        print("  %-4s %-48s %8.2f" % (label, name, statistics.median(values)))
    for label, _ in builds:
        for frame in ("fit2d", "pilatus6m", "pilatus6m_packed"):
            base = results.get((label, "BM_%s_cbflib_road_in_process" % frame))
            # The older builds' road forked a child for every load.
            for road in ("worker", "child"):
                other = results.get((label, "BM_%s_cbflib_road_%s" % (frame, road)))
                if base and other:
                    b, w = statistics.median(base), statistics.median(other)
                    print("  %s %s: %s %.2f ms, in-process %.2f ms, bound 1.2 x in-process + 5 "
                          "= %.2f ms (%s)" % (label, frame, road, w, b, 1.2 * b + 5,
                                              "met" if w <= 1.2 * b + 5 else "missed"))


def hang():
    """Seconds until a worker that hangs has its file refused, each build's ryzo interleaved."""
    builds = [("new", new)] + ([("old", old)] if old else [])
    env = dict(os.environ, RYZO_TEST_CBF_CHILD_FAULT="hang")
    env.pop("DISPLAY", None)
    src = os.path.join(shared, "fit2d_uncompressed.cbf")
    times = {label: [] for label, _ in builds}
    for _ in range(max(3, rounds // 3)):
        for label, build in builds:
            t0 = time.perf_counter()
            r = subprocess.run([os.path.join(build, "ryzo"), "-sa", "-printheader", src],
                               env=env, capture_output=True)
            times[label].append(time.perf_counter() - t0)
            if r.returncode != 255 or b"the file is refused" not in r.stderr:
                raise SystemExit("%s: the hung worker's file was not refused" % label)
    print("hang: s until the file is refused, medians of %d interleaved runs" % len(times["new"]))
    for label, values in times.items():
        print("  %-4s %6.2f (min %.2f, max %.2f)" % (label, statistics.median(values),
                                                    min(values), max(values)))


with tempfile.TemporaryDirectory() as tmp:
    frame = os.path.join(tmp, "p6m.cbf")
    with gzip.open(os.path.join(shared, "pilatus6m_full.cbf.gz"), "rb") as f:
        open(frame, "wb").write(f.read())
    packed = os.path.join(tmp, "p6m_packed.cbf")
    subprocess.run(["cif2cbf", "-i", frame, "-o", packed, "-c", "p", "-e", "n"], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    files = [("fit2d full CBF", [os.path.join(shared, "fit2d_uncompressed.cbf")]),
             ("6M byte-offset -cbf", ["-cbf", frame]),
             ("6M packed", [packed])]
    cold(files, os.path.join(tmp, "out.jpg"))
    warm()
    hang()
