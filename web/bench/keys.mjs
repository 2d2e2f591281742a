// Key press in the browser to the door's redrawn screen in the terminal's
// buffer, beside a WebSocket echo of the same bytes in the same browser and
// run. A program that prints figures, not a test.
//
// Usage: node web/bench/keys.mjs [KEYS]   (default 200; needs the native
// build and scripts/web-deps.sh)
import { createHash } from 'node:crypto';
import net from 'node:net';
import os from 'node:os';

import { PATIENCE, launchBrowser, scratch, startHost, waitForText } from '../harness.mjs';

const KEYS = Number(process.argv[2] ?? 200);
const SELECTION_COLOUR = 7;

// A WebSocket peer on loopback that answers each message with the frames
// that reply(payload) gives: the same bytes (an echo), or a recorded redraw.
function startPeer() {
  const peer = { reply: (payload) => [payload] };
  const header = (len) => (len < 126
    ? Buffer.from([0x82, len])
    : Buffer.from([0x82, 126, len >> 8, len & 0xff]));
  const server = net.createServer((socket) => {
    let buf = Buffer.alloc(0);
    let open = false;
    socket.setNoDelay(true);
    socket.on('data', (chunk) => {
      buf = Buffer.concat([buf, chunk]);
      if (!open) {
        const end = buf.indexOf('\r\n\r\n');
        if (end < 0) return;
        const key = /sec-websocket-key: *(\S+)/i.exec(buf.subarray(0, end).toString())[1];
        const accept = createHash('sha1')
          .update(key + '258EAFA5-E914-47DA-95CA-C5AB0DC85B11').digest('base64');
        socket.write('HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n' +
          `Connection: Upgrade\r\nSec-WebSocket-Accept: ${accept}\r\n\r\n`);
        buf = buf.subarray(end + 4);
        open = true;
      }
      // Small masked frames only (lengths below 126), as the page sends.
      while (buf.length >= 6 && buf.length >= 6 + (buf[1] & 0x7f)) {
        const len = buf[1] & 0x7f;
        const mask = buf.subarray(2, 6);
        const payload = Buffer.from(buf.subarray(6, 6 + len).map((b, i) => b ^ mask[i % 4]));
        buf = buf.subarray(6 + len);
        socket.cork();
        for (const frame of peer.reply(payload)) socket.write(Buffer.concat([header(frame.length), frame]));
        socket.uncork();
      }
    });
    socket.on('error', () => {});
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => {
    peer.port = server.address().port;
    peer.close = () => server.close();
    resolve(peer);
  }));
}

function stats(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return { median: at(0.5), p90: at(0.9) };
}

const fmt = (ms) => ms.toFixed(2).padStart(6);

async function keyTimes(page) {
  // In the page: the keydown's time, then the first screen bytes parsed,
  // then the redraw complete (the lightbar on its new row and the cursor
  // after the key line, the last thing the door writes).
  await page.evaluate(() => {
    const term = window.vantrelTerm;
    window.bench = { pending: null };
    window.addEventListener('keydown', () => {
      if (window.bench.pending) window.bench.pending.t0 = performance.now();
    }, { capture: true });
    term.onWriteParsed(() => {
      const p = window.bench.pending;
      if (!p || p.t0 === undefined) return;
      const now = performance.now();
      if (p.first === undefined) p.first = now - p.t0;
      const b = term.buffer.active;
      const bg = b.getLine(b.viewportY + 5 + p.row).getCell(2).getBgColor();
      if (b.cursorY === 23 && b.cursorX === 79 && bg === p.colour) {
        const times = window.messageTimes.filter((t) => t >= p.t0);
        p.lastMessage = times.length ? times[times.length - 1] - p.t0 : NaN;
        p.messages = times.length;
        p.done(now - p.t0);
        window.bench.pending = null;
      }
    });
  });
  const redraw = [];
  const first = [];
  const last = [];
  const messages = [];
  for (let i = 0; i < KEYS; i++) {
    const row = (i + 1) % 2; // Down to the second row, Up to the first, ...
    await page.evaluate(([r, colour]) => {
      const p = { row: r, colour };
      p.finished = new Promise((resolve) => { p.done = resolve; });
      window.bench.pending = p;
      window.bench.last = p;
    }, [row, SELECTION_COLOUR]);
    await page.keyboard.press(row === 1 ? 'ArrowDown' : 'ArrowUp');
    const [ms, firstMs, lastMs, count] = await page.evaluate(async (limit) => {
      const p = window.bench.last;
      const timeout = new Promise((_, reject) => setTimeout(() => reject(new Error('no redraw')), limit));
      return [await Promise.race([p.finished, timeout]), p.first, p.lastMessage, p.messages];
    }, PATIENCE);
    redraw.push(ms);
    first.push(firstMs);
    last.push(lastMs);
    messages.push(count);
  }
  return { redraw, first, last, messages };
}

