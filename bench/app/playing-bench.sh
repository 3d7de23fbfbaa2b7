#!/usr/bin/env bash
# What playing costs in wake-ups and CPU, into a private PulseAudio and a private PipeWire server (each
# with a null sink), against mpg123 and mpv on the same 10-minute 192 kbit/s MP3:
#   wake-ups per second of all the program's threads (voluntary + involuntary context switches, from
#   /proc/PID/task/*/status), the program's CPU seconds per minute and the server's over the same time.
# The player runs with Qt's offscreen platform in its own HOME and runtime folder on device 1 (the
# default output), which reaches the one server that runs. Ratios are ours / peer (lower is better).
# Run by hand on a quiet machine.
# Usage: bench/app/playing-bench.sh [BUILD_DIR]   (default: build; build velmorplayer, velmorplayer_icon,
#        bass and bassffmpeg first; needs scripts/install-deps.sh --bench)
#   BENCH_SECONDS=N   seconds measured per program and server (default 60)
#   BENCH_SERVERS     "pulseaudio pipewire" (default), or one of them
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
program=$build/bin/velmorplayer
work=$build/bench-playing
mkdir -p "$work"
cd "$work"

[[ -x $program && -f $build/bin/icon.ico ]] ||
  { echo "playing-bench: build velmorplayer, velmorplayer_icon and bass first" >&2; exit 1; }
for tool in pulseaudio pactl pipewire wireplumber pw-metadata pw-dump dbus-daemon mpg123 mpv sox lame python3; do
  command -v "$tool" >/dev/null || { echo "playing-bench: $tool is missing (scripts/install-deps.sh --bench)" >&2; exit 1; }
done

# The file, made once: 10 minutes of pink noise (every band busy, as music keeps a codec busy).
if [[ ! -f music.mp3 ]]; then
  sox -r 44100 -n -c 2 -b 16 music.wav synth 600 pinknoise vol 0.5
  lame --quiet -b 192 music.wav music.mp3
  rm -f music.wav
fi

commit=$(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown)
[[ -z $(git -C "$root" status --porcelain --untracked-files=no 2>/dev/null) ]] || commit="$commit (with uncommitted changes)"

BENCH_COMMIT=$commit python3 - "$program" "$work" <<'PY'
import ctypes, json, os, re, shutil, signal, subprocess, sys, tempfile, time

program, work = sys.argv[1], sys.argv[2]
music = os.path.join(work, "music.mp3")
SECONDS = float(os.environ.get("BENCH_SECONDS", "60"))
SERVERS = os.environ.get("BENCH_SERVERS", "pulseaudio pipewire").split()
WARM = 3.0  # start-up left out of every figure
TICK = os.sysconf("SC_CLK_TCK")
libc = ctypes.CDLL(None, use_errno=True)
scratch = tempfile.mkdtemp(prefix="vp-playing-")
helpers = []

def die(message):
    raise SystemExit("playing-bench: " + message)

def spawn(args, env, log=None, **kw):
    out = open(log, "a") if log else subprocess.DEVNULL
    p = subprocess.Popen(args, env=env, stdout=kw.pop("stdout", out), stderr=subprocess.STDOUT,
                         preexec_fn=lambda: libc.prctl(1, signal.SIGKILL), **kw)  # ends with this script
    helpers.append(p)
    return p

def end(p, timeout=10):
    if p.poll() is None:
        p.terminate()
        try:
            p.wait(timeout)
        except subprocess.TimeoutExpired:
            p.kill(); p.wait()

def folder(*parts):
    path = os.path.join(scratch, *parts)
    os.makedirs(path, mode=0o700, exist_ok=True)
    return path

def quiet(args, env, timeout=30):
    return subprocess.run(args, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                          timeout=timeout)

def wait_for(predicate, what, timeout=30):
    end_at = time.monotonic() + timeout
    while time.monotonic() < end_at:
        if predicate():
            return
        time.sleep(0.05)
    die(f"no {what} within {timeout} s")

def cpu_s(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK  # utime, stime of all threads

def switches(pid):
    """name[tid] -> voluntary + involuntary context switches, of every thread"""
    result = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/status") as f:
                text = f.read()
            name = re.search(r"^Name:\s+(.*)$", text, re.M).group(1)
            result[f"{name}[{tid}]"] = sum(int(n) for n in re.findall(r"^\w*voluntary_ctxt_switches:\s+(\d+)", text, re.M))
        except (OSError, AttributeError):
            pass
    return result

base = {k: v for k, v in os.environ.items()
        if k not in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "PULSE_SERVER", "PIPEWIRE_REMOTE", "VP_NOSOUND_SPEED",
                     "VP_NOSOUND_CAPTURE", "QT_QPA_PLATFORM", "WAYLAND_DISPLAY")}

