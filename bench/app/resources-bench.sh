#!/usr/bin/env bash
# What the running player costs, against mpg123 and mpv on the same 10-minute 192 kbit/s MP3:
#   a) CPU seconds per minute of audio while playing into a private PulseAudio server (null sink), and
#      the server's own CPU over the same time;
#   b) the same on the silent device 0, and the decoding alone (bench/audio/decode.c, mpg123 -t);
#   c) CPU and wake-ups (voluntary context switches, per thread) while paused and while stopped, with
#      the tray icon shown (Xvfb and trayer);
#   d) resident memory (VmRSS, Pss) while playing, and whether any OpenGL library is mapped.
# The player runs under Xvfb with trayer in every part, in its own HOME and runtime folder, as the
# tests start it. Ratios are ours / peer (lower is better). Run by hand on a quiet machine.
# Usage: bench/app/resources-bench.sh [BUILD_DIR]   (default: build; build velmorplayer, velmorplayer_icon,
#        bass and bassffmpeg first;
#        needs scripts/install-deps.sh --bench)
#   BENCH_SECONDS=N       seconds measured per playing program (default 120; 20 for a quick check,
#                         600 for the whole file)
#   BENCH_IDLE_SECONDS=N  seconds measured paused and stopped (default 60, at most BENCH_SECONDS)
#   BENCH_DEVICE=N        the player's device that reaches PulseAudio (default 1, "Default")
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
program=$build/bin/velmorplayer
work=$build/bench-resources
mkdir -p "$work"
cd "$work"

# The tray icon is part of the measure: without icon.ico the player does not start.
[[ -x $program && -f $build/bin/icon.ico ]] ||
  { echo "resources-bench: build velmorplayer, velmorplayer_icon and bass first" >&2; exit 1; }
for tool in pulseaudio pactl mpg123 mpv sox lame Xvfb trayer dbus-daemon dbus-send cc python3; do
  command -v "$tool" >/dev/null || { echo "resources-bench: $tool is missing (scripts/install-deps.sh --bench)" >&2; exit 1; }
done

# The file, made once: 10 minutes of pink noise (every band busy, as music keeps a codec busy).
if [[ ! -f music.mp3 ]]; then
  sox -r 44100 -n -c 2 -b 16 music.wav synth 600 pinknoise vol 0.5
  lame --quiet -b 192 music.wav music.mp3
  rm -f music.wav
fi
cc -O2 -Wall -I"$root/audio/include" "$root/bench/audio/decode.c" -o decode \
  -L"$build/bin" -lbass -Wl,-rpath,"$build/bin"

# Every helper process the measurement starts is listed here, and ended when the script ends, however.
pids=$work/helpers.pids
: >"$pids"
cleanup() {
  local pid
  while read -r pid; do kill "$pid" 2>/dev/null || true; done <"$pids"
  sleep 0.5
  while read -r pid; do kill -9 "$pid" 2>/dev/null || true; done <"$pids"
  rm -f "$pids"
}
trap cleanup EXIT

commit=$(git -C "$build" rev-parse --short HEAD 2>/dev/null || echo unknown)
[[ -z $(git -C "$build" status --porcelain --untracked-files=no 2>/dev/null) ]] || commit="$commit (with uncommitted changes)"

BENCH_COMMIT=$commit BENCH_PIDS=$pids python3 - "$program" "$work" <<'PY'
import ctypes, os, re, shutil, signal, subprocess, sys, tempfile, time

program, work = sys.argv[1], sys.argv[2]
music = os.path.join(work, "music.mp3")
SECONDS = float(os.environ.get("BENCH_SECONDS", "120"))
IDLE = min(float(os.environ.get("BENCH_IDLE_SECONDS", "60")), SECONDS)
DEVICE = os.environ.get("BENCH_DEVICE", "1")
WARM = 3.0            # start-up left out of every figure
MUSIC_MINUTES = 10.0
TICK = os.sysconf("SC_CLK_TCK")
PIDS = os.environ["BENCH_PIDS"]
libc = ctypes.CDLL(None, use_errno=True)
scratch = tempfile.mkdtemp(prefix="vp-resources-")
helpers = []

