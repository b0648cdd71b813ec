#!/usr/bin/env bash
# Compares the Line window's profiles of the shared frames between two builds that both hold
# bench_profile_samples_x (e.g. build/ and an old version's build/ with bench/profile_samples_x.cpp
# copied in): every sample and q of every profile must be the same bytes.
# Usage: profile_samples_identical.sh OLD_BUILD NEW_BUILD [quick]
set -euo pipefail
old=$1 new=$2 mode=${3:-}
export RYZO_SHARED_DATA=${RYZO_SHARED_DATA:-$(cd "$(dirname "$0")/../.." && pwd)/shared/data}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$old/bench/bench_profile_samples_x" "$tmp/old.bin" $mode 2>/dev/null &
"$new/bench/bench_profile_samples_x" "$tmp/new.bin" $mode 2>/dev/null
wait
ls -l "$tmp"/*.bin | awk '{print $5, $9}'
if cmp "$tmp/old.bin" "$tmp/new.bin"; then echo "profiles identical"; else echo "PROFILES DIFFER"; exit 1; fi
