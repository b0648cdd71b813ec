#!/usr/bin/env bash
# Peak memory of "ryzo -sa -smv32bits" on a 4096 x 4096 unsigned 16-bit SMV frame, against the
# size of the 32-bit image (64 MiB). Usage: bench/smv32_peak_memory.sh [path to ryzo]
set -euo pipefail
ryzo=${1:-build/ryzo}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 - "$work/frame.img" <<'PY'
import sys
import numpy as np
side = 4096
header = ("{\nHEADER_BYTES=  512;\nDIM=2;\nSIZE1=%d;\nSIZE2=%d;\nTYPE=unsigned_short;\n"
          "BYTE_ORDER=little_endian;\n}\f\n" % (side, side)).encode().ljust(512, b" ")
values = np.random.RandomState(1).poisson(20, (side, side)).astype("<u2")
with open(sys.argv[1], "wb") as f:
    f.write(header)
    f.write(values.tobytes())
PY
/usr/bin/time -v "$ryzo" -sa -smv32bits "$work/frame.img" "$work/out.img" 2> "$work/time.txt" >/dev/null
kib=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.txt")
image_kib=$((4096 * 4096 * 4 / 1024))
echo "peak RSS ${kib} KiB, 32-bit image ${image_kib} KiB, ratio $(awk -v a="$kib" -v b="$image_kib" 'BEGIN {printf "%.2f", a / b}')"
