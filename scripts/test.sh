#!/usr/bin/env bash
# Installs what is missing, builds ryzo and runs the whole test suite: a Release build, an
# AddressSanitizer/UndefinedBehaviorSanitizer build of the same tests, and a short run of every
# libFuzzer target. The tests spend much of their time waiting for the programs they start, so
# the sanitizer build (the fuzz targets' too) runs beside the Release tests. RYZO_JOBS limits
# each test stage's jobs and a build's alone (default: the processors); a build beside tests
# takes half as many.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
. scripts/jobs.sh
./scripts/install-deps.sh

# What each stage took: wall time, and processor time (user and system) of its programs. A
# build beside tests says its own share when it has ended.
ticks=$(getconf CLK_TCK)
export ticks
waited_ticks() { # PID: processor ticks of the children PID has waited for
    local fields
    read -r -a fields <<<"$(cut -d')' -f2- "/proc/$1/stat")"
    echo $((fields[13] + fields[14]))
}
export -f waited_ticks
first_ticks=$(waited_ticks $$)
stage() { # NAME COMMAND...: runs COMMAND and says what it took; fails as it does
    # shellcheck disable=SC2016
    bash -c '"${@:2}"; rc=$?; printf -- "-- %s: %d s wall, %d s of processor time\n" "$1" \
        $SECONDS $(($(waited_ticks $$) / ticks)); exit $rc' stage "$@"
}

# A build beside the tests runs in a process group of its own, ended if this script stops
# first; its output goes to a log, shown when it fails.
beside_pid=
beside_log=
trap '[ -n "$beside_pid" ] && kill -- -"$beside_pid" "$beside_pid" 2>/dev/null; true' EXIT
beside() { # NAME LOG COMMAND...
    beside_name=$1
    beside_log=$2
    shift 2
    # Half the jobs: the tests beside it take the rest, and more jobs than processors would
    # cost processor time for nothing.
    RYZO_JOBS=$(((jobs + 1) / 2)) setsid --wait bash -c '"$@"; rc=$?; printf -- "-- %d s of processor time\n" \
        $(($(waited_ticks $$) / ticks)) >&2; exit $rc' beside "$@" >"$beside_log" 2>&1 &
    beside_pid=$!
}
finish_beside() {
    local pid=$beside_pid
    beside_pid=
    if ! wait "$pid"; then
        tail -n 40 "$beside_log"
        echo "failed; the whole output is in $beside_log"
        exit 1
    fi
    printf -- '-- %s (beside): %s\n' "$beside_name" "$(tail -n 1 "$beside_log" | cut -c4-)"
}

echo "== Release build"
stage "Release build" ./scripts/build.sh build -DRYZO_WERROR=ON

# numpy's BLAS would start a thread for every processor in each of the thousands of Python
# processes the tests start (fixture writers, writers racing the reads), which spin as they
# wait: a second of processor time each, for arithmetic too small to share out. (Not
# OMP_NUM_THREADS: nproc, which counts the jobs, would answer 1.)
export OPENBLAS_NUM_THREADS=1
# Leaks fail the tests too; the test environment names the suppressions (tests/lsan.supp).
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
echo "== Release tests, the sanitizer build beside them (the unit tests: in the shuffled pass)"
# Built with clang, which takes half gcc's time over the sanitizers' instrumentation (and whose
# warnings are then errors too); the Release build is gcc's. The libFuzzer targets are built in
# the same tree.
beside "sanitizer build" build/sanitizer_build.log env CC=clang CXX=clang++ \
    ./scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRYZO_SANITIZE=ON \
    -DRYZO_FUZZ=ON -DRYZO_WERROR=ON
stage "Release tests" ctest --test-dir build --output-on-failure -j "$jobs" -E '_shard[0-9]+$'

echo "== Release unit tests: each program whole in one process, in a shuffled order"
stage "shuffled pass" ./scripts/shuffle_tests.sh build 1 "${RYZO_SHUFFLE_SEED:-90001}"
finish_beside

echo "== Sanitizer tests"
stage "sanitizer tests" ctest --test-dir build-asan --output-on-failure -j "$jobs"

echo "== Fuzz targets"
stage "fuzz targets" env RYZO_FUZZ_BUILD=build-asan ./scripts/fuzz.sh "${RYZO_FUZZ_SECONDS:-10}"
printf -- '-- in all: %d s of processor time\n' $((($(waited_ticks $$) - first_ticks) / ticks))
echo "All tests passed."
