#!/usr/bin/env bash
# Decoding speed of the FFmpeg plugin (through libbass.so) against ffmpeg itself on the same files:
# CPU time (user + system, best of 3 runs) of each, and the ratio ours / ffmpeg (target: at most 1.1).
# Usage: bench/audio/plugin-bench.sh [BUILD_DIR]   (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
plugin=$build/bin/plugins/libbassffmpeg.so
work=$build/bench-plugin
mkdir -p "$work"
cd "$work"

for tool in ffmpeg sox /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "plugin-bench: $tool is missing (scripts/install-deps.sh --bench)" >&2; exit 1; }
done
[[ -f $plugin ]] || { echo "plugin-bench: build the project first ($plugin is missing)" >&2; exit 1; }

cc -O2 -Wall -I"$root/audio/include" "$root/bench/audio/plugin-decode.c" -o plugin-decode \
  -L"$build/bin" -lbass -Wl,-rpath,"$build/bin"

# The files, made once: 5 minutes of pink noise (every band busy, as music keeps a codec busy).
[[ -f music.wav ]] || sox -r 48000 -n -c 2 -b 16 music.wav synth 300 pinknoise vol 0.5
[[ -f music.flac ]] || ffmpeg -nostdin -v error -i music.wav -c:a flac music.flac
[[ -f music.opus ]] || ffmpeg -nostdin -v error -i music.wav -c:a libopus -b:a 128k music.opus

# shellcheck source=../lib.sh
source "$root/bench/lib.sh"

echo "CPU time to decode 5 minutes (ours: plugin through a decoding channel, float; ffmpeg: one thread to"
echo "the null muxer; lower ratio is better, target <= 1.1)"
for file in music.flac music.opus; do
  ./plugin-decode "$plugin" "$file" >/dev/null  # fails loudly when the plugin does not take the file
  ours=$(cpu ./plugin-decode "$plugin" "$file")
  peer=$(cpu ffmpeg -nostdin -v error -threads 1 -i "$file" -f null -)
  awk -v f="$file" -v o="$ours" -v q="$peer" \
    'BEGIN { printf "%-10s ours %7.3f s   ffmpeg -f null %7.3f s   ratio %.2f\n", f, o, q, (q > 0 ? o / q : 0) }'
done
