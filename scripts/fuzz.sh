#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a fixed time on its seed corpus.
# Usage: scripts/fuzz.sh [seconds per target] [target name]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
secs=${1:-10}
only=${2:-}
CC=clang CXX=clang++ ./scripts/build.sh build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DRYZO_FUZZ=ON -DRYZO_TESTS=OFF -DRYZO_BENCH=OFF
export ASAN_OPTIONS=detect_leaks=0
for bin in build-fuzz/tests/fuzz/fuzz_*; do
    [ -x "$bin" ] || continue
    name=$(basename "$bin")
    [ -n "$only" ] && [ "$name" != "$only" ] && continue
    seeds=tests/fuzz/corpus/$name
    work=build-fuzz/corpus/$name
    mkdir -p "$work" "$seeds"
    echo "-- $name (${secs}s)"
    "$bin" -max_total_time="$secs" -max_len=65536 -rss_limit_mb=2048 -timeout=10 \
        -artifact_prefix=build-fuzz/ "$work" "$seeds" 2>&1 | tail -n 3
done
