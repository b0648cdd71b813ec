#!/usr/bin/env bash
# Installs what is missing, builds ryzo (Release) and runs it with the arguments given.
# Without arguments it makes a synthetic diffraction frame and opens the viewer on it, or,
# without a display, converts it to a JPEG.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/jobs.sh"
"$top/scripts/install-deps.sh"
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$top/build" -j "$jobs" --target ryzo >&2
if [ $# -gt 0 ]; then
    exec "$top/build/ryzo" "$@"
fi
mkdir -p "$top/out"
/usr/bin/python3 "$top/scripts/make_demo_frame.py" "$top/out/demo.img" >&2
# With a display the viewer opens on the frame; without one the frame becomes a JPEG.
if [ -n "${DISPLAY:-}" ] && xset q >/dev/null 2>&1; then
    exec "$top/build/ryzo" "$top/out/demo.img"
fi
rm -f "$top/out/demo.jpg"
"$top/build/ryzo" -sa "$top/out/demo.img" "$top/out/demo.jpg"
echo "Wrote $top/out/demo.jpg from the synthetic frame $top/out/demo.img"
