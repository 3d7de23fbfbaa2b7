#!/usr/bin/env bash
# Installs what is missing, builds, and starts the player with the given arguments
# (files, folders, addresses, options, or a --cmd- word for a player that is already running).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "run: no display found; starting without one (no tray icon, no hot keys)" >&2
  export QT_QPA_PLATFORM=offscreen
fi
exec build/bin/velmorplayer "$@"
