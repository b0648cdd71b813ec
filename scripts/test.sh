#!/usr/bin/env bash
# Installs what is missing, builds ryzo and runs the whole test suite: a Release build, an
# AddressSanitizer/UndefinedBehaviorSanitizer build of the same tests, and a short run of every
# libFuzzer target. The tests spend much of their time waiting for the programs they start, so
# the next build runs beside them: the sanitizer build beside the Release tests, the fuzz
# targets' build beside the sanitizer tests. RYZO_JOBS limits each build's and each test
# stage's jobs (default: the processors).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
. scripts/jobs.sh
./scripts/install-deps.sh

# What each stage took: wall time, and processor time (user and system) of everything this
# script has waited for, which a busy machine does not change. A build beside tests is counted
# in the stage that waits for it, and says its own share in its log.
ticks=$(getconf CLK_TCK)
export ticks
waited_ticks() { # PID: processor ticks of the children PID has waited for
    local fields
    read -r -a fields <<<"$(cut -d')' -f2- "/proc/$1/stat")"
    echo $((fields[13] + fields[14]))
}
export -f waited_ticks
stage_wall=$SECONDS
stage_ticks=$(waited_ticks $$)
first_ticks=$stage_ticks
took() { # STAGE
    local now
    now=$(waited_ticks $$)
    printf -- '-- %s: %d s wall, %d s of processor time\n' "$1" $((SECONDS - stage_wall)) \
        $(((now - stage_ticks) / ticks))
    stage_wall=$SECONDS
    stage_ticks=$now
}

# A build beside the tests runs in a process group of its own, ended if this script stops
# first; its output goes to a log, shown when it fails.
beside_pid=
beside_log=
trap '[ -n "$beside_pid" ] && kill -- -"$beside_pid" "$beside_pid" 2>/dev/null; true' EXIT
beside() { # LOG COMMAND...
    beside_log=$1
    shift
    setsid --wait bash -c '"$@"; rc=$?; printf -- "-- %d s of processor time\n" \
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
}

echo "== Release build"
./scripts/build.sh build -DRYZO_WERROR=ON
took "Release build"

# Leaks fail the tests too; the test environment names the suppressions (tests/lsan.supp).
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
echo "== Release tests, the sanitizer build beside them"
# Built with clang, which takes half gcc's time over the sanitizers' instrumentation (and whose
# warnings are then errors too); the Release build is gcc's.
beside build/sanitizer_build.log env CC=clang CXX=clang++ ./scripts/build.sh build-asan \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRYZO_SANITIZE=ON -DRYZO_WERROR=ON
ctest --test-dir build --output-on-failure -j "$jobs"
took "Release tests"

echo "== Release test programs, each whole in one process, in a shuffled order"
./scripts/shuffle_tests.sh build 1 "${RYZO_SHUFFLE_SEED:-90001}"
took "shuffled pass"
finish_beside
took "the rest of the sanitizer build"

echo "== Sanitizer tests, the fuzz targets' build beside them"
beside build/fuzz_build.log ./scripts/fuzz.sh build
ctest --test-dir build-asan --output-on-failure -j "$jobs"
took "sanitizer tests"
finish_beside
took "the rest of the fuzz targets' build"

echo "== Fuzz targets"
./scripts/fuzz.sh "${RYZO_FUZZ_SECONDS:-10}"
took "fuzz targets"
printf -- '-- in all: %d s of processor time\n' $((($(waited_ticks $$) - first_ticks) / ticks))
echo "All tests passed."
