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

python3 - "$program" "$work/tone.mp3" <<'PY'
import os, re, shutil, statistics, subprocess, sys, tempfile, time

program, music = sys.argv[1], sys.argv[2]
RUNS = 5
TIMEOUT = 30.0

def environment(home, runtime, capture=None):
    env = dict(os.environ)
    env.update(HOME=home, XDG_RUNTIME_DIR=runtime, QT_QPA_PLATFORM="offscreen",
               QT_LOGGING_RULES="default.debug=true")
    for name in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "VP_NOSOUND_SPEED", "VP_NOSOUND_CAPTURE"):
        env.pop(name, None)
    if capture:
        env["VP_NOSOUND_CAPTURE"] = capture
    return env

def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        return int(re.search(r"VmRSS:\s+(\d+)", f.read()).group(1))

def wait_for(predicate, what):
    end = time.monotonic() + TIMEOUT
    while time.monotonic() < end:
        if predicate():
            return time.monotonic()
        time.sleep(0.001)
    raise SystemExit(f"startup-bench: no {what} within {TIMEOUT:.0f} s")

def has_sound(path):
    try:
        with open(path, "rb") as f:
            f.seek(44)
            return any(f.read())
    except OSError:
        return False

class Player:
    """The player in a fresh HOME and runtime folder; stderr goes to a file that is polled."""
    def __init__(self, args, capture=False):
        self.dir = tempfile.mkdtemp(prefix="vp-bench-")
        home, runtime = self.dir + "/home", self.dir + "/run"
        os.makedirs(home); os.makedirs(runtime, mode=0o700)
        self.capture = self.dir + "/capture.wav" if capture else None
        self.env = environment(home, runtime, self.capture)
        self.log = open(self.dir + "/out.txt", "w+")
        self.start = time.monotonic()
        self.process = subprocess.Popen([program, "--device=0"] + args, env=self.env,
                                        stdout=self.log, stderr=subprocess.STDOUT)
    def output(self):
        with open(self.dir + "/out.txt") as f:
            return f.read()
    def quit(self):
        subprocess.run([program, "--cmd-quit"], env=self.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=TIMEOUT)
        try:
            self.process.wait(TIMEOUT)
        except subprocess.TimeoutExpired:
            self.process.kill(); self.process.wait()
        self.log.close()
        shutil.rmtree(self.dir, ignore_errors=True)

def ours_ready():
    p = Player([])
    t = wait_for(lambda: "initialization done" in p.output(), "initialization done")
    time.sleep(0.5)
    idle = rss_kib(p.process.pid)
    p.quit()
    return (t - p.start) * 1000, idle

def ours_first_sound():
    p = Player([music], capture=True)
    t = wait_for(lambda: has_sound(p.capture), "captured sound")
    time.sleep(2)
    playing = rss_kib(p.process.pid)
    p.quit()
    return (t - p.start) * 1000, playing

def ours_round_trip():
    p = Player([music])
    wait_for(lambda: "initialization done" in p.output(), "initialization done")
    start = time.monotonic()
    subprocess.run([program, "--cmd-volume-down"], env=p.env, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=TIMEOUT)
    t = wait_for(lambda: "95% |" in p.output(), "carried-out command")
    p.quit()
    return (t - start) * 1000

def mpv_first_audio():
    out = tempfile.NamedTemporaryFile("w+", delete=False)
    start = time.monotonic()
    process = subprocess.Popen(["mpv", "--no-config", "--no-video", "--ao=null", "--msg-level=all=v",
                                music], stdout=out, stderr=subprocess.STDOUT)
    def opened():
        with open(out.name) as f:
            return "AO: [null]" in f.read()
    t = wait_for(opened, "mpv audio output")
    time.sleep(2)
    playing = rss_kib(process.pid)
    process.kill(); process.wait()
    os.unlink(out.name)
    return (t - start) * 1000, playing

def median(samples):
    return statistics.median(samples)

ready = [ours_ready() for _ in range(RUNS)]
first = [ours_first_sound() for _ in range(RUNS)]
trips = [ours_round_trip() for _ in range(RUNS)]
peer = [mpv_first_audio() for _ in range(RUNS)]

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
