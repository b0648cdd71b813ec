#!/usr/bin/env bash
# Configures and builds one build directory: build.sh DIR [cmake options...]
# RYZO_JOBS compile jobs at once (default: the processors).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/jobs.sh
dir=$1; shift
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
cmake --build "$dir" -j "$jobs"
