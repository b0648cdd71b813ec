#!/usr/bin/python3
"""SMV to SMV: what `ryzo -sa in.img out.img` costs on a 4096 x 4096 unsigned 16-bit frame,
against copying the same file with cp, in fresh processes. Runs are interleaved (cp, then each
build in turn, repeated) so load on the machine falls on all alike. Prints, per command, the
minimum and median wall ms, CPU ms (user + system) and minor page faults, and the ratios to cp.

Usage: smv_convert.py [NEW_RYZO] [RUNS] [--before OLD_RYZO]
"""
import os
import statistics
import subprocess
import sys
import tempfile

from process_times import fresh

HERE = os.path.dirname(os.path.abspath(__file__))
PY = "/usr/bin/python3"


def main():
    args, before = [], None
    it = iter(sys.argv[1:])
    for a in it:
        if a == "--before":
            before = next(it)
        else:
            args.append(a)
    ryzo = args[0] if args else os.path.join(HERE, "..", "build", "ryzo")
    runs = int(args[1]) if len(args) > 1 else 15
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "smv4096.img")
        subprocess.run([PY, os.path.join(HERE, "..", "scripts", "make_demo_frame.py"), src,
                        "4096"], check=True, stdout=subprocess.DEVNULL)
        out = os.path.join(tmp, "out.img")
        cmds = [("cp", ["cp", src, out])]
        if before:
            cmds.append(("ryzo before", [before, "-sa", src, out]))
        cmds.append(("ryzo", [ryzo, "-sa", src, out]))
        samples = {name: [] for name, _ in cmds}
        for _ in range(runs):
            for name, cmd in cmds:
                if os.path.exists(out):
                    os.remove(out)
                samples[name].append(fresh(cmd))
        print(f"4096 x 4096 SMV to SMV, {runs} interleaved fresh runs each "
              f"(input {os.path.getsize(src) / 1e6:.1f} MB)")
        print(f"{'command':12} {'wall min':>9} {'median':>8} {'CPU min':>8} {'median':>8} "
              f"{'minflt':>8} | {'wall/cp':>8} {'CPU/cp':>7}")
        base = [min(s[i] for s in samples["cp"]) for i in range(2)]
        for name, _ in cmds:
            s = samples[name]
            walls, cpus, faults = [x[0] for x in s], [x[1] for x in s], [x[2] for x in s]
            print(f"{name:12} {min(walls):9.1f} {statistics.median(walls):8.1f} "
                  f"{min(cpus):8.1f} {statistics.median(cpus):8.1f} "
                  f"{statistics.median(faults):8.0f} | {min(walls) / base[0]:8.2f} "
                  f"{min(cpus) / max(base[1], 0.001):7.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
