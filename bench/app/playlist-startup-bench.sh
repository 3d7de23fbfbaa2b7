#!/usr/bin/env bash
# A first start with a large playlist, wall-clock milliseconds (median of 5 runs), against peers in
# the same run:
#   a) exec -> first sound captured on device 0 with a 100,000-entry extended M3U as the only
#      argument; mpv --ao=null on the same M3U (exec -> its audio output opened); a private mpd with
#      the list's files in its database (mpc load + mpc play of the same M3U);
#   b) the same with folder trees of 10,000, 20,000 and 40,000 files, against find TREE -type f;
#   c) saving at quit: the --cmd-quit round trip with the list minus the one with a single file;
#   d) resident memory per entry: VmRSS with the list minus with a single file, per saved entry.
# Ratios are ours / peer (lower is better). Run by hand; on a shared machine the figures wander.
# Usage: bench/app/playlist-startup-bench.sh [BUILD_DIR]   (default: build; needs
#        scripts/install-deps.sh --bench, and velmorplayer and bass built)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
program=$build/bin/velmorplayer
work=$build/bench-app
fixtures=$root/bench/playlists/make-fixtures.py
mkdir -p "$work"
cd "$work"

[[ -x $program ]] || { echo "playlist-startup-bench: build velmorplayer and bass first" >&2; exit 1; }
for tool in mpv mpd mpc sox lame python3 find; do
  command -v "$tool" >/dev/null || { echo "playlist-startup-bench: $tool is missing (scripts/install-deps.sh --bench)" >&2; exit 1; }
done

# The inputs, made once (about a minute): a 10-second MP3 tone, long enough that the first entry
# still plays while memory and the quit are measured; an M3U of 100,000 entries that are all hard
# links of it (so every entry is a real file, for mpd's database too); trees of empty files whose
# first file in play order is the tone.
[[ -f short.mp3 ]] || { sox -n -r 44100 -c 2 -b 16 short.wav synth 10 sine 440 vol 0.5; lame --quiet -b 192 short.wav short.mp3; rm short.wav; }
if [[ ! -f list-100000.m3u ]]; then
  rm -rf list-music
  "$fixtures" m3u list-100000.m3u.part 100000 "$work/list-music" short.mp3
  mv list-100000.m3u.part list-100000.m3u
