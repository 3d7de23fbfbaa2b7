#!/usr/bin/env bash
# Installs what is missing, builds the libFuzzer targets with clang in build-fuzz/ and runs each for
# SECONDS (default 600) from its seeds (written by its run-fuzz script) and its corpus kept in
# tests/fuzz-corpus/TARGET/. The new finds are then merged into that corpus with -merge=1, which keeps
# only what adds coverage beyond the seeds. Stops at the first crash: the input is kept in
# build-fuzz/fuzz-crashes/TARGET/ and the command that reproduces it is printed. Ends with a summary.
# Usage: scripts/fuzz.sh [--time SECONDS] [TARGET...]   (every target by default; long runs: nice -n 10)
#        scripts/fuzz.sh --build-only [TARGET...]      builds them and stops (what CI does)
set -euo pipefail
cd "$(dirname "$0")/.."

all_targets=(decoders_fuzz fuzz_icydemux fuzz_tsmetadata playlist_fuzz cuesheet_fuzz tags_fuzz)
build=build-fuzz
declare -A binary=(
  [decoders_fuzz]=$build/tests/audio/fuzz/decoders_fuzz
  [fuzz_icydemux]=$build/tests/audio/fuzz_icydemux
  [fuzz_tsmetadata]=$build/tests/audio/fuzz_tsmetadata
  [playlist_fuzz]=$build/tests/inc/soundengine/fuzz/playlist_fuzz
  [cuesheet_fuzz]=$build/tests/inc/soundengine/fuzz/cuesheet_fuzz
  [tags_fuzz]=$build/tests/inc/soundengine/fuzz/tags_fuzz)
# Longest input, in the runs and in the kept corpus. The decoders get a quarter of what their CTest
# run allows: a few frames reach the same code, run faster and keep the corpus small.
declare -A max_len=([decoders_fuzz]=16384 [fuzz_icydemux]=4096 [fuzz_tsmetadata]=4096 [playlist_fuzz]=16384
  [cuesheet_fuzz]=16384 [tags_fuzz]=4096)
# What a reproduction needs besides the input: the decoders' leak suppressions (see run-fuzz.sh).
declare -A repro_env=(
  [decoders_fuzz]="ASAN_OPTIONS=fast_unwind_on_malloc=0 LSAN_OPTIONS=suppressions=tests/audio/fuzz/lsan.supp ")

seconds=600
build_only=0
targets=()
while (($#)); do
  case $1 in
    --build-only) build_only=1; shift ;;
    --time) seconds=${2:-}; shift $(($# > 1 ? 2 : 1)) ;;
    --time=*) seconds=${1#--time=}; shift ;;
    -h|--help) sed -n '2,8s/^# \{0,1\}//p' "$0"; echo "Targets: ${all_targets[*]}"; exit 0 ;;
    -*) echo "fuzz: unknown option $1" >&2; exit 2 ;;
    *)
      if [[ ! -v "binary[$1]" ]]; then
        echo "fuzz: unknown target $1 (targets: ${all_targets[*]})" >&2; exit 2
      fi
      targets+=("$1"); shift ;;
  esac
done
if [[ ! $seconds =~ ^[1-9][0-9]*$ ]]; then
  echo "fuzz: --time takes a whole number of seconds" >&2; exit 2
fi
((${#targets[@]})) || targets=("${all_targets[@]}")

scripts/install-deps.sh
runs=$build/fuzz-runs
crashes=$build/fuzz-crashes
mkdir -p "$runs"
echo "=== fuzz: building ${targets[*]} in $build"
if ! CC=clang CXX=clang++ cmake -S . -B "$build" -DVP_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    >"$runs/configure.log" 2>&1; then
  cat "$runs/configure.log"; exit 1
fi
if ! cmake --build "$build" -j"$(nproc)" --target "${targets[@]}" >"$runs/build.log" 2>&1; then
  tail -50 "$runs/build.log"; exit 1
fi
((build_only)) && exit 0
fixtures=$build/tests/audio/decoders/fixtures
if [[ " ${targets[*]} " == *" decoders_fuzz "* ]]; then
  tests/audio/decoders/make-fixtures.sh "$fixtures" >/dev/null
fi

# run_fuzzer TARGET WORK_DIR FUZZER_ARGS...: the target's own run script writes the seeds to
# WORK_DIR/seeds and the new finds go to WORK_DIR/new.
run_fuzzer() {
  local t=$1 work=$2; shift 2
  case $t in
    decoders_fuzz) tests/audio/fuzz/run-fuzz.sh "${binary[$t]}" "$fixtures" "$work" -- "$@" ;;
    playlist_fuzz|cuesheet_fuzz) tests/inc/soundengine/fuzz/run-fuzz.sh "${binary[$t]}" "$work" -- "$@" ;;
    tags_fuzz) tests/inc/soundengine/fuzz/run-fuzz-tags.sh "${binary[$t]}" "$work" -- "$@" ;;
    fuzz_icydemux)
      # No seeds: its CTest run starts from nothing too.
      rm -rf "$work"
      mkdir -p "$work/seeds" "$work/new"
      "${binary[$t]}" -timeout=10 -rss_limit_mb=2048 "$work/new" "$work/seeds" "$@" ;;
    fuzz_tsmetadata)
      # Seeds: a metadata stream alone, with a short and a long (two-packet) tag.
      rm -rf "$work"
      mkdir -p "$work/seeds" "$work/new"
      python3 tests/support/timed_id3_ts.py "$work/seeds/short.ts" Title Artist
      python3 tests/support/timed_id3_ts.py "$work/seeds/long.ts" "$(printf 'x%.0s' {1..300})" Artist
      "${binary[$t]}" -timeout=10 -rss_limit_mb=2048 "$work/new" "$work/seeds" "$@" ;;
  esac
}

