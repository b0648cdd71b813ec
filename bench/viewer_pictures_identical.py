#!/usr/bin/python3
"""Byte-identity of what the viewer shows between two builds: each frame is opened by the OLD
and the NEW `ryzo` on private Xvfb servers (24-bit TrueColor and 8-bit PseudoColor), and the
Image window's screenshot (xwd) and everything printed must be the same. On 8-bit
PseudoColor a dump whose pixel values differ while every pixel's colour is the same (the
colour cells handed out in another order) is reported apart. Run it before and
after speed work on the display road (statistics, histogram, weak-data reduction, mapping).

Frames: the shared data folder (the Pilatus 6M frame gunzipped: weak data), a 4096 x 4096 and
a 512 x 512 SMV frame written by the demo-frame script, plus -weak_data runs of both SMV frames.

Usage: viewer_pictures_identical.py OLD_RYZO NEW_RYZO [SHARED_DATA_DIR]
"""
import gzip
import os
import shutil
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

PY = "/usr/bin/python3"


def wait_idle(proc, timeout=60.0):
    """Until the program sleeps in its main loop (blocked in poll, no CPU used over two looks)."""
    deadline = time.monotonic() + timeout
    last = None
    while time.monotonic() < deadline and proc.poll() is None:
        try:
            wchan = open("/proc/%d/wchan" % proc.pid).read()
            fields = open("/proc/%d/stat" % proc.pid).read().rsplit(")", 1)[1].split()
            now = ("poll" in wchan or "select" in wchan, int(fields[11]) + int(fields[12]))
        except OSError:
            return
        if now[0] and last == now:
            return
        last = now
        time.sleep(0.1)


def shown(ryzo, server, args):
    """The Image window's xwd bytes and the program's output."""
    client = XClient(server.display)
    client.watch_maps()
    proc = subprocess.Popen([ryzo] + args, env=server.env(KEEP_DATA_FOLDERS), stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        window = client.wait_mapped("Ryzo", timeout=60)
        wait_idle(proc)
        time.sleep(0.5)  # a work procedure may still be queued: look again
        wait_idle(proc)
        shot = subprocess.run(["xwd", "-silent", "-id", str(window)], env=server.env(),
                              capture_output=True).stdout if window else b""
    finally:
        proc.terminate()
        out, err = proc.communicate(timeout=60)
        client.close()
    if not shot:
        raise SystemExit("no screenshot of the Image window: " + " ".join(args))
    return shot, out, err


def same_colours(xwd_a, xwd_b):
    """Whether two window dumps show the same colour at every pixel (ImageMagick reads each
    dump's pixels through its own colour map)."""
    def rgb(xwd):
        return subprocess.run(["convert", "xwd:-", "rgb:-"], input=xwd, capture_output=True,
                              check=True).stdout
    return rgb(xwd_a) == rgb(xwd_b)


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    old, new = sys.argv[1], sys.argv[2]
    shared = sys.argv[3] if len(sys.argv) > 3 else os.path.join(HERE, "..", "..", "shared", "data")
    failures = count = recoloured = 0
    with tempfile.TemporaryDirectory() as tmp:
        frames = []
        for n in (512, 4096):
            path = os.path.join(tmp, f"smv{n}.img")
            subprocess.run([PY, os.path.join(HERE, "..", "scripts", "make_demo_frame.py"), path,
                            str(n)], check=True, stdout=subprocess.DEVNULL)
            frames += [[path], ["-weak_data", path]]
        if os.path.isdir(shared):
            for name in sorted(os.listdir(shared)):
                if name.startswith(".") or name.endswith((".md", "test_data_000001.h5")):
                    continue
                src = os.path.join(shared, name)
                if name == "pilatus6m_full.cbf.gz":
                    src = os.path.join(tmp, "pilatus6m.cbf")
                    with gzip.open(os.path.join(shared, name)) as f, open(src, "wb") as out:
                        shutil.copyfileobj(f, out)
                frames.append([src])
        for depth in (24, 8):
            with Xvfb(1280, 1024, depth) as server:
                for args in frames:
                    count += 1
                    # A loaded machine can catch a window before its last redraw: a pair
                    # counts as different only when three tries all differ.
                    for _ in range(3):
                        a, b = shown(old, server, args), shown(new, server, args)
                        if a == b:
                            break
                    else:
                        parts = [n for n, x, y in zip(("picture", "stdout", "stderr"), a, b)
                                 if x != y]
                        if parts == ["picture"] and same_colours(a[0], b[0]):
                            # A colour map's cells can be handed out in another order: the
                            # pixel values differ, every pixel's colour does not.
                            recoloured += 1
                            print("SAME COLOURS, OTHER CELLS:", depth, " ".join(args))
                            continue
                        failures += 1
                        print("DIFFERENT:", depth, " ".join(args), "in", ", ".join(parts))
    print(f"{count} viewer pictures compared, {failures} different"
          + (f", {recoloured} the same in colour but not in cell values" if recoloured else ""))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
