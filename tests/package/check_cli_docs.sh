#!/usr/bin/env bash
# Fails when zemlo-cli's own help names a command or an option that the manual page or the bash
# completion lacks, so the two follow the program as it grows.
# usage: check_cli_docs.sh ZEMLO_CLI MANUAL COMPLETION
set -euo pipefail
cli=$1 manual=$2 completion=$3

# The manual's source writes a hyphen as \-.
manual_text=$(sed 's/\\-/-/g' "$manual")
completion_text=$(cat "$completion")

commands=$("$cli" --help | sed -n '/^[Cc]ommands:/,/^$/p' | awk 'NR > 1 && /^  [a-z]/ { print $1 }')
if [ -z "$commands" ]; then
  echo "zemlo-cli --help lists no commands"
  exit 1
fi

# Every word of a help text that reads as an option; -h is --help's alias and needs no entry.
options_in() {
  grep -oE '(^|[^[:alnum:]-])--?[[:alnum:]][[:alnum:]-]*' | sed -E 's/^[^-]*//' | grep -vx -- '-h' | sort -u
}

missing=0
has() { # WORD TEXT
  grep -qE -- "(^|[^[:alnum:]-])$1([^[:alnum:]-]|\$)" <<<"$2"
}
check() { # WORD WHAT
  if ! has "$1" "$manual_text"; then
    echo "the manual page lacks $2"
    missing=$((missing + 1))
  fi
  if ! has "$1" "$completion_text"; then
    echo "the completion lacks $2"
    missing=$((missing + 1))
  fi
}

# Only the option lines' own names: descriptions and examples mention other programs' options
# too (find -print0).
options_of() { sed -nE 's/^ +((-[[:alnum:]], +)?--?[[:alnum:]][^ ]*).*/\1/p' | options_in; }

for option in $("$cli" --help | options_of); do
  check "$option" "$option"
done
for command in $commands; do
  check "$command" "the command $command"
  for option in $("$cli" "$command" --help 2>&1 | options_of); do
    check "$option" "$command's option $option"
  done
done
echo "$(wc -w <<<"$commands") commands checked, $missing entries missing"
[ "$missing" -eq 0 ]
