#!/usr/bin/python3
"""What every batch run pays: the fixed start-up and the fresh memory of one conversion.

Each case runs whole-process (cold: a fresh `ryzo` each time, start-up included) and the same
work in a warm loop inside one process (bench_batch_warm: libraries loaded, buffers kept),
side by side with fabio + PIL doing the same conversion: in a fresh Python process minus a
fresh process that only imports (cold), and looped inside one process (warm). Prints the
median times, the peak resident memory of the fresh processes and the ratios ryzo / peer.

Usage: batch_runs.py [BUILD_DIR] [RUNS] [SHARED_DATA_DIR] [--before OLD_DIR] [--only TEXT]
  --before OLD_DIR: also run the `ryzo` in OLD_DIR (a saved earlier build: the executable with
                    its format modules beside it) on every case, in the same run, for a
                    before/after row pair.
  --only TEXT:      only the cases whose label contains TEXT (repeatable).
"""
import gzip
import os
import resource
import statistics
import subprocess
import sys
import tempfile

from process_times import fresh

HERE = os.path.dirname(os.path.abspath(__file__))
argv, before, only = [], None, []
_args = iter(sys.argv[1:])
for _a in _args:
    if _a == "--before":
        before = next(_args)
    elif _a == "--only":
        only.append(next(_args))
    else:
        argv.append(_a)
build = argv[0] if len(argv) > 0 else os.path.join(HERE, "..", "build")
runs = int(argv[1]) if len(argv) > 1 else 15
shared = argv[2] if len(argv) > 2 else os.path.join(HERE, "..", "..", "shared", "data")
ryzo = os.path.join(build, "ryzo")
warm_tool = os.path.join(build, "bench", "bench_batch_warm")
PY = "/usr/bin/python3"

IMPORTS = "import sys, numpy as np, fabio\nfrom PIL import Image\n"
# The peer's conversion: read, a contrast window from percentiles, an 8-bit picture, then a
# JPEG (quality 75) or a palette TIFF.
CONVERT = r"""
def convert(src, dst):
    data = fabio.open(src).data
    lo, hi = np.percentile(data[data >= 0], [1, 99.5])
    pic = np.clip((data - lo) * (255.0 / max(hi - lo, 1)), 0, 255).astype(np.uint8)
    img = Image.fromarray(pic)
    if dst.endswith(".tif"):
        img = img.convert("P")
        img.save(dst)
    else:
        img.save(dst, quality=75)
"""
ONCE = IMPORTS + CONVERT + "convert(sys.argv[1], sys.argv[2])\n"
LOOP = IMPORTS + CONVERT + r"""
import time
times = []
for i in range(int(sys.argv[3]) + 1):
    t = time.perf_counter()
    convert(sys.argv[1], sys.argv[2])
    times.append(time.perf_counter() - t)
times = sorted(times[1:])
print(times[len(times) // 2] * 1000)
"""


def peak_kib(cmd):
    """Peak resident memory of the command, measured by GNU time: a child forked from this
    Python process would report Python's own size."""
    res = subprocess.run(["/usr/bin/time", "-f", "%M"] + cmd, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, text=True)
    return int(res.stderr.strip().splitlines()[-1])


def median_fresh(cmd, n):
    """Median wall ms, median CPU ms, peak KiB."""
    samples = [fresh(cmd) for _ in range(n)]
    return (statistics.median(s[0] for s in samples), statistics.median(s[1] for s in samples),
            peak_kib(cmd))


def write_fixtures(tmp):
    import numpy as np
    from fabio.adscimage import AdscImage
    from fabio.cbfimage import CbfImage
    files = {}
    tiny = (np.arange(256).reshape(16, 16) % 50).astype(np.int32)
    files["tiny16x16.cbf"] = os.path.join(tmp, "tiny16x16.cbf")
    CbfImage(data=tiny, header={"_array_data.header_convention": "PILATUS_1.2"}).write(
        files["tiny16x16.cbf"])
    files["tiny16x16.img"] = os.path.join(tmp, "tiny16x16.img")
    AdscImage(data=tiny.astype(np.uint16)).write(files["tiny16x16.img"])
    files["smv4096.img"] = os.path.join(tmp, "smv4096.img")
    subprocess.run([PY, os.path.join(HERE, "..", "scripts", "make_demo_frame.py"),
                    files["smv4096.img"], "4096"], check=True, stdout=subprocess.DEVNULL)
    src = os.path.join(shared, "pilatus6m_full.cbf.gz")
    if os.path.exists(src):
        files["pilatus6m.cbf"] = os.path.join(tmp, "pilatus6m.cbf")
        with gzip.open(src, "rb") as f, open(files["pilatus6m.cbf"], "wb") as out:
            out.write(f.read())
    h5 = os.path.join(shared, "eiger2_bslz4_u16_data.h5")
    if os.path.exists(h5):
        files["eiger_bslz4.h5"] = h5
    return files


