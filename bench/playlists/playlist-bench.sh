#!/usr/bin/env bash
# Playlist speed: addPath over folder trees against `find` over the same trees (cache warm), the
# growth from 10,000 to 40,000 files, and reading, adding and saving large M3U and XSPF playlists.
# Prints times (best of three) and ratios; asserts nothing.
# Usage: bench/playlists/playlist-bench.sh [BUILD_DIR]   (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(mkdir -p "${1:-$root/build}" && cd "${1:-$root/build}" && pwd)
work=$build/bench-playlists
here=$root/bench/playlists

cmake -S "$root" -B "$build" -DVP_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j2 --target playlist-bench >/dev/null
driver=$build/bench/playlist-bench
mkdir -p "$work"

# The inputs, made once: trees of empty files (adding never opens them) and two large playlists.
for tree in 10000:400 20000:800 40000:1600; do
  files=${tree%:*} folders=${tree#*:}
  [[ -d $work/tree-$files ]] || "$here/make-fixtures.py" tree "$work/tree-$files" "$files" "$folders"
done
[[ -f $work/list-100000.m3u ]] || "$here/make-fixtures.py" m3u "$work/list-100000.m3u" 100000 /srv/music
[[ -f $work/list-10000.xspf ]] || "$here/make-fixtures.py" xspf "$work/list-10000.xspf" 10000 /srv/music

# best3 KEY COMMAND...: the smallest wall and cpu of three runs of the driver, as "wall cpu rest...".
best3() {
  local key=$1; shift
  for _ in 1 2 3; do "$@" | grep "^$key "; done |
    awk '{ for (i = 2; i <= NF; i++) { split($i, kv, "="); v[kv[1]] = kv[2] }
           if (NR == 1 || v["wall"] < w) w = v["wall"]; if (NR == 1 || v["cpu"] < c) c = v["cpu"]
           e = v["entries"]; b = v["bytes_per_entry"] }
         END { printf "%s %s %s %s\n", w, c, e, b }'
}

# find_best DIR: the smallest wall and cpu (user + system) of three runs of find over DIR.
find_best() {
  local TIMEFORMAT='%3R %3U %3S'
  find "$1" -type f >/dev/null  # warm the cache
  for _ in 1 2 3; do { time find "$1" -type f >/dev/null; } 2>&1; done |
    awk '{ c = $2 + $3; if (NR == 1 || $1 < w) w = $1; if (NR == 1 || c < cc) cc = c }
         END { printf "%s %s\n", w, cc }'
}

echo "Adding a folder tree with addPath against find -type f over the same tree (cache warm; target: ours <= 3x find)"
declare -A wall_of
for files in 10000 20000 40000; do
  tree=$work/tree-$files
  read -r fw fc < <(find_best "$tree")
  read -r ow oc entries bpe < <(best3 add "$driver" add "$tree")
  wall_of[$files]=$ow
  awk -v n="$files" -v e="$entries" -v ow="$ow" -v oc="$oc" -v fw="$fw" -v fc="$fc" -v b="$bpe" 'BEGIN {
    printf "%6d files (%6d entries)  ours wall %.3f s cpu %.3f s   find wall %.3f s cpu %.3f s   ratio wall %.2f cpu %.2f   %d bytes/entry\n",
           n, e, ow, oc, fw, fc, (fw > 0 ? ow / fw : 0), (fc > 0 ? oc / fc : 0), b }'
done
awk -v a="${wall_of[10000]}" -v b="${wall_of[40000]}" 'BEGIN {
  printf "growth 10,000 -> 40,000 files: wall x%.2f for x4 the files (per-file ratio %.2f; 1.00 = linear)\n",
         (a > 0 ? b / a : 0), (a > 0 ? b / a / 4 : 0) }'

echo
echo "Large playlists (target: 100,000 M3U entries read and added in under 1 s of CPU)"
read -r w c e b < <(best3 add "$driver" add "$work/list-100000.m3u")
printf "M3U  100,000: read + add   wall %.3f s cpu %.3f s   %d entries, %d bytes/entry\n" "$w" "$c" "$e" "$b"
read -r w c _ _ < <(best3 save "$driver" add-save "$work/list-100000.m3u" "$work/saved.m3u")
printf "M3U  100,000: save         wall %.3f s cpu %.3f s\n" "$w" "$c"
read -r w c e _ < <(best3 read "$driver" read "$work/list-10000.xspf")
printf "XSPF  10,000: read         wall %.3f s cpu %.3f s   %d entries\n" "$w" "$c" "$e"
read -r w c e _ < <(best3 read "$driver" read "$work/list-100000.m3u")
printf "M3U  100,000: read only    wall %.3f s cpu %.3f s   %d entries\n" "$w" "$c" "$e"