def start_pulse():
    d = folder("pulse")
    socket_path = os.path.join(d, "native")
    config = os.path.join(d, "server.pa")
    with open(config, "w") as f:
        f.write("load-module module-null-sink sink_name=bench rate=44100\nset-default-sink bench\n"
                f"load-module module-native-protocol-unix socket={socket_path} auth-anonymous=1\n")
    env = dict(base, HOME=d, XDG_RUNTIME_DIR=d, XDG_CONFIG_HOME=d)
    args = ["pulseaudio", "-n", "-F", config, "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
            "--log-target=stderr"] + (["--system=no"] if os.getuid() == 0 else [])
    server = spawn(args, env, log=os.path.join(work, "pulseaudio.log"))
    address = "unix:" + socket_path
    wait_for(lambda: server.poll() is not None or quiet(["pactl", "-s", address, "info"], base).returncode == 0,
             "PulseAudio server")
    if server.poll() is not None:
        die("pulseaudio ended at once: see " + os.path.join(work, "pulseaudio.log"))
    clients = lambda: quiet(["pactl", "-s", address, "list", "sink-inputs"], base).stdout
    return server, [server], dict(PULSE_SERVER=address, PIPEWIRE_REMOTE=os.path.join(d, "no-pipewire")), clients

def start_pipewire():
    # As the tests start it: a null sink driven by a dummy driver, the session manager without
    # hardware monitors, a session bus of its own.
    d = folder("pipewire")
    env = dict(base, HOME=d, XDG_RUNTIME_DIR=d, XDG_CONFIG_HOME=os.path.join(d, "config"),
               PIPEWIRE_RUNTIME_DIR=d, DBUS_SESSION_BUS_ADDRESS=f"unix:path={d}/bus")
    with open(os.path.join(d, "pipewire.conf"), "w") as f:
        f.write("""context.properties = { core.daemon = true core.name = pipewire-0 default.clock.rate = 44100
    default.clock.allowed-rates = [ 44100 ] support.dbus = false }
context.spa-libs = { audio.convert.* = audioconvert/libspa-audioconvert support.* = support/libspa-support }
context.modules = [
    { name = libpipewire-module-protocol-native } { name = libpipewire-module-metadata }
    { name = libpipewire-module-spa-node-factory } { name = libpipewire-module-client-node }
    { name = libpipewire-module-access args = { } } { name = libpipewire-module-adapter }
    { name = libpipewire-module-link-factory } { name = libpipewire-module-session-manager } ]
context.objects = [
    { factory = spa-node-factory args = { factory.name = support.node.driver node.name = Dummy-Driver
          node.group = pipewire.dummy priority.driver = 20000 } }
    { factory = adapter args = { factory.name = support.null-audio-sink node.name = bench
          node.description = Null media.class = Audio/Sink object.linger = true audio.rate = 44100
          audio.position = [ FL FR ] } } ]
""")
    wp = os.path.join(d, "config", "wireplumber")
    os.makedirs(os.path.join(wp, "main.lua.d"), exist_ok=True)
    with open("/usr/share/wireplumber/wireplumber.conf") as f:
        components = re.sub(r"^.*\{ name = bluetooth\.lua.*$", "", f.read(), flags=re.M)
    with open(os.path.join(wp, "wireplumber.conf"), "w") as f:
        f.write(components)
    with open(os.path.join(wp, "main.lua.d", "51-private.lua"), "w") as f:
        f.write("alsa_monitor.enabled = false\nv4l2_monitor.enabled = false\nlibcamera_monitor.enabled = false\n")
    log = os.path.join(work, "pipewire.log")
    bus = spawn(["dbus-daemon", "--session", "--nofork", "--nopidfile", f"--address=unix:path={d}/bus"], env, log=log)
    wait_for(lambda: os.path.exists(f"{d}/bus"), "session bus")
    server = spawn(["pipewire", "-c", os.path.join(d, "pipewire.conf")], env, log=log)
    wait_for(lambda: os.path.exists(f"{d}/pipewire-0"), "PipeWire socket")
    manager = spawn(["wireplumber"], env, log=log)
    wait_for(lambda: "bench" in quiet(["pw-metadata", "0", "default.audio.sink"], env).stdout, "default sink")
    clients = lambda: quiet(["pw-dump"], env).stdout
    return server, [server, manager, bus], dict(PIPEWIRE_REMOTE=os.path.join(d, "pipewire-0"),
                                                PULSE_SERVER="unix:" + os.path.join(d, "no-pulse")), clients

