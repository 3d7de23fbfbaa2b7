#!/usr/bin/env bash
# Runs a playlist or CUE fuzzer over seeds written here: briefly (a fixed number of runs) by
# default, or for SECONDS when given (scripts/fuzz.sh runs every target longer and keeps a corpus).
# Usage: run-fuzz.sh FUZZER WORK_DIR [SECONDS] [-- FUZZER_ARGS...]
# FUZZER_ARGS come last: their flags win over the ones here, their folders are more seeds (only read).
set -euo pipefail
fuzzer=${1:?} work=${2:?}
shift 2
seconds=
if (($#)) && [[ $1 != -- ]]; then seconds=$1; shift; fi
if (($#)) && [[ $1 == -- ]]; then shift; fi
rm -rf "$work"
mkdir -p "$work/seeds" "$work/new"
s=$work/seeds
printf '#EXTM3U\r\n#EXTINF:12,A - B\r\n/m/a.mp3\r\n\r\n  rel/b.ogg  \r\nhttp://h:8000/s\r\n/r/Disc.cue:3\r\n' > "$s/m3u"
printf '\xEF\xBB\xBF#EXTM3U\n#EXTGRP:x\nb.mp3\n' > "$s/m3u-bom"
printf '[playlist]\nFile1=a.mp3\nTitle1=A\nFile2 = b.mp3\nNumberOfEntries=2\nVersion=2\n' > "$s/pls"
printf '<?xml version="1.0" encoding="UTF-8"?>\n<playlist version="1" xmlns="http://xspf.org/ns/0/">\n<trackList><track><location>a &amp; b</location><location>c</location></track><track/></trackList></playlist>\n' > "$s/xspf"
printf '<asx version="3.0"><entry><ref href="http://h/s"/><ref/></entry><entryref href="x"/></asx>\n' > "$s/asx"
printf '<?wpl version="1.0"?>\n<smil><body><seq><media src="a.mp3"/><media/></seq></body></smil>\n' > "$s/wpl"
printf 'PERFORMER "A"\nTITLE "Album"\nFILE "x.wav" WAVE\n  TRACK 01 AUDIO\n    TITLE "One"\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    PERFORMER "B"\n    INDEX 00 03:20:00\n    INDEX 01 03:25:40\n' > "$s/cue"
if [[ -n $seconds ]]; then
  limit=(-max_total_time="$seconds")
else
  limit=(-runs=10000)
fi
# New finds go to the first folder, so the seeds stay as written.
exec "$fuzzer" "${limit[@]}" -max_len=16384 -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$work/" "$work/new" "$work/seeds" "$@"
