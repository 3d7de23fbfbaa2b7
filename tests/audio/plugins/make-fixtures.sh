#!/usr/bin/env bash
# Makes the plugin test files in DIR with ffmpeg: 3 s of a 1 kHz sine (stereo) in each format the
# FFmpeg plugin plays and Debian's ffmpeg can write, tagged with a title and an artist, plus damaged
# copies of them and files of the formats the built-in decoders keep.
# Usage: make-fixtures.sh DIR
set -euo pipefail
dir=${1:?usage: make-fixtures.sh DIR}
mkdir -p "$dir"
cd "$dir"

sine() { # rate, then ffmpeg output options and the file name
    local rate=$1
    shift
    ffmpeg -nostdin -v error -y -f lavfi -i "sine=frequency=1000:sample_rate=$rate:duration=3" \
        -af "volume=0.5" -ac 2 "$@"
}
noise() { # bytes, the same ones on every run
    python3 -c "import random, sys; random.seed($1); sys.stdout.buffer.write(random.randbytes($1))"
}
tags=(-metadata "title=Sång ♪" -metadata artist=Band)

sine 44100 -c:a flac "${tags[@]}" sine.flac
sine 48000 -c:a libopus -b:a 96k "${tags[@]}" sine.opus
sine 44100 -c:a aac -b:a 128k "${tags[@]}" sine.m4a
sine 44100 -c:a alac "${tags[@]}" alac.m4a
sine 44100 -c:a wmav2 -b:a 128k "${tags[@]}" sine.wma
# APE tags keep their keys as written; these are the customary APEv2 names.
sine 44100 -c:a wavpack -metadata "Title=Sång ♪" -metadata Artist=Band sine.wv
sine 44100 -c:a tta sine.tta
sine 44100 -c:a aac -b:a 128k -f adts sine.aac
# Another frequency, mono, another rate, and no tags at all (bitexact leaves out the encoder's name).
ffmpeg -nostdin -v error -y -f lavfi -i "sine=frequency=440:sample_rate=22050:duration=2" -ac 1 -c:a flac -fflags +bitexact -flags:a +bitexact mono22.flac

# What the built-in decoders take; the plugin must leave them alone.
sine 44100 -c:a libmp3lame sine.mp3
sine 44100 -c:a libvorbis sine.ogg
sine 44100 -c:a pcm_s16le sine.wav

# Damage: a header cut short, a known signature over garbage, garbage alone, and a file cut in half.
head -c 40 sine.flac > cut-header.flac
{ printf 'fLaC'; noise 20000; } > signature-only.flac
{ printf 'OggS'; noise 20000; } > signature-only.opus
noise 30000 > noise.wma
head -c 300 sine.m4a > cut-header.m4a
head -c 300 sine.wma > cut-header.wma
head -c 100 sine.wv > cut-header.wv
size=$(stat -c %s sine.flac)
head -c $((size / 2)) sine.flac > half.flac
size=$(stat -c %s sine.opus)
head -c $((size / 2)) sine.opus > half.opus
# A valid header followed by noise where the audio should be.
{ head -c 8192 sine.flac; noise 60000; } > noisy-body.flac
{ head -c 4096 sine.wv; noise 60000; } > noisy-body.wv
