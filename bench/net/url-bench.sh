#!/usr/bin/env bash
# Time from BASS_StreamCreateURL to the first decoded audio, from the loopback server of the tests
# (tests/audio/net/stream_server.py) serving a 30-second MP3 with ICY metadata, at the library's
# default NET_BUFFER / NET_PREBUF.
#   in-process: median and best of 20 calls (connect, pre-buffer, probe, first decode)
#   per process: wall time of one whole run of ours against `mpg123 -q -t -n 1 URL` (start-up,
#   connect, first frame decoded), median of 10; the ratio is ours / peer. Also printed: the wall
#   time of loading, initialising and freeing the library alone, which is no part of streaming.
# Usage: bench/net/url-bench.sh [BUILD_DIR]   (default: build; needs scripts/install-deps.sh --bench)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
work=$build/bench-net
mkdir -p "$work"
cd "$work"

for tool in mpg123 lame sox python3; do
  command -v "$tool" >/dev/null || { echo "url-bench: $tool is missing (scripts/install-deps.sh --bench)" >&2; exit 1; }
done

cc -O2 -Wall -I"$root/audio/include" "$root/bench/net/url-latency.c" -o url-latency \
  -L"$build/bin" -lbass -Wl,-rpath,"$build/bin"
[[ -f radio.mp3 ]] || { sox -r 44100 -n -c 2 -b 16 radio.wav synth 30 pinknoise vol 0.5 && lame --quiet -b 128 radio.wav radio.mp3; }

coproc server { exec python3 "$root/tests/audio/net/stream_server.py" "$work"; }
read -r _ port <&"${server[0]}"
url="http://127.0.0.1:$port/icy/radio.mp3?metaint=16000"

median_wall_ms() {
  local times=()
  for _ in $(seq 10); do
    local t0 t1
    t0=$(date +%s%N)
    "$@" >/dev/null 2>&1
    t1=$(date +%s%N)
    times+=($(( (t1 - t0) / 1000 )))
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{ a[NR] = $1 } END { printf "%.2f", a[int((NR + 1) / 2)] / 1000 }'
}

read -r median best < <(./url-latency "$url" 20)
echo "BASS_StreamCreateURL to first audio, in-process: median $median ms, best $best ms"
ours=$(median_wall_ms ./url-latency "$url" 1)
startup=$(median_wall_ms ./url-latency "$url" 0)
peer=$(median_wall_ms mpg123 -q -t -n 1 "$url")
awk -v o="$ours" -v s="$startup" -v p="$peer" 'BEGIN {
  printf "per process: ours %.2f ms (library start-up and exit alone %.2f ms)   mpg123 -t -n 1 %.2f ms   ratio %.2f\n",
         o, s, p, (p > 0 ? o / p : 0) }'

exec {server[1]}>&-
wait "$server_PID" 2>/dev/null || true
