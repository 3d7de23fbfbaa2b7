#!/usr/bin/env bash
# Makes the decoder test files in DIR with the usual encoders: sines of known length, frequency and
# amplitude in each format, tagged files, a chained OGG and tracker modules.
# Usage: make-fixtures.sh DIR
set -euo pipefail
dir=${1:?usage: make-fixtures.sh DIR}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$dir"
cd "$dir"

# 100000 frames of 440 Hz at amplitude 0.5, stereo 44.1 kHz; 30000 frames of 1 kHz at 0.25, mono 22.05 kHz.
sox -r 44100 -n -c 2 -b 16 stereo44.wav synth 100000s sine 440 vol 0.5
sox -r 22050 -n -c 1 -b 16 mono22.wav synth 30000s sine 1000 vol 0.25

lame --quiet -b 128 stereo44.wav stereo44.mp3
lame --quiet -b 64 mono22.wav mono22.mp3              # MPEG-2 layer 3
ffmpeg -nostdin -v error -y -i stereo44.wav -c:a mp2 -b:a 192k stereo44.mp2
oggenc -Q -q 4 stereo44.wav -o stereo44.ogg
oggenc -Q -q 2 mono22.wav -o mono22.ogg

# Cut short: its LAME header still promises all 100000 frames.
head -c 20000 stereo44.mp3 > truncated.mp3
lame --quiet -b 128 --add-id3v2 --tt Song --ta Band stereo44.wav tagged.mp3
oggenc -Q -q 4 -t Song -a Band -c "COMMENT=hello=world" stereo44.wav -o tagged.ogg
# An APEv2 tag (as MP3Gain writes it) and an ID3v1 tag after the audio; then one whose footer
# claims more than the file holds.
python3 "$here/../../inc/soundengine/write_gain_tags.py" ape stereo44.mp3 apetagged.mp3 \
  "REPLAYGAIN_TRACK_GAIN=-6.20 dB" "MP3GAIN_MINMAX=090,180"
python3 - apetagged.mp3 apebroken.mp3 <<'PY'
import sys
data = bytearray(open(sys.argv[1], "rb").read())
footer = len(data) - 128 - 32
data[footer + 12:footer + 16] = (0x7FFFFFF).to_bytes(4, "little")
open(sys.argv[2], "wb").write(data)
PY
# Two links of different rate and channel count, as an internet radio sends them.
cat tagged.ogg mono22.ogg > chained.ogg

for format in mod stk s3m xm; do
  python3 "$here/make_module.py" "tune.$format" --format "$format" --title "sine $format" --speed 3
done
