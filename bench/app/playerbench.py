"""What the player start-up benchmarks share: the player in a fresh HOME on device 0 with its output
captured, mpv as a peer, resident memory and medians. Imported by startup-bench.sh and
playlist-startup-bench.sh; not a program of its own."""
import os
import re
import shutil
import statistics
import subprocess
import tempfile
import time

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


def cpu_ms(pid):
    """User + system CPU time of a running process so far."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) * 1000 / os.sysconf("SC_CLK_TCK")


def wait_for(predicate, what):
    end = time.monotonic() + TIMEOUT
    while time.monotonic() < end:
        if predicate():
            return time.monotonic()
        time.sleep(0.001)
    raise SystemExit(f"bench: no {what} within {TIMEOUT:.0f} s")


def has_sound(path):
    # The capture is a WAV file: anything but zeros after its 44-byte header is sound.
    try:
        with open(path, "rb") as f:
            f.seek(44)
            return any(f.read())
    except OSError:
        return False


class Player:
    """The player in a fresh HOME and runtime folder; stderr goes to a file that is polled."""

    def __init__(self, program, args, capture=False):
        self.program = program
        self.dir = tempfile.mkdtemp(prefix="vp-bench-")
        self.home, runtime = self.dir + "/home", self.dir + "/run"
        os.makedirs(self.home)
        os.makedirs(runtime, mode=0o700)
        self.capture = self.dir + "/capture.wav" if capture else None
        self.env = environment(self.home, runtime, self.capture)
        self.log = open(self.dir + "/out.txt", "w+")
        self.start = time.monotonic()
        self.process = subprocess.Popen([program, "--device=0"] + args, env=self.env,
                                        stdout=self.log, stderr=subprocess.STDOUT)

    def output(self):
        with open(self.dir + "/out.txt") as f:
            return f.read()

    def first_sound(self):
        """Milliseconds from exec to the first non-silent sample device 0 captured."""
        return (wait_for(lambda: has_sound(self.capture), "captured sound") - self.start) * 1000

    def stop(self):
        """Quits through a second start's --cmd-quit; the milliseconds from its exec to our exit."""
        start = time.monotonic()
        subprocess.run([self.program, "--cmd-quit"], env=self.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=TIMEOUT)
        try:
            self.process.wait(TIMEOUT)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        elapsed = (time.monotonic() - start) * 1000
        self.log.close()
        return elapsed

    def saved_entries(self):
        """Entries of the playlist the player saved at quit (call after stop)."""
        try:
            with open(self.home + "/.velmorplayer/playlist", encoding="utf-8") as f:
                return sum(1 for line in f if line.strip() and not line.startswith("#"))
        except OSError:
            return 0

    def remove(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def quit(self):
        elapsed = self.stop()
        self.remove()
        return elapsed


def mpv_first_audio(target, settle=2.0):
    """mpv --ao=null on a file or playlist: milliseconds from exec to its audio output opened, and
    its resident memory (KiB) `settle` seconds later."""
    out = tempfile.NamedTemporaryFile("w+", delete=False)
    start = time.monotonic()
    process = subprocess.Popen(["mpv", "--no-config", "--no-video", "--ao=null", "--msg-level=all=v",
                                target], stdout=out, stderr=subprocess.STDOUT)

    def opened():
        with open(out.name) as f:
            return "AO: [null]" in f.read()
    t = wait_for(opened, "mpv audio output")
    time.sleep(settle)
    playing = rss_kib(process.pid)
    process.kill()
    process.wait()
    os.unlink(out.name)
    return (t - start) * 1000, playing


def median(samples):
    return statistics.median(samples)
