#!/usr/bin/env bash
# Decoding speed of libbass.so against the peer decoders on the same 10-minute files: CPU time
# (user + system, best of 3 runs) of each, and the ratio ours / peer (the target is at most 1.1).
# Usage: bench/audio/decode-bench.sh [BUILD_DIR]   (default: build; needs scripts/install-deps.sh --bench)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
work=$build/bench-audio
mkdir -p "$work"
cd "$work"

for tool in mpg123 oggdec sox openmpt123 lame oggenc /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "decode-bench: $tool is missing (scripts/install-deps.sh --bench)" >&2; exit 1; }
done

cc -O2 -Wall -I"$root/audio/include" "$root/bench/audio/decode.c" -o decode \
  -L"$build/bin" -lbass -Wl,-rpath,"$build/bin"

# The files, made once: 10 minutes of pink noise (every band busy, as music keeps a codec busy).
[[ -f music.wav ]] || sox -r 44100 -n -c 2 -b 16 music.wav synth 600 pinknoise vol 0.5
[[ -f music.mp3 ]] || lame --quiet -b 192 music.wav music.mp3
[[ -f music.ogg ]] || oggenc -Q -q 5 music.wav -o music.ogg
[[ -f music.mod ]] || python3 "$root/tests/audio/decoders/make_module.py" music.mod --orders 80

# shellcheck source=../lib.sh
source "$root/bench/lib.sh"

row() {
  local name=$1 peer_name=$2; shift 2
  local ours peer
  ours=$(cpu ./decode "$name")
  peer=$(cpu "$@")
  awk -v f="$name" -v p="$peer_name" -v o="$ours" -v q="$peer" \
    'BEGIN { printf "%-10s ours %7.3f s   %-26s %7.3f s   ratio %.2f\n", f, o, p, q, (q > 0 ? o / q : 0) }'
}

echo "CPU time to decode 10 minutes (ours: decoding channel, float; lower ratio is better, target <= 1.1)"
row music.mp3 "mpg123 -t -e f32" mpg123 -q -t -e f32 music.mp3
row music.ogg "oggdec -o /dev/null" oggdec -Q -o /dev/null music.ogg
row music.wav "sox FILE -n" sox music.wav -n
row music.mod "openmpt123 --stdout" sh -c \
  'openmpt123 --batch --quiet --stdout --float --samplerate 48000 --filter 8 --ramping -1 music.mod > /dev/null 2>&1'
