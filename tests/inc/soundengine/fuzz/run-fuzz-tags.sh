#!/usr/bin/env bash
# Runs the tag-reader fuzzer briefly from a few seeds of each kind of block.
# Usage: run-fuzz-tags.sh FUZZER WORK_DIR [RUNS] [-- FUZZER_ARGS...]
# FUZZER_ARGS come last: their flags win over the ones here, their folders are more seeds (only read).
# A long run: scripts/fuzz.sh.
set -euo pipefail
fuzzer=${1:?} work=${2:?}
shift 2
runs=30000
if (($#)) && [[ $1 != -- ]]; then runs=$1; shift; fi
if (($#)) && [[ $1 == -- ]]; then shift; fi
rm -rf "$work"
mkdir -p "$work/seeds" "$work/new"
printf 'ID3\3\0\0\0\0\0\x23TIT2\0\0\0\5\0\0\0SongTPE1\0\0\0\7\0\0\1\xff\xfeA\0B\0' > "$work/seeds/id3v23"
printf 'ID3\2\0\0\0\0\0\x14TT2\0\0\5\0SongTP1\0\0\3\0Me' > "$work/seeds/id3v22"
printf 'TITLE=Song\0ARTIST=Singer\0Author=W\0\0' > "$work/seeds/comments"
printf "StreamTitle='Artist - Song';StreamUrl='';" > "$work/seeds/meta"
printf 'ID3\4\0\0\0\0\0\x3fTXXX\0\0\0\x1f\0\0\0REPLAYGAIN_TRACK_GAIN\0-6.00 dBRVA2\0\0\0\x0c\0\0track\0\1\xf4\0\x10\x40\0' > "$work/seeds/gain-id3v24"
printf 'REPLAYGAIN_ALBUM_PEAK=0.98\0R128_TRACK_GAIN=-2816\0----:com.apple.iTunes:replaygain_track_gain=-1,5 dB\0\0' > "$work/seeds/gain-comments"
printf 'TAGSong\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0Singer' > "$work/seeds/id3v1"
exec "$fuzzer" -runs="$runs" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$work/" "$work/new" "$work/seeds" "$@"
