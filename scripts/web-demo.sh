#!/usr/bin/env bash
# `make web`: the door in a browser. Starts two BBS hosts on loopback:
#  - the board you call, on http://127.0.0.1:$WEB_PORT/ (the page and its
#    WebSocket) and telnet 127.0.0.1:$TELNET_PORT;
#  - a second board on telnet 127.0.0.1:$SECOND_PORT, which the first
#    board's list names, so Enter on "Second Board" connects to it.
# Enter runs build/native/telnetdoor when it is built, else the sample
# telnet door. The lists and node folders live in build/web-demo; the page
# is build/web. Ctrl-C stops both hosts.
set -euo pipefail
cd "$(dirname "$0")/.."

WEB_PORT=${WEB_PORT:-8023}
TELNET_PORT=${TELNET_PORT:-2323}
SECOND_PORT=${SECOND_PORT:-2324}
bin=$PWD/build/native
demo=$PWD/build/web-demo
mkdir -p "$demo"

telnetdoor=$bin/telnetdoor
if [ ! -x "$telnetdoor" ]; then
  telnetdoor=$bin/sampledoor
  export VANTREL_SAMPLEDOOR_WAITKEY=1  # it shows what it was given until a key
  echo "note: $bin/telnetdoor is not built; Enter runs the sample telnet door"
fi

# The second board is on loopback, which the companion refuses unless it
# is allowed.
export TELNETDOOR_ALLOW=127.0.0.0/8,::1

# The lists are made once and then kept: rows that callers add stay.
if [ ! -f "$demo/first.csv" ]; then
  {
    echo "BBS Name,Telnet Address,Sysop Name,BBS Type"
    echo "Second Board,127.0.0.1:$SECOND_PORT,Otto,Korvane"
    tail -n +2 affiliates.csv
  } >"$demo/first.csv"
fi
if [ ! -f "$demo/second.csv" ]; then
  {
    echo "BBS Name,Telnet Address,Sysop Name,BBS Type"
    echo "Lantern Cove,lantern.example:23,Mira,Korvane"
    echo "Tidewater,tidewater.example:2323,Bram,Mystic"
  } >"$demo/second.csv"
fi

"$bin/bbshost" -p "$SECOND_PORT" -c "$demo/second.csv" -n "$demo/second-nodes" \
  -t "$telnetdoor" >/dev/null &
second=$!
trap 'kill "$second" 2>/dev/null || true' EXIT

echo "open http://127.0.0.1:$WEB_PORT/ in a browser (Ctrl-C here to stop)"
"$bin/bbshost" -p "$TELNET_PORT" -w "$WEB_PORT" -W "$PWD/build/web" -c "$demo/first.csv" \
  -n "$demo/first-nodes" -t "$telnetdoor"
