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
# A chained Ogg Opus stream, as a radio sends one: a second link with its own serial and comments.
sine 48000 -c:a libopus -b:a 96k -metadata title=Second -metadata artist=Other -serial_offset 7 second.opus
cat sine.opus second.opus > chained.opus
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

# Pictures: a JPEG front cover and a PNG back cover, each container with both where it can hold
# several (the back one first, so the front one must be chosen), and damaged picture frames.
ffmpeg -nostdin -v error -y -f lavfi -i "color=c=red:s=24x16" -frames:v 1 front.jpg
ffmpeg -nostdin -v error -y -f lavfi -i "color=c=blue:s=16x16" -frames:v 1 back.png
pictured() { # rate, picture inputs and their options, then "--", output options and the file name
    local rate=$1 inputs=()
    shift
    while [ "$1" != "--" ]; do inputs+=("$1"); shift; done
    shift
    ffmpeg -nostdin -v error -y -f lavfi -i "sine=frequency=1000:sample_rate=$rate:duration=3" "${inputs[@]}" \
        -map 0:a -map 1 "$@"
}
two=(-i back.png -i front.jpg -- -map 2 -c:v copy -disposition:v attached_pic
     -metadata:s:v:0 "comment=Cover (back)" -metadata:s:v:1 "comment=Cover (front)")
pictured 44100 "${two[@]}" -c:a libmp3lame -id3v2_version 3 pic23.mp3
pictured 44100 "${two[@]}" -c:a libmp3lame -id3v2_version 4 pic24.mp3
pictured 44100 -i front.jpg -- -c:v copy -disposition:v attached_pic -c:a aac -b:a 128k pic.m4a
cp sine.flac pic.flac
metaflac --import-picture-from="4|image/png|||back.png" --import-picture-from="3|image/jpeg|||front.jpg" pic.flac
# Ogg keeps pictures as base64 FLAC picture blocks in the comments.
block() { # type, MIME type, file
    python3 - "$@" <<'PY'
import base64, struct, sys
kind, mime, name = int(sys.argv[1]), sys.argv[2].encode(), sys.argv[3]
data = open(name, "rb").read()
block = struct.pack(">II", kind, len(mime)) + mime + struct.pack(">I", 0) + struct.pack(">IIIII", 0, 0, 0, 0, len(data)) + data
print(base64.b64encode(block).decode())
PY
}
sine 44100 -c:a libvorbis -metadata:s:a "METADATA_BLOCK_PICTURE=$(block 3 image/jpeg front.jpg)" pic.ogg
sine 48000 -c:a libopus -b:a 96k -metadata:s:a "METADATA_BLOCK_PICTURE=$(block 3 image/jpeg front.jpg)" pic.opus
# MP3s with an ID3v2.3 tag of our own making in front of sine.mp3's audio.
python3 - <<'PY'
import struct
def syncsafe(n):
    return bytes([(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F])
audio = open("sine.mp3", "rb").read()
if audio[:3] == b"ID3":
    size = (audio[6] << 21) | (audio[7] << 14) | (audio[8] << 7) | audio[9]
    audio = audio[10 + size:]
jpeg = open("front.jpg", "rb").read()
def mp3(name, frames, declared=None):
    body = b"".join(frames)
    open(name, "wb").write(b"ID3\x03\x00\x00" + syncsafe(declared if declared is not None else len(body)) + body + audio)
def frame(fid, body, flags=b"\x00\x00", size=None):
    return fid + struct.pack(">I", len(body) if size is None else size) + flags + body
apic = b"\x00image/jpeg\x00\x03cover\x00" + jpeg
# A frame that claims more than the tag holds.
mp3("cut-apic.mp3", [frame(b"APIC", apic, size=len(apic) + 4096)])
# A compressed frame (the flag alone: its bytes are not zlib).
mp3("zlib-apic.mp3", [frame(b"APIC", apic, flags=b"\x00\x80")])
# A picture just over the library's bound, in a tag that really holds it.
huge = b"\x00image/jpeg\x00\x03\x00" + b"\xff\xd8\xff" + bytes(16 * 1024 * 1024)
mp3("huge-apic.mp3", [frame(b"APIC", huge)])
# A UTF-16 description (two NULs end it), in a tag with only that frame.
mp3("utf16-apic.mp3", [frame(b"APIC", b"\x01image/jpeg\x00\x03\xff\xfeA\x00\x00\x00" + jpeg)])
PY
