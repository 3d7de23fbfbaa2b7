#!/usr/bin/env bash
# Installs what is missing, builds what the player needs (the program, its audio library, the FFmpeg
# plugin, icon and translations; scripts/test.sh builds the tests) and starts it with the given
# arguments (files, folders, addresses, options, or a --cmd- word for a player that is already running).
set -euo pipefail
cd "$(dirname "$0")/.."
# install-deps.sh leaves the checksum of itself in this stamp once everything is installed; while the
# script is unchanged, the package database is not asked again. A package removed since then shows
# as a failed build: run scripts/install-deps.sh.
stamp=build/install-deps.stamp
if [[ ! -f $stamp || "$(<"$stamp")" != "$(cksum <scripts/install-deps.sh)" ]]; then
  scripts/install-deps.sh
fi
# Configured once, with the options scripts/build.sh and scripts/test.sh use (they share build/);
# after that the build itself notices changed CMake files.
if [[ ! -f build/CMakeCache.txt ]]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
# Asking the build whether anything is out of date takes seconds; while no file the player is built
# from has changed since the last build that run.sh saw succeed, it is not asked. The stamp takes the
# time the build began, so a file changed during the build counts as changed.
built=build/run-build.stamp
if [[ ! -f $built || ! -x build/bin/velmorplayer || -n "$(find CMakeLists.txt app inc audio data translations -newer "$built" -print -quit)" ]]; then
  touch build/run-build.stamp.new
  if ! cmake --build build -j"$(nproc)" --target velmorplayer bass bassffmpeg velmorplayer_icon \
       >build/run-build.log 2>&1; then
    tail -50 build/run-build.log >&2
    exit 1
  fi
  mv build/run-build.stamp.new "$built"
fi
# Without a display the program itself runs without tray icon and hot keys, and says so.
exec build/bin/velmorplayer "$@"
