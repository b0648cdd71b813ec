#!/usr/bin/env python3
"""Background results before and after: builds bench/programs/background_outputs.cpp against an
old build's library (headers from an old source tree) and runs it beside the new build's, frame
by frame in turn (old, new, old, new ... so both meet the same load), then compares every
fingerprint line (spot records, spot-free image, Local and Radial in Show, Subtract and Divide
at 100 % and 37.5 %) and the messages on standard error, and prints the times side by side.

  background_identical.py OLD_SOURCE OLD_BUILD NEW_BUILD [FRAME_FILTER ...]

e.g. OLD_SOURCE made by `git archive main | tar -x -C /tmp/old`, OLD_BUILD=/work/main/build.
Exit status 0 when every line and message agrees."""
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
FRAMES = ["timepix_512.img", "pilatus300k.edf", "fit2d_uncompressed.cbf", "areadetector_2d.hdf5",
          "bruker_photon2_lab6.sfrm", "eiger2_bslz4_u16_data.h5", "pilatus6m_full.cbf.gz",
          "sloped_low_256", "gaps_512", "gaps_512_zero0", "sloped_low_1024", "spots1000_4096",
          "sloped_many_4096"]


def build_old(old_src, old_build, new_build, out):
    link = open(os.path.join(new_build, "bench/CMakeFiles/bench_background_outputs.dir/link.txt")).read()
    libs = link.split(" -o bench_background_outputs", 1)[1].split()
    libs = [os.path.join(old_build, "libryzo_nox.a") if l.endswith("libryzo_nox.a") else l
            for l in libs]
    cmd = ["c++", "-I" + old_src, "-I/usr/include/hdf5/serial", "-I/usr/include/cbflib", "-O3",
           "-DNDEBUG", "-ffp-contract=off", "-std=c++20",
           os.path.join(HERE, "programs/background_outputs.cpp"), "-o", out] + libs
    subprocess.run(cmd, check=True)


def run(program, frame, cwd):
    p = subprocess.run([program, frame], cwd=cwd,
                       capture_output=True, text=True, check=True)
    lines = [l for l in p.stdout.splitlines() if l.split()[0] == frame]
    return lines, p.stderr


def main():
    if len(sys.argv) < 4:
        print(__doc__)
        return 2
    old_src, old_build, new_build = (os.path.abspath(a) for a in sys.argv[1:4])
    frames = sys.argv[4:] or FRAMES
    old = "/tmp/background_outputs_old_%d" % os.getpid()
    build_old(old_src, old_build, new_build, old)
    new = os.path.join(new_build, "bench/bench_background_outputs")
    cwd = os.path.join(HERE, "..")  # the shared data are found as ../shared/data from here
    differ = 0
    total = [0.0, 0.0]
    try:
        for frame in frames:
            (ol, oe), (nl, ne) = run(old, frame, cwd), run(new, frame, cwd)
            if not ol:
                print("%-28s absent" % frame)
                continue
            for a, b in zip(ol, nl):
                fa, fb = a.split("#")[0].rstrip(), b.split("#")[0].rstrip()
                ta = float(re.search(r"# ([0-9.]+) s", a).group(1))
                tb = float(re.search(r"# ([0-9.]+) s", b).group(1))
                total[0] += ta
                total[1] += tb
                same = fa == fb
                differ += not same
                print("%s  old %7.3f s  new %7.3f s  %s" % (fa[:60], ta, tb,
                                                         "same" if same else "DIFFERENT"))
                if not same:
                    print("   new: " + fb)
            if len(ol) != len(nl):
                differ += 1
                print("%s: %d lines before, %d after" % (frame, len(ol), len(nl)))
            if oe != ne:
                differ += 1
                print("%s: the messages differ" % frame)
    finally:
        os.unlink(old)
    print("total old %.3f s  new %.3f s; %s" % (total[0], total[1],
                                                 "every result the same" if not differ
                                                 else "%d DIFFERENCES" % differ))
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main())
