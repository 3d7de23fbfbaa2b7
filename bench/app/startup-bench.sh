#!/usr/bin/env bash
# Start-up of the player program against mpv on the same file, wall-clock milliseconds (median of 5
# runs) and resident memory:
#   exec -> "initialization done" (no files), exec -> first sound captured on device 0 for a file on
#   the command line, a second start's round trip (exec -> the running player's caption shows the
#   command carried out), resident memory idle and while playing;
#   mpv --ao=null: exec -> its audio output opened, and its resident memory while playing.
# Ratios are ours / mpv (lower is better). Run by hand on a quiet machine; the figures wander with load.
# Usage: bench/app/startup-bench.sh [BUILD_DIR]   (default: build; needs scripts/install-deps.sh --bench)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
program=$build/bin/velmorplayer
work=$build/bench-app
mkdir -p "$work"
cd "$work"

[[ -x $program ]] || { echo "startup-bench: build velmorplayer and bass first" >&2; exit 1; }
for tool in mpv sox lame python3; do
  command -v "$tool" >/dev/null || { echo "startup-bench: $tool is missing (scripts/install-deps.sh --bench)" >&2; exit 1; }
done

# The file, made once: 30 s of a tone, as MP3 (the everyday case).
[[ -f tone.mp3 ]] || { sox -n -r 44100 -c 2 -b 16 tone.wav synth 30 sine 440 vol 0.5; lame --quiet -b 192 tone.wav tone.mp3; }

python3 - "$program" "$work/tone.mp3" "$root/bench/app" <<'PY'
import subprocess, sys, time

program, music = sys.argv[1], sys.argv[2]
sys.path.insert(0, sys.argv[3])
from playerbench import Player, RUNS, TIMEOUT, median, mpv_first_audio, rss_kib, wait_for

def ours_ready():
    p = Player(program, [])
    t = wait_for(lambda: "initialization done" in p.output(), "initialization done")
    time.sleep(0.5)
    idle = rss_kib(p.process.pid)
    p.quit()
    return (t - p.start) * 1000, idle

def ours_first_sound():
    p = Player(program, [music], capture=True)
    t = p.first_sound()
    time.sleep(2)
    playing = rss_kib(p.process.pid)
    p.quit()
    return t, playing

def ours_round_trip():
    p = Player(program, [music])
    wait_for(lambda: "initialization done" in p.output(), "initialization done")
    start = time.monotonic()
    subprocess.run([program, "--cmd-volume-down"], env=p.env, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=TIMEOUT)
    t = wait_for(lambda: "95% |" in p.output(), "carried-out command")
    p.quit()
    return (t - start) * 1000

ready = [ours_ready() for _ in range(RUNS)]
first = [ours_first_sound() for _ in range(RUNS)]
trips = [ours_round_trip() for _ in range(RUNS)]
peer = [mpv_first_audio(music) for _ in range(RUNS)]

ready_ms, idle_kib = median([r[0] for r in ready]), median([r[1] for r in ready])
first_ms, playing_kib = median([r[0] for r in first]), median([r[1] for r in first])
trip_ms = median(trips)
mpv_ms, mpv_kib = median([r[0] for r in peer]), median([r[1] for r in peer])

print(f"velmorplayer start-up, median of {RUNS} runs (wall clock; ratio ours / mpv, lower is better)")
print(f"  exec -> initialization done      {ready_ms:8.1f} ms")
print(f"  exec -> first sound of a file    {first_ms:8.1f} ms   mpv --ao=null {mpv_ms:8.1f} ms   ratio {first_ms / mpv_ms:.2f}")
print(f"  second start round trip          {trip_ms:8.1f} ms")
print(f"  resident memory idle             {idle_kib / 1024:8.1f} MiB")
print(f"  resident memory playing          {playing_kib / 1024:8.1f} MiB   mpv --ao=null {mpv_kib / 1024:8.1f} MiB   ratio {playing_kib / mpv_kib:.2f}")
PY
