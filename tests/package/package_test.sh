#!/usr/bin/env bash
# Builds the Debian package with scripts/package.sh, checks what is in it and what it asks for, runs
# lintian and the AppStream validator on it, and installs it into a clean Debian 12 root made by
# mmdebstrap from the Debian mirrors, where the installed player plays an Ogg Vorbis and a FLAC file
# (the latter through the FFmpeg libraries the package recommends) on the silent device 0.
# Usage: package_test.sh SOURCE_DIR WORK_DIR APP_ID VERSION "ICON_SIZES"
set -euo pipefail
source_dir=$1 work=$2 app_id=$3 version=$4 sizes=$5
mkdir -p "$work"
failures=()
fail() { failures+=("$1"); echo "FAIL: $1"; }

# The package is built the way the README says, in its tree build-deb/ (a run after a change rebuilds
# only what changed there).
deb=$(VP_JOBS=2 "$source_dir/scripts/package.sh" | tail -n 1)
echo "package: $deb"
[[ $(basename "$deb") == velmorplayer_${version}_$(dpkg --print-architecture).deb ]] \
  || fail "unexpected package name $deb"

# --- control fields
control=$(dpkg-deb -f "$deb")
echo "$control"
field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == velmorplayer ]] || fail "Package: $(field Package)"
[[ $(field Version) == "$version" ]] || fail "Version: $(field Version)"
depends=$(field Depends)
# From the program (Qt, X11) and from the private libbass.so (the decoders): both were looked at.
for package in libc6 libqt5widgets5 libqt5dbus5 libxcb1 libasound2 libmpg123-0 libvorbisfile3 libopenmpt0; do
  [[ ", $depends," == *", $package "* || ", $depends," == *", $package,"* ]] \
    || fail "Depends lacks $package: $depends"
done
recommends=$(field Recommends)
for package in libcurl4 libpulse0 libavcodec libavformat; do
  [[ $recommends == *"$package"* ]] || fail "Recommends lacks $package: $recommends"
done

# --- contents
contents=$(dpkg-deb -c "$deb")
paths=$(awk '{print $6}' <<<"$contents" | sed 's|^\./|/|; s|/$||')
expected=(
  /usr/lib/velmorplayer/velmorplayer /usr/lib/velmorplayer/libbass.so
  /usr/lib/velmorplayer/plugins/libbassffmpeg.so /usr/lib/velmorplayer/translations/de.qm
  /usr/lib/velmorplayer/icon.ico /usr/share/applications/$app_id.desktop
  /usr/share/icons/hicolor/scalable/apps/$app_id.svg /usr/share/metainfo/$app_id.metainfo.xml /usr/share/man/man1/velmorplayer.1.gz
  /usr/share/doc/velmorplayer/copyright /usr/share/doc/velmorplayer/changelog.gz
  /usr/share/bash-completion/completions/velmorplayer /usr/share/zsh/vendor-completions/_velmorplayer
  /usr/share/fish/vendor_completions.d/velmorplayer.fish
)
for size in $sizes; do
  expected+=("/usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png")
done
for path in "${expected[@]}"; do
  grep -qxF "$path" <<<"$paths" || fail "missing $path"
done
grep -qF "./usr/bin/velmorplayer -> ../lib/velmorplayer/velmorplayer" <<<"$contents" \
  || fail "/usr/bin/velmorplayer is not the relative link to the program"
# Nothing of the tests: their programs, plugins or fixtures.
strays=$(grep -E '_test$|/tests?/|testplugins|libbass(fake|wrongabi|incomplete)|fixtures' <<<"$paths" || true)
[[ -z $strays ]] || fail "test files in the package: $strays"
# Everything in /usr, owned by root, nothing writable by group or others.
grep -vE '^(/usr($|/)|$)' <<<"$paths" && fail "files outside /usr"
awk '$2 != "root/root" || ($1 !~ /^l/ && $1 ~ /^.....w|^........w/) {print}' <<<"$contents" | grep . \
  && fail "entries not owned by root or writable by others"

# --- lintian and the AppStream validator
lintian_out=$(lintian --fail-on error,warning --info --display-info "$deb" 2>&1) || fail "lintian: $lintian_out"
echo "lintian: ${lintian_out:-no tags}"
unpacked="$work/unpacked"
rm -rf "$unpacked"
dpkg-deb -x "$deb" "$unpacked"
appstream_out=$(appstreamcli validate --no-net --explain "$unpacked/usr/share/metainfo/$app_id.metainfo.xml" 2>&1) \
  || fail "appstreamcli validate: $appstream_out"
echo "$appstream_out"
grep -qE '^(E|W):' <<<"$appstream_out" && fail "appstreamcli validate reports: $appstream_out"

# --- the real install: a clean Debian 12 root, the package installed by apt with what it depends on
# and recommends (apt's default, which mmdebstrap turns off), the installed command playing.
# Downloaded packages are kept for the next run.
fixtures="$work/fixtures"
mkdir -p "$fixtures" "$work/apt-cache"
sox -n -r 44100 -c 2 "$fixtures/one.ogg" synth 1 sine 440
sox -n -r 44100 -c 2 "$fixtures/two.flac" synth 1 sine 660
root_log="$work/install.log"
# A throwaway root needs no fsync after each file dpkg writes (force-unsafe-io), which saves minutes.
if ! mmdebstrap --variant=apt --skip=essential/unlink --dpkgopt=force-unsafe-io \
    --setup-hook='mkdir -p "$1/var/cache/apt/archives"' \
    --setup-hook="sync-in '$work/apt-cache' /var/cache/apt/archives/" \
    --customize-hook="copy-in '$deb' '$fixtures/one.ogg' '$fixtures/two.flac' '$source_dir/tests/package/play-installed.sh' /tmp" \
    --customize-hook='chroot "$1" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q -o APT::Install-Recommends=true /tmp/'"$(basename "$deb")" \
    --customize-hook="sync-out /var/cache/apt/archives '$work/apt-cache'" \
    --customize-hook='chroot "$1" sh /tmp/play-installed.sh /tmp/capture.wav "2. two" /tmp/one.ogg /tmp/two.flac' \
    bookworm /dev/null \
    "deb http://deb.debian.org/debian bookworm main" \
    "deb http://deb.debian.org/debian bookworm-updates main" \
    "deb http://deb.debian.org/debian-security bookworm-security main" >"$root_log" 2>&1; then
  tail -n 60 "$root_log"
  fail "the install into a clean Debian 12 root or the installed player failed (log: $root_log)"
else
  grep -E "^(Setting up velmorplayer|the installed player played)" "$root_log" || true
fi

if ((${#failures[@]})); then
  printf 'package check failed:\n'
  printf '  %s\n' "${failures[@]}"
  exit 1
fi
echo "package check passed"