# merge_corpus TARGET WORK_DIR CORPUS_DIR: replaces CORPUS_DIR by the inputs of CORPUS_DIR and
# WORK_DIR/new that add coverage to the seeds'. The seeds are made afresh at each run, so they are
# the merge's starting point and are left out of what is kept.
merge_corpus() {
  local t=$1 work=$2 corpus=$3
  local into=$work/merged kept=$work/kept
  rm -rf "$into" "$kept"
  mkdir -p "$into" "$kept"
  cp -a "$work/seeds/." "$into/"
  # The merge only measures coverage; leaks are the fuzzing run's business.
  if ! ASAN_OPTIONS=detect_leaks=0 "${binary[$t]}" -merge=1 -max_len="${max_len[$t]}" -timeout=20 \
      -rss_limit_mb=2048 "$into" "$corpus" "$work/new" >"$runs/$t.merge.log" 2>&1; then
    echo "fuzz: $t: the merge failed, corpus left as it was (log: $runs/$t.merge.log)" >&2
    return 1
  fi
  local f
  for f in "$into"/*; do
    [[ -e $work/seeds/${f##*/} ]] || mv "$f" "$kept/"
  done
  rm -rf "$corpus"
  mv "$kept" "$corpus"
}

# size_of DIR: "FILES/KB"; bytes_of DIR.
size_of() {
  find "$1" -type f -printf '%s\n' | awk '{ n++; s += $1 } END { printf "%d/%dK", n, (s + 1023) / 1024 }'
}
bytes_of() {
  find "$1" -type f -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }'
}

summary=()
print_summary() {
  echo "=== fuzz: summary (corpus: files/size in tests/fuzz-corpus/TARGET)"
  printf '%-14s %7s %10s %7s %7s %12s %12s  %s\n' target seconds execs cov ft "corpus was" "corpus now" crashes
  local row
  for row in "${summary[@]}"; do echo "$row"; done
}

status=0
for t in "${targets[@]}"; do
  corpus=tests/fuzz-corpus/$t
  work=$runs/$t
  log=$runs/$t.log
  mkdir -p "$corpus" "$crashes/$t"
  before=$(size_of "$corpus")
  echo "=== fuzz: $t for ${seconds}s (log: $log)"
  start=$SECONDS
  rc=0
  # -runs=-1 lifts the run scripts' CTest limit: the time decides. libFuzzer's per-input time-out
  # counts wall time, so a niced run on a busy machine once reported a playlist input that takes
  # 30 ms as a 10 s hang; a minute still catches a real one.
  run_fuzzer "$t" "$work" -runs=-1 -max_total_time="$seconds" -max_len="${max_len[$t]}" -timeout=60 \
    -print_final_stats=1 -artifact_prefix="$crashes/$t/" "$corpus" >"$log" 2>&1 || rc=$?
  elapsed=$((SECONDS - start))
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  read -r cov ft < <(sed -n 's/.* cov: \([0-9]*\) ft: \([0-9]*\).*/\1 \2/p' "$log" | tail -1; echo)
  crash=none
  if ((rc != 0)); then
    artifact=$(sed -n 's/.*Test unit written to //p' "$log" | tail -1)
    echo "--- $t stopped (exit $rc); from its log ($log):"
    # The sanitizer's or libFuzzer's report from its first line, else the end of the log.
    if grep -qE 'ERROR: |runtime error: ' "$log"; then
      sed -n '/ERROR: \|runtime error: /,$p' "$log" | head -40
    else
      tail -40 "$log"
    fi
    if [[ -n $artifact ]]; then
      crash=$artifact
      echo "--- input kept in $artifact; reproduce with:"
      echo "    ${repro_env[$t]:-}${binary[$t]} $artifact"
    else
      crash="exit $rc, see $log"
    fi
    status=1
  fi
  merge_corpus "$t" "$work" "$corpus" || status=1
  after=$(size_of "$corpus")
  if (($(bytes_of "$corpus") > 2 * 1024 * 1024)); then
    echo "fuzz: $t: the corpus is over 2 MB; a smaller max_len for it above would keep it small" >&2
  fi
  summary+=("$(printf '%-14s %7s %10s %7s %7s %12s %12s  %s' "$t" "$elapsed" "${execs:-?}" "${cov:-?}" \
    "${ft:-?}" "$before" "$after" "$crash")")
  ((status == 0)) || break
done
print_summary
exit $status