// Times from sending the Down key's bytes to the peer until the expected
// number of messages has come back, in a page of its own.
async function peerTimes(browser, port, expected) {
  const page = await browser.newPage();
  try {
    return await page.evaluate(async ([p, n, count]) => {
      const ws = new WebSocket(`ws://127.0.0.1:${p}/`);
      ws.binaryType = 'arraybuffer';
      await new Promise((resolve, reject) => { ws.onopen = resolve; ws.onerror = reject; });
      const bytes = new Uint8Array([0x1b, 0x5b, 0x42]); // ESC [ B, as the Down key sends
      const times = [];
      for (let i = 0; i < n; i++) {
        const t0 = performance.now();
        await new Promise((resolve) => {
          let left = count;
          ws.onmessage = () => { if (--left === 0) resolve(); };
          ws.send(bytes);
        });
        times.push(performance.now() - t0);
      }
      ws.close();
      return times;
    }, [port, KEYS, expected]);
  } finally {
    await page.close();
  }
}

// The messages of the last redraw the page received, as sent by the door.
function lastRedraw(page) {
  return page.evaluate(() => {
    const from = window.bench.last.t0;
    return window.messages.filter((_, i) => window.messageTimes[i] >= from).map((m) => [...m]);
  });
}

const tmp = await scratch();
const rows = Array.from({ length: 20 }, (_, i) => [`Board ${i + 1}`, `board${i + 1}.example:23`, 'Sysop', 'Korvane']);
const host = await startHost({ dir: tmp.dir, name: 'bench', rows, web: tmp.page });
const peer = await startPeer();
const browser = await launchBrowser();
try {
  const page = await browser.newPage();
  // Every message's arrival, before the page's own handler sees it.
  await page.addInitScript(() => {
    window.messageTimes = [];
    window.messages = [];
    const add = WebSocket.prototype.addEventListener;
    Object.defineProperty(WebSocket.prototype, 'onmessage', {
      set(fn) {
        add.call(this, 'message', (e) => {
          window.messageTimes.push(performance.now());
          window.messages.push(new Uint8Array(e.data));
          fn(e);
        });
      },
    });
  });
  await page.goto(host.page);
  await waitForText(page, 'ENTER Connect');
  const load = os.loadavg()[0];
  const keys = await keyTimes(page);
  const redrawFrames = (await lastRedraw(page)).map((m) => Buffer.from(m));
  const redrawBytes = Buffer.concat(redrawFrames);
  const round = await peerTimes(browser, peer.port, 1);
  peer.reply = () => [redrawBytes];
  const oneMessage = await peerTimes(browser, peer.port, 1);
  peer.reply = () => redrawFrames;
  const doorsMessages = await peerTimes(browser, peer.port, redrawFrames.length);
  const r = stats(keys.redraw);
  const f = stats(keys.first);
  const e = stats(round);
  const l = stats(keys.last);
  const o = stats(oneMessage);
  const d = stats(doorsMessages);
  const line = (label, st, note = '') =>
    console.log(`  ${label.padEnd(56)}${fmt(st.median)} / ${fmt(st.p90)} ms${note ? '   ' + note : ''}`);
  console.log(`Key in the browser to redrawn screen, 20-row list, ${KEYS} keys (Down/Up)`);
  console.log(`${''.padEnd(58)} median /    p90`);
  line('WebSocket echo, 3 bytes (baseline)', e);
  line(`3 bytes out, the ${redrawBytes.length} redraw bytes back in 1 message`, o);
  line(`3 bytes out, the redraw back in the door's ${redrawFrames.length} messages`, d);
  line('key to first screen bytes parsed', f);
  line("key to the redraw's last message received", l);
  line("key to redrawn screen in the terminal's buffer", r,
    `${(r.median / e.median).toFixed(1)} x the echo`);
  console.log(`  load average ${load.toFixed(2)} at the start, ${os.loadavg()[0].toFixed(2)} at the end`);
} finally {
  await browser.close();
  peer.close();
  await host.stop();
  await tmp.cleanup();
}
