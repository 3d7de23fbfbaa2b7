#!/bin/sh
# Run inside the clean root the package was installed into: the installed command plays the files
# given on the silent device 0, which records what would be heard; then the player is told to quit.
# Usage: play-installed.sh CAPTURE.wav LAST-CAPTION FILE...
set -eu
capture=$1 caption=$2
shift 2
# No display and no platform chosen, as from ssh or cron: the installed command finds its own way.
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
export HOME=/tmp/player-home XDG_RUNTIME_DIR=/tmp/player-runtime
export VP_NOSOUND_CAPTURE="$capture" VP_NOSOUND_SPEED=0 QT_LOGGING_RULES=default.debug=true
mkdir -p "$HOME"
mkdir -m 700 "$XDG_RUNTIME_DIR"
log=/tmp/player.log

command -v velmorplayer
# The installed completions load into bash.
bash -c '. /usr/share/bash-completion/completions/velmorplayer && complete -p velmorplayer'
velmorplayer --device=0 "$@" >"$log" 2>&1 &
player=$!
# Bounds a hang only: the files last a second each and play as fast as the machine goes.
tries=0
until grep -qF "$caption" "$log"; do
  tries=$((tries + 1))
  if [ $tries -gt 600 ] || ! kill -0 $player 2>/dev/null; then
    echo "the installed player never showed \"$caption\":"
    cat "$log"
    kill $player 2>/dev/null || true
    exit 1
  fi
  sleep 0.1
done
velmorplayer --cmd-quit
rc=0
wait $player || rc=$?
cat "$log"
if [ $rc -ne 0 ]; then
  echo "the installed player ended with exit code $rc"
  exit 1
fi
if grep -qF "not loaded" "$log"; then
  echo "an entry could not be opened"
  exit 1
fi
# The capture is a WAV: any byte after its 44-byte header that is not zero is sound that was played.
if [ "$(tail -c +45 "$capture" | tr -d '\000' | head -c 1 | wc -c)" -ne 1 ]; then
  echo "the capture $capture holds no sound"
  exit 1
fi
echo "the installed player played: $*"
