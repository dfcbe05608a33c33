#!/usr/bin/env bash
# Runs the bash completion of zemlo-cli as bash would, on a table of command lines, against the
# real program (preset codes, extensions and codecs come from its catalogue).
# usage: check_completion.sh ZEMLO_CLI COMPLETION
cli=$1
# shellcheck source=/dev/null
source "$2"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/outdir" && touch "$scratch/outfile"

# Completes the last word of the command line given as words; prints the candidates, one a line.
complete_words() {
  COMP_WORDS=("$cli" "$@")
  COMP_CWORD=$#
  COMPREPLY=()
  _zemlo_cli 2>/dev/null
  printf '%s\n' "${COMPREPLY[@]}" | sort
}

codes=$("$cli" catalogue --json | grep -o '"code":[0-9]*,"row_key"' | cut -d: -f2 | cut -d, -f1 | sort)
failed=0 passed=0
expect() { # DESCRIPTION EXPECTED ACTUAL
  if [ "$2" == "$3" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    printf 'FAILED %s\n  expected: %s\n  got:      %s\n' "$1" "$(echo $2)" "$(echo $3)"
  fi
}

expect "commands" "$(printf '%s\n' catalogue convert preset presets probe results run watch | sort)" "$(complete_words '')"
expect "a command's start" "convert" "$(complete_words con)"
expect "global options" "$(printf '%s\n' --help --version)" "$(complete_words --)"
expect "convert options" "$(printf '%s\n' --preset --preset-file --priority --progress)" "$(complete_words convert --pr)"
expect "probe options" "--json" "$(complete_words probe --j)"
expect "results takes merge" "merge" "$(complete_words results m)"
expect "catalogue options" "--category" "$(complete_words catalogue --cat)"
expect "every preset code after --preset" "$codes" "$(complete_words convert --preset '')"
expect "every preset code after -p" "$codes" "$(complete_words convert -p '')"
expect "preset codes after --preset=" "$codes" "$(complete_words convert --preset = '')"
expect "preset codes by their start" "$(grep '^27' <<<"$codes")" "$(complete_words convert --preset 27)"
expect "preset codes after an option value" "$(grep '^27' <<<"$codes")" \
  "$(complete_words convert -o out --preset 27)"
expect "the preset command takes a code" "$(grep '^11' <<<"$codes")" "$(complete_words preset 11)"
expect "priorities" "$(printf '%s\n' lower lowest)" "$(complete_words convert --priority low)"
expect "extensions from the catalogue" "$(printf '%s\n' m4a mkv mov mp2 mp3 mp4 mpg)" "$(complete_words catalogue --ext m)"
expect "codecs from the catalogue" "$(printf '%s\n' libfaac libmp3lame libopencore_amrnb libopus libsvtav1 libvorbis libvpx-vp9 libx264 libx265 libxvid)" \
  "$(complete_words catalogue --codec lib)"
expect "folders only for the output folder" "$scratch/outdir" "$(complete_words convert -o "$scratch/out")"
expect "files to convert" "$(printf '%s\n' "$scratch/outdir" "$scratch/outfile")" \
  "$(complete_words convert -p 2702 "$scratch/out")"
touch "$scratch/outlist.json"
expect "lists and folders to run" "$(printf '%s\n' "$scratch/outdir" "$scratch/outlist.json")" \
  "$(complete_words run "$scratch/out")"
expect "no options offered for a free value" "" "$(complete_words convert --resolution '')"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
