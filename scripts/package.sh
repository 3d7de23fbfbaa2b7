#!/usr/bin/env bash
# Builds the Debian package: installs what is missing, builds the player without tests in build-deb/
# (or the folder given) with Debian's hardening flags, and packs it with CPack. The package lands in
# build-deb/package/velmorplayer_VERSION_ARCH.deb; its path is the last line printed.
# VP_JOBS sets the number of compile jobs (default: all processors).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-deb}
scripts/install-deps.sh >&2

# The flags a Debian package build uses (dpkg-buildflags), hardening included; CMake takes CPPFLAGS
# only through the compiler flags.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cppflags=$(dpkg-buildflags --get CPPFLAGS)
export CFLAGS="$(dpkg-buildflags --get CFLAGS) $cppflags"
export CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $cppflags"
export LDFLAGS=$(dpkg-buildflags --get LDFLAGS)

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVP_BUILD_TESTS=OFF "${launcher[@]}" >&2
cmake --build "$build" -j"${VP_JOBS:-$(nproc)}" >&2
rm -f "$build"/package/*.deb
(cd "$build" && cpack -G DEB >&2)
ls "$(realpath "$build")"/package/*.deb
