#!/usr/bin/env python3
"""A WebSocket caller visits another board through the companion.

Two BBS hosts (tools/bbshost) on loopback serve the door with lists of
their own; the first list has a row for the second host, and its door runs
the companion with -T. The caller is the websockets client library on the
first host's WebSocket port: Enter on the row shows the second board's list
(the companion frames every byte for this caller), Esc there ends that
board's door, and the caller is back on the first list, read afresh.

Usage: ws_call_e2e.py BBSHOST VANTREL TELNETDOOR
"""

import asyncio
import os
import shutil
import subprocess
import sys
import tempfile

import websockets

LIMIT = 20  # seconds for any one wait: only a broken run waits this long


def start_host(bbshost, door, telnetdoor, folder, csv, ws):
    os.makedirs(folder)
    path = os.path.join(folder, "affiliates.csv")
    with open(path, "w") as f:
        f.write("BBS Name,Telnet Address,Sysop Name,BBS Type\n" + csv)
    args = [bbshost, "-p", "0", "-1", "-c", path, "-n", os.path.join(folder, "nodes"),
            "-d", door, "-t", telnetdoor]
    if ws:
        args += ["-w", "0"]
    # The companion calls the other host on loopback, which it refuses
    # unless allowed.
    env = dict(os.environ, TELNETDOOR_ALLOW="127.0.0.0/8,::1")
    proc = subprocess.Popen(args, stdout=subprocess.PIPE, text=True, env=env)
    ports = {}
    for line in proc.stdout:
        if line.strip() == "ready":
            break
        kind, _, where = line.strip().partition(" ")
        ports[kind] = where
    return proc, ports, path


async def read_until(ws, seen, needle):
    while needle not in seen[0]:
        message = await asyncio.wait_for(ws.recv(), LIMIT)
        seen[0] += message if isinstance(message, bytes) else message.encode()
    at = seen[0].index(needle) + len(needle)
    seen[0] = seen[0][at:]


async def visit(near_ws, near_csv, far_at):
    async with websockets.connect("ws://" + near_ws + "/ws", max_size=None,
                                  open_timeout=LIMIT, close_timeout=2) as ws:
        seen = [b""]
        await read_until(ws, seen, b"Far Shore")
        await ws.send(b"\r")
        await read_until(ws, seen, b"Connected to " + far_at.encode() + b".")
        await read_until(ws, seen, b"Distant Lantern")
        with open(near_csv, "a") as f:
            f.write("Fresh Tide,fresh.example:23,Ona,Mystic\n")
        await ws.send(b"\x1b")
        await read_until(ws, seen, b"Back at the BBS. Goodbye.")
        await read_until(ws, seen, b"Connection closed by " + far_at.encode() + b".")
        await read_until(ws, seen, b"Fresh Tide")
        await ws.send(b"\x1b")
        await read_until(ws, seen, b"Back at the BBS. Goodbye.")


def main():
    bbshost, door, telnetdoor = sys.argv[1:4]
    folder = tempfile.mkdtemp(prefix="telnetdoor-ws-e2e-")
    procs = []
    try:
        far, far_ports, _ = start_host(bbshost, door, telnetdoor, os.path.join(folder, "far"),
                                       "Distant Lantern,lantern.example:23,Ivo,Mystic\n", False)
        procs.append(far)
        far_at = far_ports["telnet"]
        near, near_ports, near_csv = start_host(bbshost, door, telnetdoor, os.path.join(folder, "near"),
                                                "Far Shore," + far_at + ",Vex,Korvane\n", True)
        procs.append(near)
        asyncio.run(visit(near_ports["websocket"], near_csv, far_at))
        assert far.wait(LIMIT) == 0
        print("ok: a WebSocket caller visited " + far_at + " and came back")
    finally:
        for p in procs:
            if p.poll() is None:
                p.terminate()
                p.wait()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
