#!/usr/bin/env bash
# Runs every GoogleTest program of a build in shuffled order, the whole program in one process,
# so that a test that leans on what another left behind (or is hurt by it) fails.
# Usage: scripts/shuffle_tests.sh [BUILD_DIR] [REPEATS] [SEED...]
#   BUILD_DIR  default build; REPEATS (--gtest_repeat) default 3;
#   SEED...    default ten fixed seeds; "random" takes one from the clock (printed).
# Runs the programs side by side (RYZO_SHUFFLE_JOBS at a time, else RYZO_JOBS, else the
# processors);
# each failing run's output is kept in BUILD_DIR/shuffle/ and named at the end.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
. scripts/jobs.sh
build=${1:-build}
repeats=${2:-3}
shift $(($# < 2 ? $# : 2))
seeds=("$@")
[ ${#seeds[@]} -eq 0 ] && seeds=(1 7 42 1009 4242 31337 90001 123457 271828 999983)
for i in "${!seeds[@]}"; do
    [ "${seeds[$i]}" = random ] && seeds[$i]=$(( $(date +%s%N) % 99991 + 1 ))
done
echo "shuffle seeds: ${seeds[*]} (repeat $repeats)"
logs=$build/shuffle
rm -rf "$logs"
mkdir -p "$logs"
programs=()
for p in "$build"/tests/test_*; do
    [ -f "$p" ] && [ -x "$p" ] && programs+=("$p")
done
[ ${#programs[@]} -gt 0 ] || { echo "no test programs in $build/tests" >&2; exit 1; }
# The environment ctest gives the tests (the real detector files; the sanitizer build's
# suppressions).
export RYZO_SHARED_DATA=${RYZO_SHARED_DATA:-$top/tests/data/real}
if grep -q "RYZO_SANITIZE:BOOL=ON" "$build/CMakeCache.txt" 2>/dev/null; then
    export LSAN_OPTIONS=suppressions=$top/tests/lsan.supp:print_suppressions=0:intercept_tls_get_addr=0
fi

run_one() { # program seed
    local name log
    name=$(basename "$1")
    log=$logs/$name.$2.log
    if "$1" --gtest_shuffle --gtest_random_seed="$2" --gtest_repeat="$repeats" >"$log" 2>&1; then
        rm -f "$log"
    else
        echo "FAILED: $1 --gtest_shuffle --gtest_random_seed=$2 --gtest_repeat=$repeats (log $log)"
    fi
}
export -f run_one
export logs repeats
for seed in "${seeds[@]}"; do
    for p in "${programs[@]}"; do
        printf '%s\0%s\0' "$p" "$seed"
    done
done | xargs -0 -n 2 -P "${RYZO_SHUFFLE_JOBS:-$jobs}" bash -c 'run_one "$0" "$1"'
failed=$(find "$logs" -name '*.log' | wc -l)
if [ "$failed" -ne 0 ]; then
    echo "$failed shuffled runs failed; logs in $logs"
    exit 1
fi
echo "every shuffled run passed"