def main():
    with tempfile.TemporaryDirectory() as tmp:
        files = write_fixtures(tmp)
        once = os.path.join(tmp, "once.py")
        loop = os.path.join(tmp, "loop.py")
        imports = os.path.join(tmp, "imports.py")
        open(once, "w").write(ONCE)
        open(loop, "w").write(LOOP)
        open(imports, "w").write(IMPORTS)
        out = lambda ext: os.path.join(tmp, "out." + ext)
        # name, ryzo arguments, peer input and output (None: no peer)
        cases = [("-version", ["-version"], None, None)]
        for name, ext, flags in [("tiny16x16.cbf", "jpg", []), ("tiny16x16.img", "jpg", []),
                                 ("pilatus6m.cbf", "jpg", []), ("pilatus6m.cbf", "tif", []),
                                 ("pilatus6m.cbf", "jpg", ["-cbf"]), ("smv4096.img", "jpg", []),
                                 ("smv4096.img", "tif", []), ("eiger_bslz4.h5", "jpg", [])]:
            if name in files:
                label = " ".join(flags + [name, "-> " + ext])
                cases.append((label, flags + ["-sa", files[name], out(ext)], files[name],
                              out("peer." + ext)))

        if only:
            cases = [c for c in cases if any(t in c[0] for t in only)]
        # What any process pays on this machine: hello-worlds in C and in C++ (libstdc++).
        for lang, compiler, src in [("C", "gcc", '#include <stdio.h>\nint main(){puts("hi");}\n'),
                                    ("C++", "g++", '#include <iostream>\n'
                                     'int main(){std::cout << "hi\\n";}\n')]:
            code = os.path.join(tmp, "hello." + ("c" if lang == "C" else "cpp"))
            exe = os.path.join(tmp, "hello_" + compiler)
            open(code, "w").write(src)
            if subprocess.run([compiler, "-O2", code, "-o", exe]).returncode == 0:
                h_ms, h_cpu, h_kib = median_fresh([exe], runs)
                print(f"{lang} hello-world: {h_ms:.1f} ms ({h_cpu:.1f} ms CPU), "
                      f"{h_kib / 1024:.1f} MiB")
        imp_ms, imp_cpu, imp_kib = median_fresh([PY, imports], runs)
        print(f"fresh Python importing numpy, fabio, PIL: {imp_ms:.1f} ms ({imp_cpu:.1f} ms CPU), "
              f"{imp_kib / 1024:.1f} MiB (subtracted from the peer's cold figures)")
        print("cold: median wall ms of a fresh process (CPU ms in brackets); warm: median ms in a "
              "loop")
        hdr = (f"{'case':30} {'cold ms':>15} {'MiB':>6} {'warm ms':>7} | {'peer cold':>15} "
               f"{'MiB':>6} {'warm':>7} | {'cold/peer':>12} {'warm/peer':>9}")
        print(hdr)
        print("-" * len(hdr))
        for label, args, src, dst in cases:
            if before:
                # The earlier build on the same case, measured interleaved with the new one.
                b_cold, b_cpu, b_kib = median_fresh([os.path.join(before, "ryzo")] + args, runs)
                print(f"{'  (before) ' + label:30} {b_cold:6.1f} ({b_cpu:6.1f}) "
                      f"{b_kib / 1024:6.1f}", flush=True)
            cold, cpu, kib = median_fresh([ryzo] + args, runs)
            warm = float("nan")
            if os.path.exists(warm_tool) and args[0] != "-version":
                res = subprocess.run([warm_tool, str(runs)] + args, check=True,
                                     capture_output=True, text=True)
                warm = float(res.stdout.split()[1])
            line = f"{label:30} {cold:6.1f} ({cpu:6.1f}) {kib / 1024:6.1f} {warm:7.2f} | "
            try:
                peer = src and fresh([PY, once, src, dst])
            except SystemExit:
                peer = None  # the peer cannot read this file
            if peer:
                p_cold, p_cpu, p_kib = median_fresh([PY, once, src, dst], max(3, runs // 3))
                p_cold -= imp_ms
                p_cpu -= imp_cpu
                res = subprocess.run([PY, loop, src, dst, str(max(3, runs // 3))], check=True,
                                     capture_output=True, text=True)
                p_warm = float(res.stdout)
                line += (f"{p_cold:6.1f} ({p_cpu:6.1f}) {(p_kib - imp_kib) / 1024:6.1f} "
                         f"{p_warm:7.2f} | {cold / p_cold:5.2f} ({cpu / p_cpu:4.2f}) "
                         f"{warm / p_warm:9.3f}")
            elif src:
                line += "peer cannot read it"
            print(line, flush=True)
        print("peer MiB: the peer's peak resident memory minus that of the import-only process; "
              "ratios of tiny files are noise-bound (the peer's work is far below its import time)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
