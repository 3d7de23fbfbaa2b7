#!/usr/bin/env bash
# Runs the decoder fuzzer briefly over seeds made from the decoder test files.
# Usage: run-fuzz.sh FUZZER FIXTURES_DIR WORK_DIR [RUNS] [-- FUZZER_ARGS...]
# FUZZER_ARGS come last: their flags win over the ones here, their folders are more seeds (only read).
set -euo pipefail
fuzzer=${1:?} fixtures=${2:?} work=${3:?}
shift 3
runs=400
if (($#)) && [[ $1 != -- ]]; then runs=$1; shift; fi
if (($#)) && [[ $1 == -- ]]; then shift; fi
rm -rf "$work"
mkdir -p "$work/seeds" "$work/new"
for f in stereo44.mp3 mono22.mp3 tagged.mp3 apetagged.mp3 stereo44.mp2 stereo44.ogg chained.ogg tune.mod tune.s3m tune.xm; do
  cp "$fixtures/$f" "$work/seeds/"
done
head -c 4096 "$fixtures/stereo44.wav" > "$work/seeds/head.wav"
# Full stacks on allocation, so that the suppressions can see which library a leak comes through.
export ASAN_OPTIONS="fast_unwind_on_malloc=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export LSAN_OPTIONS="suppressions=$(cd "$(dirname "$0")" && pwd)/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
# New finds go to the first folder, so the seeds stay as made.
exec "$fuzzer" -runs="$runs" -max_len=65536 -timeout=20 -rss_limit_mb=2048 \
  -artifact_prefix="$work/" "$work/new" "$work/seeds" "$@"
