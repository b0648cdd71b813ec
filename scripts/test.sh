#!/usr/bin/env bash
# Installs what is missing, builds ryzo and runs the whole test suite: a Release build,
# an AddressSanitizer/UndefinedBehaviorSanitizer build of the same tests, and a short
# run of every libFuzzer target. RYZO_JOBS limits the builds' and the tests' jobs at once
# (default: the processors).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
. scripts/jobs.sh
./scripts/install-deps.sh

echo "== Release build and tests"
./scripts/build.sh build -DRYZO_WERROR=ON
ctest --test-dir build --output-on-failure -j "$jobs"

echo "== Release test programs, each whole in one process, in a shuffled order"
./scripts/shuffle_tests.sh build 1 "${RYZO_SHUFFLE_SEED:-90001}"

echo "== Sanitizer build and tests"
# Leaks fail the tests too; the test environment names the suppressions (tests/lsan.supp).
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
./scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRYZO_SANITIZE=ON -DRYZO_WERROR=ON
ctest --test-dir build-asan --output-on-failure -j "$jobs"

echo "== Fuzz targets"
./scripts/fuzz.sh "${RYZO_FUZZ_SECONDS:-10}"
echo "All tests passed."
