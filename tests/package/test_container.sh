#!/usr/bin/env bash
# Builds the zemlo-cli image of packaging/container/Containerfile the way an image build would,
# without a container engine: its steps run in order in a Debian 12 root made by debootstrap (RUN
# in a chroot, COPY from a folder holding the package), then the image's entry point runs as its
# user: the version, and a conversion whose output is checked. The base root and the downloaded
# packages are cached under $XDG_CACHE_HOME/zemlo-tests, so only the first run fetches them.
# usage: tests/package/test_container.sh PACKAGE.deb
set -euo pipefail
deb=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
containerfile=$here/../../packaging/container/Containerfile

as_root=()
[ "$(id -u)" -ne 0 ] && as_root=(sudo)
cache=${XDG_CACHE_HOME:-$HOME/.cache}/zemlo-tests
base=$cache/bookworm-minbase.tar
mkdir -p "$cache/apt-archives/partial"

scratch=$(mktemp -d)
root=$scratch/root
mounts=()
cleanup() {
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do "${as_root[@]}" umount "${mounts[i]}" || true; done
  "${as_root[@]}" rm -rf "$scratch"
}
trap cleanup EXIT

if [ ! -s "$base" ]; then
  echo "making a Debian 12 root with debootstrap (once; cached in $cache)"
  "${as_root[@]}" debootstrap --variant=minbase bookworm "$scratch/base" http://deb.debian.org/debian >/dev/null
  "${as_root[@]}" tar -C "$scratch/base" -cf "$base.part" . && "${as_root[@]}" mv "$base.part" "$base"
  "${as_root[@]}" rm -rf "$scratch/base"
fi
mkdir "$root"
"${as_root[@]}" tar -C "$root" -xf "$base"
"${as_root[@]}" cp /etc/resolv.conf "$root/etc/resolv.conf"
for mount in proc var/cache/apt/archives; do
  "${as_root[@]}" mkdir -p "$root/$mount"
done
"${as_root[@]}" mount -t proc proc "$root/proc" && mounts+=("$root/proc")
"${as_root[@]}" mount --bind "$cache/apt-archives" "$root/var/cache/apt/archives" &&
  mounts+=("$root/var/cache/apt/archives")

context=$scratch/context
mkdir "$context"
cp "$deb" "$context/"

# The definition's instructions, continuation lines joined, comments left out.
instructions=$(sed -e '/^[[:space:]]*#/d' "$containerfile" | sed -e ':a' -e '/\\$/{N; s/\\\n//; ba' -e '}' |
               grep -v '^[[:space:]]*$')
user=root workdir=/ entrypoint=() command=()
json_words() { python3 -c 'import json, sys; print("\0".join(json.loads(sys.argv[1])), end="")' "$1"; }
while IFS= read -r line; do
  keyword=${line%% *} rest=${line#* }
  case $keyword in
    FROM)
      [[ $rest =~ debian:12|debian:bookworm ]] || { echo "FROM $rest: this check builds on Debian 12 only"; exit 1; } ;;
    COPY)
      read -r -a words <<<"$rest"
      destination=${words[-1]}
      unset 'words[-1]'
      for pattern in "${words[@]}"; do
        matches=("$context"/$pattern)
        [ -e "${matches[0]}" ] || { echo "COPY: nothing matches $pattern"; exit 1; }
        "${as_root[@]}" cp "${matches[@]}" "$root/$destination"
      done ;;
    RUN)
      echo "RUN ${rest:0:100}..."
      "${as_root[@]}" chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
        DEBIAN_FRONTEND=noninteractive /bin/sh -c "cd $workdir && $rest" ;;
    USER) user=$rest ;;
    WORKDIR) workdir=$rest; "${as_root[@]}" mkdir -p "$root/$workdir" ;;
    ENTRYPOINT) mapfile -d '' -t entrypoint < <(json_words "$rest") ;;
    CMD) mapfile -d '' -t command < <(json_words "$rest") ;;
    *) echo "unexpected instruction in the definition: $keyword"; exit 1 ;;
  esac
done <<<"$instructions"

[ "${entrypoint[*]}" == zemlo-cli ] || { echo "the entry point is not zemlo-cli: ${entrypoint[*]}"; exit 1; }
[ "$user" != root ] || { echo "the image runs as root"; exit 1; }
uid=$(awk -F: -v u="$user" '$1 == u { print $3 ":" $4 }' "$root/etc/passwd")
[ -n "$uid" ] || { echo "the image's user $user does not exist"; exit 1; }
# As `podman run IMAGE ARGS...`: the entry point with the arguments, as the user, in the folder.
run() { "${as_root[@]}" chroot --userspec="$uid" "$root" /usr/bin/env -i PATH=/usr/bin:/bin HOME="/home/$user" \
          /bin/sh -c 'cd "$0" && exec "$@"' "$workdir" "${entrypoint[@]}" "$@"; }

failed=0
check() { # DESCRIPTION COMMAND...
  local description=$1 output
  shift
  if output=$("$@" 2>&1); then
    echo "ok      $description"
  else
    failed=$((failed + 1))
    echo "FAILED  $description"
    sed 's/^/        /' <<<"$output" | head -20
  fi
}
shows_help() { run "${command[@]}" | grep -q '^usage: zemlo-cli'; }
names_licence() { run --version | grep -q GPL-3.0-or-later; }
# The window's libraries and font stay out of a command-line image.
cli_only() {
  ! ls "$root/usr/lib/x86_64-linux-gnu/" | grep -qE '^libQt6(Gui|Widgets)' &&
    ! [ -e "$root/usr/bin/zemlo" ] && ! [ -d "$root/usr/share/fonts/truetype/wqy" ]
}
converts() { run convert -p 100 --json -o out clip.mp4 | grep -q '"status":"ok"'; }
plays() {
  [ "$(ffprobe -v error -show_entries stream=codec_name -of csv=p=0 "$root$workdir/out/clip.avi" | sort | tr '\n' ' ')" \
    == "mp3 mpeg4 " ]
}
ffmpeg -v error -nostdin -f lavfi -i testsrc=d=2:s=320x240:r=25 -f lavfi -i sine=d=2 -shortest \
  -c:v libx264 -c:a aac -y "$scratch/clip.mp4"
"${as_root[@]}" install -o "${uid%:*}" -g "${uid#*:}" -m 644 "$scratch/clip.mp4" "$root$workdir/clip.mp4"
"${as_root[@]}" install -d -o "${uid%:*}" -g "${uid#*:}" "$root$workdir/out"
check "the default command shows the help" shows_help
check "--version names the licence" names_licence
check "zemlo-cli alone: no window, no Qt GUI, no CJK font" cli_only
check "converts a file as the image's user" converts
check "the output is MPEG-4 video with MP3 sound" plays

echo "container definition: $failed failed"
[ "$failed" -eq 0 ]
