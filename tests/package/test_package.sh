#!/usr/bin/env bash
# Tests a Debian package of Zemlo as installed: unpacks it into a scratch root (dpkg -x) and runs
# the programs from there, with nothing of the build folder in reach but the package itself.
# usage: tests/package/test_package.sh PACKAGE.deb
set -uo pipefail
deb=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
root=$scratch/root
home=$scratch/home
mkdir -p "$home" "$scratch/work"

passed=0 failed=0
check() { # DESCRIPTION COMMAND...
  local description=$1; shift
  local output
  if output=$("$@" 2>&1); then
    passed=$((passed + 1))
    echo "ok      $description"
  else
    failed=$((failed + 1))
    echo "FAILED  $description"
    sed 's/^/        /' <<<"$output" | head -40
  fi
}

# --- the package's control data ---
fields=$(dpkg-deb -f "$deb" Package Version Architecture Depends)
depends=$(dpkg-deb -f "$deb" Depends)
echo "$fields"
check "named zemlo_<version>_amd64.deb" \
  test "$(basename "$deb")" == "zemlo_$(dpkg-deb -f "$deb" Version)_amd64.deb"
check "an amd64 package" test "$(dpkg-deb -f "$deb" Architecture)" == amd64
# Depends names the packages of the libraries the programs link (found by dpkg-shlibdeps) and
# the font the Chinese texts need.
for want in libqt6widgets6 libqt6dbus6 libavcodec59 libavformat59 libavfilter8 libswscale6 \
            libswresample4 libavutil57 libsdl2-2.0-0 libopencore-amrnb0 libstdc++6 fonts-wqy-microhei \
            qt6-translations-l10n; do
  check "depends on $want" grep -qxF "$want" <<<"$(tr ',' '\n' <<<"$depends" | awk '{ print $1 }')"
done

# --- the files ---
dpkg -x "$deb" "$root" || { echo "FAILED  dpkg -x"; exit 1; }
files=(
  usr/bin/zemlo usr/bin/zemlo-cli
  usr/share/zemlo/sounds/ring001.wav usr/share/zemlo/help/index.html
  usr/share/applications/zemlo.desktop
  usr/share/metainfo/example.zemlo.Zemlo.metainfo.xml
  usr/share/icons/hicolor/scalable/apps/zemlo.svg
  usr/share/man/man1/zemlo.1.gz usr/share/man/man1/zemlo-cli.1.gz
  usr/share/bash-completion/completions/zemlo-cli
)
for size in 16 22 24 32 48 64 128 256; do
  files+=("usr/share/icons/hicolor/${size}x${size}/apps/zemlo.png")
done
for file in "${files[@]}"; do
  check "installs /$file" test -s "$root/$file"
done
check "nothing outside /usr" test "$(ls "$root")" == usr
check "the icons are PNGs of their size" bash -c '
  for png in "$1"/usr/share/icons/hicolor/*x*/apps/zemlo.png; do
    size=$(basename "$(dirname "$(dirname "$png")")")
    file "$png" | grep -q "PNG image data, ${size/x/ x }," || { file "$png"; exit 1; }
  done' _ "$root"
check "stripped programs" bash -c 'file "$1/usr/bin/zemlo" "$1/usr/bin/zemlo-cli" | grep -c ", stripped" | grep -qx 2' _ "$root"
if command -v desktop-file-validate >/dev/null; then
  check "the installed desktop entry validates" desktop-file-validate "$root/usr/share/applications/zemlo.desktop"
fi
if command -v appstreamcli >/dev/null; then
  check "the installed metainfo validates" \
    appstreamcli validate --no-net "$root/usr/share/metainfo/example.zemlo.Zemlo.metainfo.xml"
