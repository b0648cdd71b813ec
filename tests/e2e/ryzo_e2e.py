"""Shared helpers for the end-to-end tests: run the built ryzo and collect what it printed."""
import os
import subprocess
import unittest

import numpy as np

RYZO = os.environ.get("RYZO", "ryzo")
SHARED_DATA = os.environ.get("RYZO_SHARED_DATA", "")
# A viewer showing an image writes the beam-centre file into the image's folder, and reads it
# back on the next load of a frame of that size: runs on the shared frames leave that folder be.
KEEP_SHARED_DATA = {"NO_RYZO_BEAM_CENTER": "1"}
TMP = os.environ.get("RYZO_TMP") or "/tmp/ryzo_e2e"
HERE = os.path.dirname(os.path.abspath(__file__))
PYTHON = "/usr/bin/python3"  # the interpreter with numpy, fabio and h5py


def scratch(name):
    """A fresh scratch directory under RYZO_TMP for one test."""
    path = os.path.join(TMP, name)
    os.makedirs(path, exist_ok=True)
    return path


def run(args, cwd=None, env=None, timeout=120):
    """Runs ryzo with args; returns (exit status, stdout bytes, stderr bytes)."""
    full_env = dict(os.environ)
    full_env.pop("DISPLAY", None)  # never the caller's display; viewer tests bring their own
    if env:
        full_env.update(env)
    p = subprocess.run([RYZO] + list(args), cwd=cwd, env=full_env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
    check_no_sanitizer_report(p.stderr)
    return p.returncode, p.stdout, p.stderr


SANITIZER_MARKS = (b"runtime error:", b"AddressSanitizer", b"LeakSanitizer",
                   b"UndefinedBehaviorSanitizer")


def check_no_sanitizer_report(err):
    """Fails the test when a run's standard error holds a sanitizer report (sanitizer builds);
    the viewer tests' private X server collects the reports of every program run on it."""
    if isinstance(err, str):
        err = err.encode()
    for mark in SANITIZER_MARKS:
        if mark in err:
            raise AssertionError("sanitizer report on standard error:\n" +
                                 err.decode(errors="replace")[-4000:])


def smv(path, image, keys=(), geometry=True):
    """An unsigned 16-bit little-endian SMV file (hand-made header): the size keys and a 0.1 mm
    pixel, with geometry a 100 mm distance and a 1 A wavelength, then the extra keys given."""
    h, w = image.shape
    head = ["HEADER_BYTES=  512;", "DIM=2;", "BYTE_ORDER=little_endian;",
            "TYPE=unsigned_short;", "SIZE1=%d;" % w, "SIZE2=%d;" % h, "PIXEL_SIZE=0.1;"]
    if geometry:
        head += ["DISTANCE=100.0;", "WAVELENGTH=1.0;"]
    text = ("{\n" + "\n".join(head + list(keys)) + "\n}\f\n").encode().ljust(512, b" ")
    with open(path, "wb") as f:
        f.write(text)
        f.write(image.astype("<u2").tobytes())


def ramp(h, w):
    """Values rising left to right (0 .. 1000) so the picture is a grey ramp."""
    return np.tile(np.linspace(0, 1000, w).astype(np.uint16), (h, 1))


def window_rgb(x, window, png=None):
    """A window's content as an RGB array (xwd, converted by ImageMagick); kept as png."""
    xwd = subprocess.run(["xwd", "-id", str(window), "-silent"], env=x.env(),
                         capture_output=True, check=True).stdout
    if png:
        subprocess.run(["convert", "xwd:-", png], input=xwd, check=True)
    ppm = subprocess.run(["convert", "xwd:-", "-strip", "-depth", "8", "ppm:-"], input=xwd,
                         capture_output=True, check=True).stdout
    parts = ppm.split(maxsplit=4)
    w, h = int(parts[1]), int(parts[2])
    return np.frombuffer(parts[4][:w * h * 3], dtype=np.uint8).reshape(h, w, 3)


def golden(name):
    with open(os.path.join(HERE, "golden", name), "rb") as f:
        return f.read()


def needs_shared_data(test):
    """Skips a test when the real detector files are not beside the checkout."""
    return unittest.skipUnless(SHARED_DATA and os.path.isdir(SHARED_DATA),
                               "shared detector data not present")(test)
