#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a fixed time on its seed corpus,
# side by side (RYZO_JOBS at a time, else the processors).
# Usage: scripts/fuzz.sh [seconds per target] [target name]
#        scripts/fuzz.sh build   (builds them only)
# RYZO_FUZZ_BUILD=DIR runs the targets of a build made already (DIR configured with
# -DRYZO_FUZZ=ON, as the test command's sanitizer build is) instead of building build-fuzz.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
. scripts/jobs.sh
secs=${1:-10}
only=${2:-}
build=${RYZO_FUZZ_BUILD:-build-fuzz}
if [ -z "${RYZO_FUZZ_BUILD:-}" ]; then
    CC=clang CXX=clang++ ./scripts/build.sh build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DRYZO_FUZZ=ON -DRYZO_TESTS=OFF -DRYZO_BENCH=OFF
fi
[ "$secs" = build ] && exit 0
export ASAN_OPTIONS=detect_leaks=0
export shared=$top/tests/data/real secs build

run_target() { # BUILD/tests/fuzz/fuzz_NAME
    local bin=$1 name seeds work max_len timeout pattern p f log
    name=$(basename "$bin")
    seeds=tests/fuzz/corpus/$name
    work=$build/corpus/$name
    mkdir -p "$work" "$seeds"
    # Whole-file targets start from the real detector files (when present) and take inputs
    # as large as those.
    max_len=65536
    timeout=10
    case $name in
    fuzz_hdf5_image) max_len=1048576; pattern='*.h5 *.hdf5' ;;
    # CBFlib runs in a child that is given 10 s and more before it is killed.
    fuzz_cbflib) max_len=1048576; pattern='*.cbf'; timeout=30 ;;
    *) pattern='' ;;
    esac
    # HDF5 files covering what the real ones do not (dense storage, paged files, virtual data
    # sets, variable-length strings, SWMR, every chunk index and filter), made afresh.
    if [ "$name" = fuzz_hdf5_image ]; then
        /usr/bin/python3 tests/fuzz/make_hdf5_seeds.py "$work" >/dev/null
    fi
    if [ -n "$pattern" ] && [ -d "$shared" ]; then
        for p in $pattern; do
            for f in "$shared"/$p; do
                [ -f "$f" ] && [ "$(stat -c %s "$f")" -le "$max_len" ] && cp "$f" "$work/"
            done
        done
    fi
    # Memory and time are bounded per input: a runaway allocation or a loop is a finding.
    log=$build/$name.log
    if "$bin" -max_total_time="$secs" -max_len="$max_len" -rss_limit_mb=2048 \
        -malloc_limit_mb=1024 -timeout="$timeout" -artifact_prefix="$build/" "$work" "$seeds" \
        >"$log" 2>&1; then
        printf -- '-- %s (%ss)\n%s\n' "$name" "$secs" "$(tail -n 3 "$log")"
        return 0
    fi
    # Every finding fails the run.
    printf -- '-- %s (%ss) FAILED\n%s\n' "$name" "$secs" \
        "$(grep -E "ERROR|SUMMARY|^ +#[0-9] " "$log" | head -n 12)"
    return 1
}
export -f run_target

targets=()
for bin in "$build"/tests/fuzz/fuzz_*; do
    [ -x "$bin" ] || continue
    [ -n "$only" ] && [ "$(basename "$bin")" != "$only" ] && continue
    targets+=("$bin")
done
[ ${#targets[@]} -gt 0 ] || { echo "no fuzz target${only:+ named $only}" >&2; exit 1; }
# xargs exits 123 when a target failed; each failure has printed what it found.
printf '%s\0' "${targets[@]}" | xargs -0 -n 1 -P "$jobs" bash -c 'run_target "$0"'
