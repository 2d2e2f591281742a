#!/usr/bin/env python3
"""The built door behind WebSocket framing, run as a BBS runs it with -ws.

This script plays the BBS: it listens, answers the caller's HTTP upgrade
itself, writes DOOR32.SYS with the connection's descriptor and starts the
door, which inherits that descriptor. The caller is the websockets client
library, which masks every frame it sends; the caller also sends a
fragmented message, a ping and a close frame.

Usage: ws_e2e.py PATH_TO_VANTREL
"""

import asyncio
import base64
import hashlib
import os
import shutil
import socket
import subprocess
import sys
import tempfile

import websockets

NEGOTIATION = bytes.fromhex("fffb01fffb03fffd03fffb00fffd00")
GOODBYE = b"\x1b[?7h\x1b[0m\x1b[2J\x1b[H\x1b[?25h  Returning to the BBS...\r\n"
CSV = (
    "BBS Name,Telnet Address,Sysop Name,BBS Type\n"
    "Aurora Hub,aurora.example:23,Vex,Korvane\n"
    "Basalt Board,basalt.example:2323,Rook,Mystic\n"
)
WS_GUID = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11"
LIMIT = 20  # seconds for any one wait: generous, a slow machine never hits it


class Bbs:
    """One caller's line: the listening socket, the accepted connection
    (kept by the BBS after the door ends) and the door's process."""

    def __init__(self, door_bin, workdir):
        self.door_bin = door_bin
        self.workdir = workdir
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        self.conn = None
        self.door = None

    def upgrade_and_start_door(self):
        self.listener.settimeout(LIMIT)
        self.conn, _ = self.listener.accept()
        self.conn.settimeout(LIMIT)
        request = b""
        while b"\r\n\r\n" not in request:
            chunk = self.conn.recv(4096)
            if not chunk:
                raise RuntimeError("caller left during the upgrade")
            request += chunk
        key = None
        for line in request.decode("latin-1").split("\r\n")[1:]:
            name, _, value = line.partition(":")
            if name.strip().lower() == "sec-websocket-key":
                key = value.strip()
        if key is None:
            raise RuntimeError("no Sec-WebSocket-Key in the upgrade")
        accept = base64.b64encode(hashlib.sha1((key + WS_GUID).encode()).digest()).decode()
        self.conn.sendall(
            (
                "HTTP/1.1 101 Switching Protocols\r\n"
                "Upgrade: websocket\r\n"
                "Connection: Upgrade\r\n"
                f"Sec-WebSocket-Accept: {accept}\r\n\r\n"
            ).encode()
        )
        node = os.path.join(self.workdir, "node1")
        os.makedirs(node, exist_ok=True)
        with open(os.path.join(node, "DOOR32.SYS"), "w") as f:
            f.write(f"2\n{self.conn.fileno()}\n38400\nKorvane\n7\nAda Caller\nada\n50\n60\n1\n1\n")
        csv = os.path.join(self.workdir, "affiliates.csv")
        with open(csv, "w") as f:
            f.write(CSV)
        self.door = subprocess.Popen(
            [self.door_bin, "-D" + node, "-C" + csv, "-ws"],
            pass_fds=[self.conn.fileno()],
            stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL,
            stderr=subprocess.PIPE,
        )

    def door_result(self):
        """The door's exit status and standard error, once it has ended."""
        try:
            _, err = self.door.communicate(timeout=LIMIT)
        except subprocess.TimeoutExpired:
            self.door.kill()
            self.door.communicate()
            raise AssertionError("door still running")
        return self.door.returncode, err

    def close(self):
        if self.door and self.door.poll() is None:
            self.door.kill()
            self.door.wait()
        if self.conn:
            self.conn.close()
        self.listener.close()


async def connect(bbs):
    client = websockets.connect(
        f"ws://127.0.0.1:{bbs.port}/", ping_interval=None, close_timeout=1, max_size=None
    )
    ws, _ = await asyncio.gather(client, asyncio.to_thread(bbs.upgrade_and_start_door))
    return ws


async def read_until(ws, seen, needle, times=1):
    """Collects messages into seen (a list of bytes) until needle has come
    the given number of times in all of them together."""
    while b"".join(seen).count(needle) < times:
        message = await asyncio.wait_for(ws.recv(), LIMIT)
        assert isinstance(message, bytes), f"the door sent a text frame: {message!r}"
        seen.append(message)


async def caller_browses_and_leaves_with_esc(bbs):
    ws = await connect(bbs)
    seen = []
    await read_until(ws, seen, NEGOTIATION)
    assert seen[0] == NEGOTIATION, f"first frame {seen[0]!r}"
    await read_until(ws, seen, b"ESC Exit")
    assert b"Basalt Board" in b"".join(seen)

    pong = await ws.ping(b"abc")
    await asyncio.wait_for(pong, LIMIT)

    await ws.send([b"\x1b", b"[", b"B"])  # Down, as one message in three fragments
    await read_until(ws, seen, b"ESC Exit", 2)
    await ws.send("\x1b")  # Esc, in a text frame
    await read_until(ws, seen, GOODBYE)
    assert b"".join(seen).endswith(GOODBYE)

    status, err = bbs.door_result()
    assert status == 0, f"door exit status {status}"
    assert err == b"", f"door wrote to standard error: {err!r}"

    # The door left the socket open: the BBS goes on talking to the caller.
    bbs.conn.sendall(b"\x82\x02ok")
    assert await asyncio.wait_for(ws.recv(), LIMIT) == b"ok"
    bbs.conn.close()
    bbs.conn = None
    await ws.close()


async def close_frame_ends_the_door(bbs):
    ws = await connect(bbs)
    seen = []
    await read_until(ws, seen, b"ESC Exit")
    await ws.close()  # the door sends no close back; the client gives up after 1 s
    status, err = bbs.door_result()
    assert status == 0, f"door exit status {status}"
    assert err == b"", f"door wrote to standard error: {err!r}"


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    door_bin = sys.argv[1]
    passed = failed = 0
    for case in (caller_browses_and_leaves_with_esc, close_frame_ends_the_door):
        workdir = tempfile.mkdtemp(prefix="vantrel-ws-")
        bbs = Bbs(door_bin, workdir)
        try:
            asyncio.run(asyncio.wait_for(case(bbs), 3 * LIMIT))
            print(f"ok: {case.__name__}")
            passed += 1
        except Exception as e:  # every failure is reported, then the next case runs
            print(f"FAILED: {case.__name__}: {type(e).__name__}: {e}")
            failed += 1
        finally:
            bbs.close()
            shutil.rmtree(workdir, ignore_errors=True)
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
