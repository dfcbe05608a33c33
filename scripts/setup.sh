#!/usr/bin/env bash
# Installs the Debian packages Zemlo needs to build, run and test, including the sanitizer and
# fuzzing runtimes (clang, its compiler-rt, llvm-symbolizer) and the tools that make and check the
# Debian package (dpkg-shlibdeps, the icon renderer, the desktop and AppStream validators, man,
# lintian) and build the container image's root (debootstrap).
# Idempotent; quiet when everything is already there.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6svg6 qt6-translations-l10n
  libavformat-dev libavcodec-dev libavfilter-dev libswscale-dev libswresample-dev libavutil-dev
  libsdl2-dev libopencore-amrnb-dev
  libgtest-dev libgmock-dev
  fonts-wqy-microhei
  ffmpeg
  xvfb xauth xdotool imagemagick
  dbus-daemon
  at-spi2-core gir1.2-atspi-2.0 python3-gi python3-yaml
  parallel
  clang libclang-rt-14-dev llvm
  dpkg-dev file librsvg2-bin desktop-file-utils appstream man-db groff-base
  lintian debootstrap
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

as_root=()
[ "$(id -u)" -ne 0 ] && as_root=(sudo)
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
