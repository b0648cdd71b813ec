#!/usr/bin/python3
"""Writes a synthetic diffraction frame as an SMV image (unsigned 16-bit, little-endian).

The frame looks like a real one: a smooth background falling off from the beam centre with
Poisson noise, two powder (ice) rings, a few hundred Bragg spots on a rotated lattice, a dead
gap between two detector modules, a beam stop shadow and some saturated spots.

Usage: make_demo_frame.py OUTPUT.img [SIZE]
"""
import sys

import numpy as np


def make_frame(size, seed=1):
    rng = np.random.default_rng(seed)
    y, x = np.mgrid[0:size, 0:size].astype(np.float64)
    cx, cy = size * 0.52, size * 0.48
    r = np.hypot(x - cx, y - cy)

    # Air and solvent scatter: strongest near the beam, a broad solvent ring at mid radius.
    background = 40.0 * np.exp(-r / (0.35 * size)) + 12.0
    background += 25.0 * np.exp(-((r - 0.30 * size) / (0.06 * size)) ** 2)
    # Two sharp ice rings.
    for radius, height in ((0.36 * size, 180.0), (0.41 * size, 110.0)):
        background += height * np.exp(-((r - radius) / (0.004 * size)) ** 2)
    image = rng.poisson(background).astype(np.float64)

    # Bragg spots on a rotated lattice, fading with resolution.
    a = 0.031 * size
    angle = np.deg2rad(23.0)
    hs = np.arange(-20, 21)
    h, k = np.meshgrid(hs, hs)
    sx = cx + a * (h * np.cos(angle) - k * np.sin(angle))
    sy = cy + a * (h * np.sin(angle) + k * np.cos(angle)) * 1.13
    sr = np.hypot(sx - cx, sy - cy)
    keep = (sr > 0.05 * size) & (sr < 0.49 * size) & (rng.random(sx.shape) < 0.45)
    sigma = 1.3 * size / 1024.0
    half = int(4 * sigma) + 2
    for px, py, pr in zip(sx[keep], sy[keep], sr[keep]):
        peak = rng.gamma(1.5, 900.0) * np.exp(-pr / (0.25 * size))
        x0, y0 = int(px), int(py)
        ys, xs = slice(max(y0 - half, 0), min(y0 + half + 1, size)), slice(max(x0 - half, 0), min(x0 + half + 1, size))
        dy, dx = y[ys, xs] - py, x[ys, xs] - px
        image[ys, xs] += rng.poisson(peak * np.exp(-(dx * dx + dy * dy) / (2 * sigma * sigma)))

    # A few strong low-resolution spots saturate the detector.
    for _ in range(6):
        t, rad = rng.uniform(0, 2 * np.pi), rng.uniform(0.08, 0.18) * size
        px, py = cx + rad * np.cos(t), cy + rad * np.sin(t)
        near = (x - px) ** 2 + (y - py) ** 2 <= (2.5 * sigma) ** 2
        image[near] = 65535

    # Beam stop shadow and its arm, then the dead rows between two modules.
    image[r < 0.03 * size] *= 0.05
    arm = (np.abs(y - cy) < 0.008 * size) & (x > cx)
    image[arm] *= 0.05
    gap = size // 2 + size // 16
    image[gap:gap + max(size // 128, 2), :] = 0
    return np.clip(np.rint(image), 0, 65535).astype("<u2"), cx, cy


def smv_header(size, cx, cy, pixel_mm=0.1):
    lines = [
        "HEADER_BYTES=  512;", "DIM=2;", "BYTE_ORDER=little_endian;", "TYPE=unsigned_short;",
        f"SIZE1={size};", f"SIZE2={size};", f"PIXEL_SIZE={pixel_mm:.6f};",
        "DISTANCE=150.000;", "WAVELENGTH=0.979500;", "OSC_START=0.000;", "OSC_RANGE=0.500;",
        f"BEAM_CENTER_X={(cx + 0.5) * pixel_mm:.2f};",
        f"BEAM_CENTER_Y={(size - 1 - cy + 0.5) * pixel_mm:.2f};",
        "DETECTOR_SN=demo;",
    ]
    text = "{\n" + "\n".join(lines) + "\n}\f"
    return text.encode("ascii").ljust(512, b" ")


def main():
    if len(sys.argv) not in (2, 3):
        sys.stderr.write(__doc__)
        return 2
    size = int(sys.argv[2]) if len(sys.argv) == 3 else 1024
    image, cx, cy = make_frame(size)
    with open(sys.argv[1], "wb") as f:
        f.write(smv_header(size, cx, cy))
        f.write(image.tobytes())
    return 0


if __name__ == "__main__":
    sys.exit(main())
