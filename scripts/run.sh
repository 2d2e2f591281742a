#!/usr/bin/env bash
# `make run`: the door on this terminal with the companion telnet door as
# -T. A BBS host on 127.0.0.1:2324 serves a second door with the shipped
# sample list; the first row of the run list points at it, so Enter there
# calls that board through the companion, and leaving it (Esc) brings the
# first list back. The host is stopped when the door ends.
set -euo pipefail
cd "$(dirname "$0")/.."
bin="$PWD/build/native"
port="${RUN_PORT:-2324}"

# A copy of the run list: the door's "add a BBS" appends to it.
cp tools/run-affiliates.csv "$bin/run-affiliates.csv"
sed -i "s/127\.0\.0\.1:2324/127.0.0.1:$port/" "$bin/run-affiliates.csv"

# The companion refuses boards on this machine unless they are allowed.
export TELNETDOOR_ALLOW=127.0.0.0/8,::1

log="$bin/run-host.log"
"$bin/bbshost" -p "$port" -d "$bin/vantrel" -t "$bin/telnetdoor" >"$log" 2>&1 &
host=$!
trap 'kill "$host" 2>/dev/null || true; wait "$host" 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  grep -q '^ready$' "$log" && break
  if ! kill -0 "$host" 2>/dev/null; then
    echo "the BBS host did not start:" >&2
    cat "$log" >&2
    exit 1
  fi
  sleep 0.1
done

"$bin/vantrel" -T"$bin/telnetdoor" -C"$bin/run-affiliates.csv"
