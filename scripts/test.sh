#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: the sanitizer runs of the audio library first,
# then the whole suite. Ends with one line "N passed, N failed" over all runs.
# VP_QUICK=1 skips the sanitizer runs (for a fast local check).
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh || exit 1

jobs=$(nproc)
passed=0
failed=0
status=0

# run_suite NAME BUILD_DIR CTEST_ARGS... -- CMAKE_ARGS...
run_suite() {
  local name=$1 dir=$2; shift 2
  local ctest_args=() cmake_args=()
  while (($#)) && [[ $1 != -- ]]; do ctest_args+=("$1"); shift; done
  (($#)) && shift
  cmake_args=("$@")
  echo "=== $name: building in $dir"
  if ! cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${cmake_args[@]}" >"$dir.configure.log" 2>&1; then
    cat "$dir.configure.log"; status=1; failed=$((failed + 1)); return
  fi
  if ! cmake --build "$dir" -j"$jobs" >"$dir.build.log" 2>&1; then
    tail -50 "$dir.build.log"; status=1; failed=$((failed + 1)); return
  fi
  echo "=== $name: testing"
  run_ctest "$dir" "${ctest_args[@]}"
}

# run_ctest BUILD_DIR CTEST_ARGS...: runs the tests and counts them into the totals.
run_ctest() {
  local dir=$1; shift
  local log="$dir.ctest.log"
  ctest --test-dir "$dir" --output-on-failure -j"$jobs" "$@" 2>&1 | tee "$log"
  local summary
  summary=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -1)
  if [[ $summary =~ ([0-9]+)\ tests\ failed\ out\ of\ ([0-9]+) ]]; then
    failed=$((failed + BASH_REMATCH[1]))
    passed=$((passed + BASH_REMATCH[2] - BASH_REMATCH[1]))
    ((BASH_REMATCH[1] == 0)) || status=1
  else
    status=1; failed=$((failed + 1))
  fi
}

if [[ "${VP_QUICK:-0}" != 1 ]]; then
  run_suite "audio library under AddressSanitizer" build-asan -L audio -- -DVP_BUILD_APP=OFF -DVP_SANITIZE=address
  run_suite "audio library under ThreadSanitizer" build-tsan -L audio -- -DVP_BUILD_APP=OFF -DVP_SANITIZE=thread
fi
run_suite "all tests" build --

# The libFuzzer targets, built with clang as scripts/fuzz.sh builds them (in build-fuzz), and the
# player's parsers fuzzed for their short CTest runs (seconds each): a change that stops them from
# building shows here, not at the next long fuzzing run.
echo "=== fuzz targets: building in build-fuzz"
if scripts/fuzz.sh --build-only; then
  echo "=== fuzz targets: short runs"
  run_ctest build-fuzz -L fuzz -R '^(playlist|cuesheet|tags)_fuzz$'
else
  status=1; failed=$((failed + 1))
fi

echo "$passed passed, $failed failed"
exit $status
