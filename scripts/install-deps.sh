#!/usr/bin/env bash
# Installs every Debian package needed to build, run and test Velmor Player.
# Packages already present are skipped, so this is quick on a prepared machine.
# Usage: scripts/install-deps.sh [--bench]   (--bench adds the peer programs the benchmarks compare with)
set -euo pipefail

packages=(
  # build
  cmake g++ make pkg-config
  qtbase5-dev qtbase5-private-dev qttools5-dev qttools5-dev-tools libqt5x11extras5-dev
  libquazip1-qt5-dev
  # audio library
  libmpg123-dev libvorbis-dev libsndfile1-dev libopenmpt-dev
  libasound2-dev libasound2-plugins alsa-utils libcurl4-openssl-dev libpulse-dev libpipewire-0.3-dev
  libavformat-dev libavcodec-dev libswresample-dev libavutil-dev
  # X11 platform layer
  libxcb1-dev libx11-xcb-dev libxcb-keysyms1-dev libxcb-xtest0-dev libxcb-xkb-dev x11proto-dev
  # test environment: X server, tray host, sound server, fixture makers
  xvfb xauth xdotool trayer dbus-x11 dbus-daemon pulseaudio pulseaudio-utils pipewire pipewire-bin wireplumber
  # a StatusNotifierItem watcher and a notification daemon: the tray and its balloons over D-Bus
  haskell-status-notifier-item-utils dunst
  # the MPRIS client the tests drive the player with
  playerctl
  # a desktop portal with global shortcuts (Wayland hot keys): the portal, KDE's backend, its daemon
  xdg-desktop-portal xdg-desktop-portal-kde libkf5globalaccel-bin
  sox libsox-fmt-mp3 lame vorbis-tools flac ffmpeg python3
  # desktop integration checks: the desktop entry validator and the MIME database it is checked against
  desktop-file-utils shared-mime-info
  # the shells whose generated completions are loaded by the tests
  zsh fish
  # the Debian package (scripts/package.sh), its checks, and the clean Debian 12 root its test installs
  # it into
  dpkg-dev lintian appstream mmdebstrap
  # tests of the audio library, fuzzing and sanitizers
  clang libclang-rt-14-dev libgtest-dev
)
if [[ "${1:-}" == "--bench" ]]; then
  packages+=(mpg123 openmpt123 mpv mpd mpc time dbus-daemon dbus-bin x11-utils)
fi

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "installed" ]] || missing+=("$p")
done

# Everything is there: scripts/run.sh skips this script while it stays as it is now.
write_stamp() {
  local root
  root=$(cd "$(dirname "$0")/.." && pwd)
  mkdir -p "$root/build"
  cksum <"$root/scripts/install-deps.sh" >"$root/build/install-deps.stamp"
}

if ((${#missing[@]} == 0)); then
  echo "install-deps: all ${#packages[@]} packages present"
  write_stamp
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
sudo=""
[[ $(id -u) -eq 0 ]] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
write_stamp
echo "install-deps: done"
