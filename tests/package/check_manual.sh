#!/usr/bin/env bash
# A manual page renders without a warning from groff.
# usage: check_manual.sh PAGE
set -euo pipefail
warnings=$(LC_ALL=C.UTF-8 groff -K utf8 -T utf8 -man -ww -z "$1" 2>&1)
if [ -n "$warnings" ]; then
  echo "$warnings"
  exit 1
fi
echo "$1: no warnings"