def home_env(name, server_env):
    home, runtime = folder(name, "home"), folder(name, "run")
    return dict(base, HOME=home + "/", XDG_RUNTIME_DIR=runtime, XDG_CONFIG_HOME=home + "/.config",
                XDG_DATA_HOME=home + "/.local/share", XDG_CACHE_HOME=home + "/.cache", QT_QPA_PLATFORM="offscreen",
                QT_LOGGING_RULES="default.debug=true", **server_env)

def measure(pid, server_pid, clients, marker):
    time.sleep(WARM)
    ours0, server0, t0, woke0 = cpu_s(pid), cpu_s(server_pid), time.monotonic(), switches(pid)
    time.sleep(SECONDS / 2)
    reached = marker in clients()
    time.sleep(SECONDS / 2)
    ours1, server1, t1, woke1 = cpu_s(pid), cpu_s(server_pid), time.monotonic(), switches(pid)
    seconds = t1 - t0
    per_thread = sorted(((n, (c - woke0.get(n, 0)) / seconds) for n, c in woke1.items()), key=lambda x: -x[1])
    total = sum(c for _, c in per_thread)
    busiest = ", ".join(f"{n} {w:.1f}" for n, w in per_thread[:4] if w > 0)
    return dict(wakeups=total, cpu=(ours1 - ours0) / seconds * 60, server=(server1 - server0) / seconds * 60,
                reached=reached, threads=busiest)

def ratio(a, b):
    return f"{a / b:5.2f}" if b > 0 else "  -  "

print(f"Velmor Player while playing, commit {os.environ['BENCH_COMMIT']}; {SECONDS:.0f} s of a 10-minute "
      f"192 kbit/s MP3 per program, after {WARM:.0f} s of start-up; ratios ours / peer (lower is better)")
for kind in SERVERS:
    server, parts, server_env, clients = start_pulse() if kind == "pulseaudio" else start_pipewire()
    t0, s0 = time.monotonic(), cpu_s(server.pid)
    time.sleep(min(SECONDS, 10))
    alone = (cpu_s(server.pid) - s0) / (time.monotonic() - t0) * 60
    rows = []
    # Our stream is told by its application name; the peers' by their process id.
    env = home_env("player-" + kind, server_env)
    player = spawn([program, "--device=1", music], env, log=os.path.join(scratch, "player-" + kind + ".txt"))
    rows.append(("velmorplayer", measure(player.pid, server.pid, clients, "Velmor")))
    quiet([program, "--cmd-quit"], env)
    try:
        player.wait(15)
    except subprocess.TimeoutExpired:
        end(player)
    output = "pulse" if kind == "pulseaudio" else "pipewire"
    peers = [("mpv --ao=" + output, ["mpv", "--no-config", "--no-video", "--really-quiet", "--ao=" + output, music])]
    if output in quiet(["mpg123", "--list-modules"], base).stdout:  # Debian's has no PipeWire output
        peers.insert(0, ("mpg123 -o " + output, ["mpg123", "-q", "-o", output, music]))
    for name, args in peers:
        p = spawn(args, home_env(name.split()[0] + "-" + kind, server_env))
        r = measure(p.pid, server.pid, clients, f"{p.pid}")
        if p.poll() is not None:
            r["reached"] = False
        end(p)
        rows.append((name, r))
    print(f"\n{kind} (null sink): wake-ups per second of all threads, CPU s per minute (program, server)"
          f"   server with no client {alone:.3f}")
    ours = rows[0][1]
    for name, r in rows:
        line = (f"   {name:<22} wake-ups {r['wakeups']:6.1f}/s   cpu {r['cpu']:6.3f}   server {r['server']:6.3f}"
                + ("" if r["reached"] else "   (its stream was not seen at the server)"))
        if r is not ours:
            line += (f"   ratio wake-ups {ratio(ours['wakeups'], r['wakeups'])}  cpu {ratio(ours['cpu'], r['cpu'])}"
                     f"  server {ratio(ours['server'], r['server'])}")
        else:
            line += f"   (busiest: {r['threads']})"
        print(line)
    for p in reversed(parts):
        end(p)
print("\ntargets: player <= 10 wake-ups/s; server <= 0.15 CPU s per minute")
for p in reversed(helpers):
    end(p)
shutil.rmtree(scratch, ignore_errors=True)
PY