def die(message):
    raise SystemExit("resources-bench: " + message)

def die_with_parent():
    libc.prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG: nothing outlives this script

def spawn(args, env, log=None, **kw):
    out = open(log, "w") if log else subprocess.DEVNULL
    p = subprocess.Popen(args, env=env, stdout=kw.pop("stdout", out), stderr=subprocess.STDOUT,
                         preexec_fn=die_with_parent, **kw)
    helpers.append(p)
    with open(PIDS, "a") as f:
        f.write(f"{p.pid}\n")
    return p

def end(p, timeout=10):
    if p.poll() is None:
        p.terminate()
        try:
            p.wait(timeout)
        except subprocess.TimeoutExpired:
            p.kill(); p.wait()

def folder(*parts, mode=0o700):
    path = os.path.join(scratch, *parts)
    os.makedirs(path, mode=mode, exist_ok=True)
    return path

def cpu_s(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK   # utime, stime of all threads

def status(pid, key):
    with open(f"/proc/{pid}/status") as f:
        return int(re.search(rf"^{key}:\s+(\d+)", f.read(), re.M).group(1))

def pss_kib(pid):
    with open(f"/proc/{pid}/smaps_rollup") as f:
        return int(re.search(r"^Pss:\s+(\d+)", f.read(), re.M).group(1))

def threads(pid):
    """tid -> (name, voluntary, involuntary context switches)"""
    result = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/comm") as f:
                name = f.read().strip()
            with open(f"/proc/{pid}/task/{tid}/status") as f:
                text = f.read()
            vol = int(re.search(r"^voluntary_ctxt_switches:\s+(\d+)", text, re.M).group(1))
            inv = int(re.search(r"^nonvoluntary_ctxt_switches:\s+(\d+)", text, re.M).group(1))
            result[tid] = (name, vol, inv)
        except (OSError, AttributeError):
            pass
    return result

def gl_mappings(pid):
    """The OpenGL drivers (Mesa, LLVM) mapped, and the small GL dispatch libraries QtGui links."""
    drivers, dispatch = set(), set()
    with open(f"/proc/{pid}/maps") as f:
        for line in f:
            path = line.split()[-1] if len(line.split()) >= 6 else ""
            base = os.path.basename(path)
            if re.search(r"libLLVM|_dri\.so|libgallium|libdrm|/dri/", path):
                drivers.add(base)
            elif re.search(r"^lib(GL|GLX|EGL|GLdispatch)\.so", base):
                dispatch.add(base)
    return sorted(drivers), sorted(dispatch)

def thread_cpu(pid):
    """name[tid] -> CPU seconds"""
    result = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/stat") as f:
                text = f.read()
            name = text[text.index("(") + 1:text.rindex(")")]
            fields = text.rsplit(")", 1)[1].split()
            result[f"{name}[{tid}]"] = (int(fields[11]) + int(fields[12])) / TICK
        except (OSError, ValueError):
            pass
    return result

def largest_mappings(pid, count=8):
    sizes, current = {}, None
    with open(f"/proc/{pid}/smaps") as f:
        for line in f:
            head = line.split()
            if re.match(r"^[0-9a-f]+-[0-9a-f]+ ", line):
                current = os.path.basename(head[5]) if len(head) >= 6 else "[anonymous]"
            elif head and head[0] == "Rss:":
                sizes[current] = sizes.get(current, 0) + int(head[1])
    return sorted(sizes.items(), key=lambda kv: -kv[1])[:count]

def wait_for(predicate, what, timeout=30):
    end_at = time.monotonic() + timeout
    while time.monotonic() < end_at:
        if predicate():
            return
        time.sleep(0.05)
    die(f"no {what} within {timeout} s")

def quiet(args, env, timeout=30):
    return subprocess.run(args, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                          text=True, timeout=timeout)

base = {k: v for k, v in os.environ.items()
        if k not in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "PULSE_SERVER", "VP_NOSOUND_SPEED",
                     "VP_NOSOUND_CAPTURE", "QT_QPA_PLATFORM", "WAYLAND_DISPLAY")}