fi
for tree in 10000:400 20000:800 40000:1600; do
  files=${tree%:*} folders=${tree#*:}
  [[ -d tree-$files ]] || { "$fixtures" tree "tree-$files.part" "$files" "$folders" short.mp3 && mv "tree-$files.part" "tree-$files"; }
done

python3 - "$program" "$work" "$root/bench/app" <<'PY'
import os, re, subprocess, sys, tempfile, time

program, work = sys.argv[1], sys.argv[2]
sys.path.insert(0, sys.argv[3])
from playerbench import Player, RUNS, TIMEOUT, cpu_ms, median, mpv_first_audio, rss_kib, wait_for

single = os.path.join(work, "short.mp3")
m3u = os.path.join(work, "list-100000.m3u")
trees = {n: os.path.join(work, f"tree-{n}") for n in (10000, 20000, 40000)}

def ours(target):
    """First sound, resident memory a second later, the quit round trip, the saved entries and the
    CPU time at the first sound."""
    p = Player(program, [target], capture=True)
    first = p.first_sound()
    cpu = cpu_ms(p.process.pid)
    time.sleep(1)
    rss = rss_kib(p.process.pid)
    quit_ms = p.stop()
    entries = p.saved_entries()
    p.remove()
    return first, rss, quit_ms, entries, cpu

def find_ms(tree):
    start = time.monotonic()
    subprocess.run(["find", tree, "-type", "f"], stdout=subprocess.DEVNULL, check=True)
    return (time.monotonic() - start) * 1000

class Mpd:
    """A private mpd: the list's files as its music folder, the M3U's folder as its playlist
    folder, a null output, a database kept in the work folder (made once by `mpc update`)."""
    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="vp-bench-mpd-")
        self.socket = self.dir + "/socket"
        conf = self.dir + "/mpd.conf"
        with open(conf, "w") as f:
            f.write(f'music_directory "{os.path.realpath(work)}/list-music"\n'
                    f'playlist_directory "{os.path.realpath(work)}"\n'
                    f'db_file "{work}/mpd-database"\n'
                    f'log_file "{self.dir}/log"\n'
                    f'pid_file "{self.dir}/pid"\n'
                    f'bind_to_address "{self.socket}"\n'
                    'zeroconf_enabled "no"\n'
                    'max_playlist_length "200000"\n'
                    'audio_output {\n  type "null"\n  name "null"\n}\n')
        fresh = not os.path.exists(work + "/mpd-database")
        self.process = subprocess.Popen(["mpd", "--no-daemon", conf], stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        wait_for(lambda: os.path.exists(self.socket), "mpd socket")
        if fresh:
            start = time.monotonic()
            self.mpc("update", "--wait")
            print(f"(mpd's database made once: {time.monotonic() - start:.0f} s)", flush=True)
    def mpc(self, *args):
        return subprocess.run(["mpc", "-q", "-h", self.socket] + list(args), stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, text=True, timeout=TIMEOUT).stdout
    def load_and_play(self):
        self.mpc("clear")
        start = time.monotonic()
        self.mpc("load", "list-100000")
        self.mpc("play")
        elapsed = (time.monotonic() - start) * 1000
        # "#1/100000" in the status: the queue's length (listing 100,000 entries overflows mpd's output).
        status = subprocess.run(["mpc", "-h", self.socket, "status"], stdout=subprocess.PIPE,
                                text=True, timeout=TIMEOUT).stdout
        match = re.search(r"#\d+/(\d+)", status)
        queued = int(match.group(1)) if match else 0
        self.mpc("stop")
        return elapsed, queued
    def close(self):
        self.process.terminate()
        self.process.wait(TIMEOUT)
        subprocess.run(["rm", "-rf", self.dir])

for tree in list(trees.values()) + [os.path.join(work, "list-music")]:
    find_ms(tree)  # the cache warm for every side, the list's files too (every entry is looked up)
subprocess.run(["cat", m3u], stdout=subprocess.DEVNULL)

# Interleaved, so that a change in the machine's load falls on every figure alike.
runs = {"single": [], "m3u": [], **{n: [] for n in trees}}
found = {n: [] for n in trees}
for _ in range(RUNS):
    runs["single"].append(ours(single))
    runs["m3u"].append(ours(m3u))
    for n, tree in trees.items():
        runs[n].append(ours(tree))
        found[n].append(find_ms(tree))
mpv = [mpv_first_audio(m3u, settle=0.2)[0] for _ in range(RUNS)]
mpd = Mpd()
try:
    mpd_runs = [mpd.load_and_play() for _ in range(RUNS)]
finally:
    mpd.close()

def med(key, field):
    return median([r[field] for r in runs[key]])

single_rss, single_quit = med("single", 1), med("single", 2)
def per_entry(key):
    entries = med(key, 3)
    return entries, (med(key, 1) - single_rss) * 1024 / entries if entries else 0.0

print(f"velmorplayer first start with a large playlist, median of {RUNS} runs (wall clock; ratios ours / peer, lower is better)")
print(f"  single 10 s MP3: exec -> first sound {med('single', 0):7.1f} ms (cpu {med('single', 4):6.1f} ms)   quit round trip {single_quit:6.1f} ms   VmRSS {single_rss / 1024:5.1f} MiB")
first, (entries, bytes_m3u) = med("m3u", 0), per_entry("m3u")
mpv_ms, (mpd_ms, mpd_queued) = median(mpv), (median([r[0] for r in mpd_runs]), median([r[1] for r in mpd_runs]))
print(f"a) M3U, 100,000 entries: exec -> first sound {first:7.1f} ms (cpu {med('m3u', 4):6.1f} ms; target <= 250)   "
      f"mpv {mpv_ms:7.1f} ms ratio {first / mpv_ms:.2f}   mpd load+play {mpd_ms:7.1f} ms ({mpd_queued} queued) ratio {first / mpd_ms:.2f}")
for n in trees:
    t, f = med(n, 0), median(found[n])
    e, b = per_entry(n)
    print(f"b) tree {n:6d} files ({e:6.0f} entries): exec -> first sound {t:7.1f} ms (cpu {med(n, 4):6.1f} ms)   find {f:6.1f} ms   ratio {t / f:.2f} (target <= 3)   {b:5.0f} bytes/entry")
grow = med(40000, 0) / med(10000, 0)
print(f"   growth 10,000 -> 40,000 files: x{grow:.2f} for x4 the files (per-file ratio {grow / 4:.2f}; 1.00 = linear)")
print(f"c) saving at quit, M3U: quit round trip {med('m3u', 2):6.1f} ms - single file {single_quit:6.1f} ms = {med('m3u', 2) - single_quit:6.1f} ms (target < 100)")
for n in trees:
    print(f"   saving at quit, tree {n:6d}: {med(n, 2) - single_quit:6.1f} ms")
print(f"d) memory per entry, M3U: {bytes_m3u:5.0f} bytes ({entries:.0f} entries saved; target <= 250)")
PY
