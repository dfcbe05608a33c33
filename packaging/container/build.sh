#!/usr/bin/env bash
# Builds the zemlo-cli image from packaging/container/Containerfile with podman (or docker): makes
# the Debian package, stages it beside the definition in a scratch folder and builds there.
# usage: packaging/container/build.sh [IMAGE]     (default localhost/zemlo-cli:latest)
set -euo pipefail
cd "$(dirname "$0")/../.."
image=${1:-localhost/zemlo-cli:latest}
engine=$(command -v podman || command -v docker || true)
if [ -z "$engine" ]; then
  echo "build.sh: neither podman nor docker is installed (apt-get install podman)" >&2
  exit 1
fi
deb=$(scripts/package.sh)
context=$(mktemp -d)
trap 'rm -rf "$context"' EXIT
cp packaging/container/Containerfile "$deb" "$context/"
"$engine" build -t "$image" -f "$context/Containerfile" "$context"
