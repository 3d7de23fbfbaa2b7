#!/usr/bin/env bash
# The find index: bytes per entry and the time per keystroke over a 100,000-entry playlist, against
# grep -i -F searching the same texts (one process per keystroke, as a shell's quick search would).
# Prints times (best of three) and ratios; asserts nothing.
# Usage: bench/find/find-bench.sh [BUILD_DIR]   (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(mkdir -p "${1:-$root/build}" && cd "${1:-$root/build}" && pwd)
work=$build/bench-find
mkdir -p "$work"

cmake -S "$root" -B "$build" -DVP_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j2 --target find-bench >/dev/null
driver=$build/bench/find-bench
entries=100000
queries=(beyonce "love night" strasse "golden ghost velvet" zzz)

# best of three runs of the driver: per query the smallest total and worst keystroke.
for _ in 1 2 3; do "$driver" "$entries" "$work/texts.txt" "${queries[@]}"; done > "$work/runs.txt"
bpe=$(grep '^bytes_per_entry=' "$work/runs.txt" | head -1 | cut -d= -f2)
echo "Find index over $entries entries: $bpe bytes per entry (target: at most 150)"
echo "Per keystroke (each prefix typed, then deleted back; 12 results asked), best of three"
LC_ALL=C.UTF-8 grep -c . "$work/texts.txt" >/dev/null  # warm the cache
for query in "${queries[@]}"; do
  read -r keys ours worst matches < <(grep "^query=$query keys=" "$work/runs.txt" |
    awk '{ for (i = 2; i <= NF; i++) { split($i, kv, "="); v[kv[1]] = kv[2] }
           if (NR == 1 || v["total_ms"] < t) t = v["total_ms"]; if (NR == 1 || v["worst_ms"] < w) w = v["worst_ms"]
           k = v["keys"]; m = v["matches"] }
         END { printf "%s %s %s %s\n", k, t, w, m }')
  # The peer: grep -i -F for the first word of each prefix, then the others through pipes.
  start=$(date +%s.%N)
  for _ in 1 2 3; do
    n=${#query}
    for ((len = 1; len <= n; len++)) do prefixes+=("${query:0:len}"); done
    for ((len = n - 1; len >= 1; len--)) do prefixes+=("${query:0:len}"); done
    for prefix in "${prefixes[@]}"; do
      read -ra ws <<<"$prefix"
      cmd="LC_ALL=C.UTF-8 grep -i -F -- '${ws[0]}' '$work/texts.txt'"
      for w in "${ws[@]:1}"; do cmd+=" | LC_ALL=C.UTF-8 grep -i -F -- '$w'"; done
      bash -c "$cmd" >/dev/null || true
    done
    prefixes=()
  done
  end=$(date +%s.%N)
  awk -v q="$query" -v k="$keys" -v o="$ours" -v w="$worst" -v m="$matches" -v s="$start" -v e="$end" 'BEGIN {
    g = (e - s) * 1000 / 3 / k
    printf "%-22s %2d keys  ours %.3f ms/key (worst %.3f ms)  grep -i %.3f ms/key  ratio %.3f  %d matches\n",
           "\"" q "\"", k, o / k, w, g, (g > 0 ? o / k / g : 0), m }'
done
