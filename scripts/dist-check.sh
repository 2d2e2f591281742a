#!/usr/bin/env bash
# Builds the release archives twice, in two build folders of different
# paths, and compares their SHA256SUMS: the same commit must give the same
# bytes whatever the folder it is built in.
#
#   dist-check.sh [OUT]   (default dist: the first build's archives stay there)
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-dist}
again=build/dist-check
./scripts/dist.sh "$out" build/dist
./scripts/dist.sh "$again/out" "$again/build"
if ! cmp -s "$out/SHA256SUMS" "$again/out/SHA256SUMS"; then
  echo "dist-check: two builds of one commit differ:" >&2
  diff "$out/SHA256SUMS" "$again/out/SHA256SUMS" >&2 || true
  exit 1
fi
echo "dist-check: both builds gave the same archives"