# The X server and the tray host, as the tests have them.
xvfb = spawn(["Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1280x800x24"], base,
             stdout=subprocess.PIPE)
display = ":" + xvfb.stdout.readline().decode().strip()
if display == ":":
    die("Xvfb did not start")
base["DISPLAY"] = display
spawn(["trayer", "--edge", "bottom", "--align", "right", "--widthtype", "pixel", "--width", "96",
       "--height", "24", "--transparent", "false"], base)
wait_for(lambda: "_NET_SYSTEM_TRAY_S0" in quiet(["xprop", "-root"], base).stdout
         or quiet(["xwininfo", "-root", "-tree"], base).stdout.count("panel") > 0, "tray host")
time.sleep(1)

# A private session bus: the player is an MPRIS player there, which is how it is paused.
bus = spawn(["dbus-daemon", "--session", "--nofork", "--print-address=1"], base, stdout=subprocess.PIPE)
base["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().decode().strip()

# The private sound server: a null sink, a socket in our folder, no modules of the machine's own.
pulse_dir = folder("pulse")
socket_path = os.path.join(pulse_dir, "native")
config = os.path.join(pulse_dir, "server.pa")
with open(config, "w") as f:
    f.write(f"load-module module-native-protocol-unix socket={socket_path} auth-anonymous=1\n"
            "load-module module-null-sink sink_name=bench\nset-default-sink bench\n")
pulse_env = dict(base, HOME=pulse_dir, XDG_RUNTIME_DIR=pulse_dir, XDG_CONFIG_HOME=pulse_dir)
pulse_args = ["pulseaudio", "-n", "-F", config, "--daemonize=no", "--exit-idle-time=-1",
              "--use-pid-file=no", "--log-target=stderr"]
if os.getuid() == 0:
    pulse_args += ["--system=no"]
pulse = spawn(pulse_args, pulse_env, log=os.path.join(work, "pulseaudio.log"))
server = "unix:" + socket_path
wait_for(lambda: pulse.poll() is not None or quiet(["pactl", "-s", server, "info"], base).returncode == 0,
         "PulseAudio server")
if pulse.poll() is not None:
    die("pulseaudio ended at once: see " + os.path.join(work, "pulseaudio.log"))

# The server's own cost with no client, to read the figures below against.
t0, server0 = time.monotonic(), cpu_s(pulse.pid)
time.sleep(min(IDLE, 10))
server_alone = (cpu_s(pulse.pid) - server0) / ((time.monotonic() - t0) / 60)

def sink_inputs():
    out = quiet(["pactl", "-s", server, "list", "sink-inputs"], base).stdout
    return re.findall(r'application\.name = "([^"]*)"', out)

def home_env(name):
    home = folder(name, "home")
    runtime = folder(name, "run")
    env = dict(base, HOME=home + "/", XDG_RUNTIME_DIR=runtime, XDG_CONFIG_HOME=home + "/.config",
               XDG_DATA_HOME=home + "/.local/share", XDG_CACHE_HOME=home + "/.cache",
               PULSE_SERVER=server, QT_QPA_PLATFORM="xcb", QT_LOGGING_RULES="default.debug=true")
    # Where the player still reaches PulseAudio through ALSA, the pulse plugin takes the default device.
    with open(os.path.join(home, ".asoundrc"), "w") as f:
        f.write("pcm.!default { type pulse }\nctl.!default { type pulse }\n")
    return env

class Player:
    def __init__(self, name, device):
        self.env = home_env(name)
        self.log = os.path.join(scratch, name, "out.txt")
        self.process = spawn([program, f"--device={device}", music], self.env, log=self.log)
        wait_for(lambda: "initialization done" in self.output() or self.process.poll() is not None,
                 "initialization done")
        if self.process.poll() is not None:
            die(f"the player ended: {self.output()[-400:]}")
        self.pid = self.process.pid
    def output(self):
        with open(self.log, errors="replace") as f:
            return f.read()
    def command(self, word):
        quiet([program, f"--cmd-{word}"], self.env)
    def pause(self):
        quiet(["dbus-send", "--session", "--type=method_call", "--dest=org.mpris.MediaPlayer2.velmorplayer",
               "/org/mpris/MediaPlayer2", "org.mpris.MediaPlayer2.Player.Pause"], self.env)
    def playback_status(self):
        out = quiet(["dbus-send", "--session", "--print-reply", "--dest=org.mpris.MediaPlayer2.velmorplayer",
                     "/org/mpris/MediaPlayer2", "org.freedesktop.DBus.Properties.Get",
                     "string:org.mpris.MediaPlayer2.Player", "string:PlaybackStatus"], self.env).stdout
        m = re.search(r'string "(\w+)"', out)
        return m.group(1) if m else "?"
    def quit(self):
        self.command("quit")
        try:
            self.process.wait(15)
        except subprocess.TimeoutExpired:
            end(self.process)

def playing_window(pid, seconds):
    """CPU per minute of the process and of the server over `seconds`, and memory halfway."""
    time.sleep(WARM)
    ours0, server0, t0, threads0 = cpu_s(pid), cpu_s(pulse.pid), time.monotonic(), thread_cpu(pid)
    time.sleep(seconds / 2)
    memory = (status(pid, "VmRSS"), pss_kib(pid), gl_mappings(pid), largest_mappings(pid))
    clients = sink_inputs()
    time.sleep(seconds / 2)
    ours1, server1, t1, threads1 = cpu_s(pid), cpu_s(pulse.pid), time.monotonic(), thread_cpu(pid)
    minutes = (t1 - t0) / 60
    busy = sorted(((n, (c - threads0.get(n, 0)) / minutes) for n, c in threads1.items()), key=lambda x: -x[1])
    per_thread = ", ".join(f"{n} {c:.3f}" for n, c in busy[:4] if c > 0)
    return (ours1 - ours0) / minutes, (server1 - server0) / minutes, memory, clients, per_thread

def peer(name, args):
    env = home_env(name)
    p = spawn(args, env)
    result = playing_window(p.pid, SECONDS)
    if p.poll() is not None:
        die(f"{name} ended early")
    end(p)
    return result

def ratio(a, b):
    return f"{a / b:5.2f}" if b > 0 else "  -  "

print(f"Velmor Player resources, commit {os.environ['BENCH_COMMIT']}; {SECONDS:.0f} s of a 10-minute "
      f"192 kbit/s MP3 per program, after {WARM:.0f} s of start-up; ratios ours / peer (lower is better)")

# a) and d): into the private PulseAudio server, under Xvfb with the tray.
player = Player("player-pulse", DEVICE)
ours = playing_window(player.pid, SECONDS)
alive = player.process.poll() is None
player.quit()
if not alive:
    die("the player ended while playing: " + player.output()[-400:])
if not ours[3]:
    die(f"no stream of the player reached the PulseAudio server (device {DEVICE}; set BENCH_DEVICE)")
mpg = peer("mpg123", ["mpg123", "-q", "-o", "pulse", music])
mpv = peer("mpv", ["mpv", "--no-config", "--no-video", "--really-quiet", "--ao=pulse", music])

print(f"\na) playing into PulseAudio (null sink), CPU s per minute of audio   "
      f"(player --device={DEVICE}, its stream: {', '.join(ours[3])})")
print(f"   {'velmorplayer':<18} {ours[0]:6.3f}   server {ours[1]:6.3f}   (busiest threads: {ours[4]})")
for name, r in (("mpg123 -o pulse", mpg), ("mpv --ao=pulse", mpv)):
    print(f"   {name:<18} {r[0]:6.3f}   server {r[1]:6.3f}   ratio player {ratio(ours[0], r[0])}"
          f"   server {ratio(ours[1], r[1])}")
print(f"   server with no client: {server_alone:.3f}")
print("   targets: player <= 0.3; server for our stream <= for mpg123's")

# b) device 0: the mixing and pacing with no sound server, against the decoding alone.
player = Player("player-device0", "0")
zero = playing_window(player.pid, SECONDS)
player.quit()
def whole_file_cpu(args):
    t = quiet(["/usr/bin/time", "-f", "%U %S", "-o", os.path.join(scratch, "time.txt")] + args, base, 300)
    with open(os.path.join(scratch, "time.txt")) as f:
        u, s = f.read().split()[-2:]
    return (float(u) + float(s)) / MUSIC_MINUTES
decode = min(whole_file_cpu([os.path.join(work, "decode"), music]) for _ in range(3))
mpg_t = min(whole_file_cpu(["mpg123", "-q", "-t", music]) for _ in range(3))
print(f"\nb) device 0, CPU s per minute of audio")
print(f"   {'velmorplayer':<18} {zero[0]:6.3f}   (target <= 0.25; busiest threads: {zero[4]})")
print(f"   decoding alone: bench/audio/decode {decode:6.3f}   mpg123 -t {mpg_t:6.3f}   "
      f"ratio player / mpg123 -t {ratio(zero[0], mpg_t)}")

# c) paused and stopped: nothing should wake the player.
player = Player("player-idle", DEVICE)
time.sleep(WARM)
def idle_window(what):
    time.sleep(2)   # what the change itself set off settles
    before, cpu0, server0, t0 = threads(player.pid), cpu_s(player.pid), cpu_s(pulse.pid), time.monotonic()
    time.sleep(IDLE)
    after, cpu1, server1, t1 = threads(player.pid), cpu_s(player.pid), cpu_s(pulse.pid), time.monotonic()
    woke = []
    for tid, (name, vol, inv) in after.items():
        old = before.get(tid, (name, 0, 0))
        if vol - old[1] or inv - old[2]:
            woke.append(f"{name}[{tid}] {vol - old[1]}+{inv - old[2]}")
    total = sum(a[1] + a[2] for a in after.values()) - sum(b[1] + b[2] for b in before.values())
    print(f"   {what:<8} ({player.playback_status()}) {t1 - t0:4.0f} s: cpu {cpu1 - cpu0:6.3f} s   "
          f"wake-ups {total:5d}   server cpu {server1 - server0:6.3f} s   threads {len(after)}")
    if woke:
        print("            woken threads (voluntary+involuntary): " + ", ".join(woke))
print(f"\nc) idle with the tray icon shown (Xvfb, trayer; player --device={DEVICE}): expected 0 wake-ups")
player.pause()
wait_for(lambda: player.playback_status() == "Paused", "pause")
idle_window("paused")
player.command("stop")
wait_for(lambda: player.playback_status() == "Stopped", "stop")
idle_window("stopped")
player.quit()

# d) memory halfway through a).
def mib(kib):
    return kib / 1024
rss, pss, (gl, dispatch), largest = ours[2]
print(f"\nd) resident memory while playing into PulseAudio (player under Xvfb with the tray)")
print(f"   {'velmorplayer':<18} VmRSS {mib(rss):6.1f} MiB   Pss {mib(pss):6.1f} MiB   "
      f"GL drivers (Mesa/LLVM) mapped: {', '.join(gl) if gl else 'none'}"
      + (f" (GL dispatch linked by QtGui: {', '.join(dispatch)})" if dispatch else ""))
for name, r in (("mpg123 -o pulse", mpg), ("mpv --no-video", mpv)):
    print(f"   {name:<18} VmRSS {mib(r[2][0]):6.1f} MiB   Pss {mib(r[2][1]):6.1f} MiB   "
          f"ratio VmRSS {ratio(rss, r[2][0])}   Pss {ratio(pss, r[2][1])}")
print("   target: player <= 40 MiB VmRSS; its largest mappings (Rss): "
      + ", ".join(f"{n} {mib(k):.1f}" for n, k in largest))

for p in reversed(helpers):
    end(p)
shutil.rmtree(scratch, ignore_errors=True)
PY
