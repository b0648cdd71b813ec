#!/usr/bin/env bash
# Draws the caption bitmaps again: builds tools/make_captions.cpp, runs it under a private
# Xvfb (never the caller's display) and rewrites windows/caption_data.cpp and
# windows/caption_pixmaps.hpp. Needs Xvfb and xfonts-75dpi. The build never runs this.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'kill "${xvfb_pid:-}" 2>/dev/null || true; rm -rf "$work"' EXIT
g++ -std=c++20 -O1 -Wall -Wextra -I"$top" -o "$work/make_captions" "$top/tools/make_captions.cpp" \
    -lX11
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
DISPLAY=":$(cat "$work/display")" "$work/make_captions" \
    "$top/windows/caption_data.cpp" "$top/windows/caption_pixmaps.hpp"
echo "Wrote windows/caption_data.cpp and windows/caption_pixmaps.hpp"
