#!/usr/bin/env bash
# What the page needs: the font and Node with npm (install-deps.sh web),
# and the npm packages of web/package-lock.json in web/node_modules (npm ci,
# only when they are missing or older than the lock file).
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh web

cd web
if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund
fi