fi
check "the manual pages render" bash -c '
  for page in "$1"/usr/share/man/man1/*.1.gz; do
    text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" 2>&1) && grep -q "^NAME" <<<"$text" || exit 1
  done' _ "$root"

# --- what Debian's policy checker and the documentation folder ask ---
check "the licence, GPL-3+, in machine-readable form" \
  grep -qx 'License: GPL-3+' "$root/usr/share/doc/zemlo/copyright"
check "the changelog's latest entry is this version" bash -c \
  'zcat "$1" | head -1 | grep -q "^zemlo ($2) "' _ "$root/usr/share/doc/zemlo/changelog.gz" "$(dpkg-deb -f "$deb" Version)"
if command -v lintian >/dev/null; then
  check "lintian finds no errors" lintian --fail-on error --no-tag-display-limit "$deb"
fi

# --- running the installed programs ---
# HOME and XDG_CONFIG_HOME inside the scratch folder; the build folder is not on the way.
run() {
  (cd "$scratch/work" && env -i PATH="$root/usr/bin:/usr/bin:/bin" HOME="$home" LANG=C.UTF-8 \
     QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy "$@")
}
version=$(dpkg-deb -f "$deb" Version)
check "zemlo-cli --version names the version and the licence" bash -c '[ "$(head -1 <<<"$1")" == "zemlo-cli $2" ] && grep -q GPL-3.0-or-later <<<"$1"' _ "$(run zemlo-cli --version)" "$version"
check "zemlo --version" bash -c '[ "$1" == "zemlo $2" ]' _ "$(run zemlo --version)" "$version"

clip=$scratch/work/clip.mp4
ffmpeg -v error -f lavfi -i testsrc=size=320x240:rate=25:duration=2 -f lavfi \
  -i sine=frequency=440:sample_rate=44100:duration=2 -c:v mpeg4 -c:a aac -shortest "$clip"
probe=$(run zemlo-cli probe --json clip.mp4 2>&1)
check "zemlo-cli probe on a clip" bash -c 'grep -q "\"mpeg4\"" <<<"$1" && grep -q "320" <<<"$1" || { echo "$1"; exit 1; }' \
  _ "$probe"

mkdir -p "$scratch/work/out"
check "zemlo-cli convert with an H.264 MKV preset" run zemlo-cli convert --preset 2702 --output-dir out clip.mp4
check "the output is a 2-second H.264 Matroska file" bash -c '
  out=$(ls "$1"/out/*.mkv) &&
  [ "$(ffprobe -v error -show_entries format=format_name -of default=nw=1:nk=1 "$out")" == matroska,webm ] &&
  [ "$(ffprobe -v error -select_streams v -show_entries stream=codec_name -of default=nw=1:nk=1 "$out")" == h264 ] &&
  ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 "$out" | awk "{ exit !(\$1 > 1.8 && \$1 < 2.3) }"' \
  _ "$scratch/work"

# The window, offscreen: its self-check says where it found its settings and data.
report=$(run timeout 60 zemlo --self-check 2>&1); status=$?
echo "$report" | sed 's/^/        /'
check "zemlo --self-check passes" test "$status" -eq 0
check "zemlo finds its sound in the installed data" \
  grep -qx "sound: $root/usr/share/zemlo/sounds/ring001.wav" <<<"$report"
check "zemlo finds the eight skins and wears one" \
  bash -c 'grep -q "^skins: 8: " <<<"$1" && grep -q "^skin in use: [1-9]" <<<"$1"' _ "$report"
check "zemlo keeps its settings in the config folder, not in a writable bin" \
  bash -c 'grep -qx "settings: $2/.config/Zemlo/option.ini (installed)" <<<"$1" &&
           [ -f "$2/.config/Zemlo/option.ini" ] && [ ! -e "$3/usr/bin/option.ini" ]' _ "$report" "$home" "$root"

# The completion as installed, against the installed program.
check "bash completion offers the preset codes" bash -c '
  PATH=$1/usr/bin:$PATH
  source "$1/usr/share/bash-completion/completions/zemlo-cli"
  COMP_WORDS=(zemlo-cli convert --preset 270); COMP_CWORD=3; _zemlo_cli
  printf "%s\n" "${COMPREPLY[@]}" | grep -qx 2702' _ "$root"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
