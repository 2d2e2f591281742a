// The door as a web caller meets it: Debian's chromium, headless, opens the
// page that a BBS host serves, and the door runs behind the page's
// WebSocket. Everything is asserted through the terminal's buffer in the
// page, as the caller sees it.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { mkdir, readFile, symlink, writeFile } from 'node:fs/promises';
import net from 'node:net';
import path from 'node:path';
import { after, before, test } from 'node:test';

import {
  ARTIFACTS, PATIENCE, TELNETDOOR, cellColours, launchBrowser, scratch, screen, startHost,
  status, waitForText, waitForTextGone,
} from '../harness.mjs';

const ROWS = [
  ['Harbor Light', 'harbor.example:2323', 'Nell', 'Korvane'],
  ['Copper Wire', 'copper.example:23', 'Ambrose', 'Mystic'],
  ['Slate Room', 'slate.example:6400', 'Juno', 'Synchronet'],
];
const ROW_COLOUR = 6; // black on cyan
const SELECTION_COLOUR = 7; // black on white
const GOODBYE = 'Back at the BBS. Goodbye.';
const KEY_LINE = 'ENTER Connect'; // the list screen's last row, drawn last

let tmp;
let browser;

before(async () => {
  tmp = await scratch();
  browser = await launchBrowser();
  await mkdir(ARTIFACTS, { recursive: true });
});

after(async () => {
  await browser?.close();
  await tmp?.cleanup();
});

let hosts = 0;

// A host of its own for each test, and a fresh browser page on it. Short
// names keep the node folders' paths on one 80-column row.
async function caller(t, rows = ROWS, options = {}) {
  const host = await startHost({ dir: tmp.dir, name: `h${++hosts}`, rows, web: tmp.page, ...options });
  const context = await browser.newContext({ viewport: { width: 900, height: 600 } });
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (err) => problems.push(err.message));
  page.on('console', (m) => { if (m.type() === 'error') problems.push(m.text()); });
  t.after(async () => {
    await context.close();
    await host.stop();
  });
  await page.goto(host.page);
  await waitForText(page, KEY_LINE);
  return { host, page, problems };
}

// Distinct colours in a PNG, counted by the browser that decodes it.
async function distinctColours(png) {
  const page = await browser.newPage();
  try {
    return await page.evaluate(async (data) => {
      const img = new Image();
      img.src = `data:image/png;base64,${data}`;
      await img.decode();
      const canvas = new OffscreenCanvas(img.width, img.height);
      const ctx = canvas.getContext('2d');
      ctx.drawImage(img, 0, 0);
      const px = ctx.getImageData(0, 0, img.width, img.height).data;
      const seen = new Set();
      for (let i = 0; i < px.length; i += 4) seen.add((px[i] << 16) | (px[i + 1] << 8) | px[i + 2]);
      return seen.size;
    }, png.toString('base64'));
  } finally {
    await page.close();
  }
}

test('the list shows with its CP437 frame where the door draws it', async (t) => {
  const { page, problems } = await caller(t);
  const rows = await screen(page);
  // Door rows and columns count from 1, the buffer's from 0.
  assert.equal(rows[0][1], '╔', rows[0]);
  assert.equal(rows[0][78], ' ', 'the right margin');
  assert.equal(rows[0][77], '╗', rows[0]);
  assert.equal(rows[1][1], '║', rows[1]);
  assert.match(rows[1], /║\s+│\s+AFFILIATE NETWORK\s+│/);
  assert.equal(rows[2].slice(1, 27), '╠' + '─'.repeat(24) + '╬');
  assert.match(rows[3], /║BBS Name\s+│Telnet Address\s+│Sysop Name\s+│BBS Type\s+║/);
  assert.match(rows[5], /║Harbor Light\s+│harbor\.example:2323\s+│Nell\s+│Korvane\s+║/);
  assert.equal(rows[22][1], '╚', rows[22]);
  assert.equal(rows[22][26], '╩', rows[22]);
  assert.equal(rows[22][77], '╝', rows[22]);
  assert.match(rows[23], /ENTER Connect {4}A Add affiliate {4}ESC Exit/);
  assert.equal(await status(page), 'connected');
  assert.ok(await page.evaluate(() => document.fonts.check('16px "Vantrel Mono"')), 'the font');
  // No telnet command reached the screen.
  assert.ok(rows.every((r) => !/[\u00a0√²ⁿ■]/.test(r)), rows.join('\n'));

  const shot = await page.locator('main').screenshot({ path: path.join(ARTIFACTS, 'list.png') });
  assert.ok(await distinctColours(shot) >= 8, 'the screenshot shows the coloured list');
  assert.deepEqual(problems, [], 'no script error, every file of the page loaded');
});

test('Down and Up move the lightbar, End and Home jump', async (t) => {
  const { page } = await caller(t);
  const bar = async () => {
    const bgs = [];
    for (const y of [5, 6, 7]) bgs.push((await cellColours(page, y, 2)).bg);
    return bgs;
  };
  const waitForBar = (want) => page.waitForFunction(([w, sel]) => {
    const buffer = window.vantrelTerm.buffer.active;
    return [0, 1, 2].every((i) => {
      const bg = buffer.getLine(buffer.viewportY + 5 + i).getCell(2).getBgColor();
      return (bg === sel) === (i === w);
    });
  }, [want, SELECTION_COLOUR], { timeout: PATIENCE, polling: 20 }).then(() => bar());

  assert.deepEqual(await bar(), [SELECTION_COLOUR, ROW_COLOUR, ROW_COLOUR]);
  await page.keyboard.press('ArrowDown');
  assert.deepEqual(await waitForBar(1), [ROW_COLOUR, SELECTION_COLOUR, ROW_COLOUR]);
  await page.keyboard.press('End');
  assert.deepEqual(await waitForBar(2), [ROW_COLOUR, ROW_COLOUR, SELECTION_COLOUR]);
  await page.keyboard.press('ArrowUp');
  assert.deepEqual(await waitForBar(1), [ROW_COLOUR, SELECTION_COLOUR, ROW_COLOUR]);
  await page.keyboard.press('Home');
  assert.deepEqual(await waitForBar(0), [SELECTION_COLOUR, ROW_COLOUR, ROW_COLOUR]);
  await page.keyboard.press('PageDown');
  assert.deepEqual(await waitForBar(2), [ROW_COLOUR, ROW_COLOUR, SELECTION_COLOUR]);
  await page.keyboard.press('PageUp');
  assert.deepEqual(await waitForBar(0), [SELECTION_COLOUR, ROW_COLOUR, ROW_COLOUR]);
  const selected = await cellColours(page, 5, 2);
  assert.equal(selected.fg, 0, 'black text on the bar');
});

test('A, Y and the form add a BBS: in the file and on the list', async (t) => {
  const { host, page } = await caller(t);
  await page.keyboard.press('a');
  await waitForText(page, 'AFFILIATE AGREEMENT');
  await page.keyboard.press('y');
  await waitForText(page, 'BBS Name........:');
  await page.keyboard.type('Web Test BBSx');
  await page.keyboard.press('Backspace');
  await page.keyboard.press('Enter');
  await waitForText(page, 'Telnet address..:');
  await page.keyboard.type('127.0.0.1:2323');
  await page.keyboard.press('Enter');
  await waitForText(page, 'Sysop name......:');
  await page.keyboard.type('Tester');
  await page.keyboard.press('Enter');
  await waitForText(page, 'BBS type........:');
  await page.keyboard.type('Web');
  await page.keyboard.press('Enter');
  const message = await waitForText(page, 'Hit any key');
  assert.ok(message.some((r) => r.includes('Added Web Test BBS to')), message.join('\n'));
  assert.ok(message.some((r) => r.includes('BBS Name........: Web Test BBS ')), 'the echo');

  const csv = await readFile(host.csv, 'utf8');
  assert.match(csv, /^Web Test BBS,127\.0\.0\.1:2323,Tester,Web\r?$/m);
  await page.keyboard.press('Enter');
  const list = await waitForText(page, KEY_LINE);
  assert.match(list[8], /║Web Test BBS\s+│127\.0\.0\.1:2323\s+│Tester\s+│Web\s+║/);
});

test('Esc says goodbye, the host has the last word and hangs up', async (t) => {
  const { page } = await caller(t);
  await page.keyboard.press('Escape');
  const rows = await waitForText(page, GOODBYE);
  assert.ok(rows.some((r) => r.includes('Returning to the BBS...')), rows.join('\n'));
  await page.waitForFunction(() => document.getElementById('status').textContent === 'disconnected',
    null, { timeout: PATIENCE });
  assert.equal(await page.locator('#reconnect').isEnabled(), true);

  // Reconnect: a new call, the door again from the start.
  await page.locator('#reconnect').click();
  await waitForText(page, KEY_LINE);
  assert.equal(await status(page), 'connected');
  await waitForTextGone(page, GOODBYE);
});

test('the page says disconnected when the host goes away', async (t) => {
  const { host, page } = await caller(t);
  await host.stop();
  await page.waitForFunction(() => document.getElementById('status').textContent === 'disconnected',
    null, { timeout: PATIENCE });
});

test('Enter runs the telnet door on the web caller\'s line, a key brings the list back', async (t) => {
  // The sample telnet door reports what it was given, in WebSocket frames
  // as the host's environment tells it, and waits for a key.
  const { page } = await caller(t, ROWS, { env: { VANTREL_SAMPLEDOOR_WAITKEY: '1' } });
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Enter');
  const report = await waitForText(page, 'Press a key to go back to the door.');
  assert.ok(report.some((r) => r.includes('Connecting to copper.example:23 ...')), report.join('\n'));
  assert.ok(report.some((r) => r.includes('arg 1: -Scopper.example:23')), report.join('\n'));
  // The first caller is node 1: the page's own requests are no callers.
  assert.ok(report.some((r) => /arg 2: -D.*\/node1\/DOOR32\.SYS/.test(r)), report.join('\n'));
  await page.keyboard.press('x');
  const list = await waitForText(page, KEY_LINE);
  await waitForTextGone(page, 'sampledoor report');
  assert.match(list[5], /║Harbor Light/);
  assert.equal((await cellColours(page, 5, 2)).bg, SELECTION_COLOUR, 'the first row selected again');
  // The line still works: the door reads keys as before.
  await page.keyboard.press('ArrowDown');
  await page.waitForFunction(() => {
    const buffer = window.vantrelTerm.buffer.active;
    return buffer.getLine(buffer.viewportY + 6).getCell(2).getBgColor() === 7;
  }, null, { timeout: PATIENCE });
});

test('Enter on a board on another host shows its list, Esc there comes back', async (t) => {
  if (!existsSync(TELNETDOOR)) {
    t.skip(`${TELNETDOOR} is not built: the companion telnet door is needed for this case`);
    return;
  }
  const second = await startHost({ dir: tmp.dir, name: 'second-board',
    rows: [['Lantern Cove', 'lantern.example:23', 'Mira', 'Korvane']] });
  t.after(() => second.stop());
  const { page } = await caller(t, [['Second Board', second.telnet, 'Otto', 'Korvane'], ...ROWS],
    { telnetDoor: TELNETDOOR });
  await page.keyboard.press('Enter');
  const there = await waitForText(page, 'Lantern Cove');
  assert.ok(there.some((r) => r.includes('AFFILIATE NETWORK')), there.join('\n'));
  await waitForTextGone(page, 'Harbor Light');
  await page.keyboard.press('Escape');
  await waitForText(page, 'Harbor Light');
  await waitForTextGone(page, 'Lantern Cove');
  const back = await waitForText(page, KEY_LINE);
  assert.match(back[5], /║Second Board\s+│/);
  assert.equal(await status(page), 'connected');
});

// Plain HTTP to the web port, as a client that sends exactly what it is
// given: nothing normalises the path on the way.
function request(hostPort, head) {
  const [host, port] = [hostPort.slice(0, hostPort.lastIndexOf(':')),
    Number(hostPort.slice(hostPort.lastIndexOf(':') + 1))];
  return new Promise((resolve, reject) => {
    const socket = net.connect({ host, port }, () => socket.write(head));
    const chunks = [];
    socket.setTimeout(PATIENCE, () => socket.destroy(new Error('no answer')));
    socket.on('data', (d) => {
      chunks.push(d);
      // An accepted upgrade keeps the line open: its head is enough.
      if (Buffer.concat(chunks).toString('latin1').startsWith('HTTP/1.1 101')) socket.end();
    });
    socket.on('end', () => resolve(Buffer.concat(chunks).toString('latin1')));
    socket.on('error', reject);
  });
}

test('the web port serves the page folder and nothing outside it', async (t) => {
  const secret = 'top secret, not for the web';
  await writeFile(tmp.file('secret.txt'), secret);
  await symlink(tmp.file('secret.txt'), path.join(tmp.page, 'leak.txt')).catch(() => {});
  const host = await startHost({ dir: tmp.dir, name: 'files', rows: ROWS, web: tmp.page });
  t.after(() => host.stop());
  const get = (target) => request(host.websocket, `GET ${target} HTTP/1.1\r\nHost: x\r\n\r\n`);

  const index = await get('/');
  assert.match(index, /^HTTP\/1\.1 200 OK\r\n/);
  assert.match(index, /\r\nContent-Type: text\/html; charset=utf-8\r\n/);
  assert.match(await get('/lib/xterm.mjs'), /\r\nContent-Type: text\/javascript; charset=utf-8\r\n/);
  assert.match(await get('/fonts/DejaVuSansMono.ttf'), /\r\nContent-Type: font\/ttf\r\n/);

  const outside = ['/../secret.txt', '/%2e%2e/secret.txt', '/..%2Fsecret.txt', '/js%2F..%2F..%2Fsecret.txt',
    '/..%5Csecret.txt', '/leak.txt', '/index.html%00.txt', '//etc/passwd', '/../../../../etc/passwd'];
  for (const target of outside) {
    const answer = await get(target);
    assert.match(answer, /^HTTP\/1\.1 40[034] /, target);
    assert.ok(!answer.includes(secret) && !answer.includes('root:'), target);
  }
});

test('the WebSocket upgrade is refused for a bad key, version, path or page', async (t) => {
  const host = await startHost({ dir: tmp.dir, name: 'upgrades', rows: ROWS, web: tmp.page });
  t.after(() => host.stop());
  const upgrade = (fields, target = '/ws') => {
    const head = { Host: host.websocket, Upgrade: 'websocket', Connection: 'Upgrade',
      'Sec-WebSocket-Key': 'dGhlIHNhbXBsZSBub25jZQ==', 'Sec-WebSocket-Version': '13', ...fields };
    const lines = Object.entries(head).filter(([, v]) => v !== null).map(([k, v]) => `${k}: ${v}\r\n`);
    return request(host.websocket, `GET ${target} HTTP/1.1\r\n${lines.join('')}\r\n`);
  };
  const cases = [
    ['a key of 15 bytes', { 'Sec-WebSocket-Key': 'AAAAAAAAAAAAAAAAAAAA' }, '/ws', 400],
    ['a key that is no base64', { 'Sec-WebSocket-Key': 'this is not base64!!!!!!' }, '/ws', 400],
    ['no key', { 'Sec-WebSocket-Key': null }, '/ws', 400],
    ['version 8', { 'Sec-WebSocket-Version': '8' }, '/ws', 426],
    ['no version', { 'Sec-WebSocket-Version': null }, '/ws', 400],
    ['another path', {}, '/', 400],
    ['a page of another site', { Origin: 'http://elsewhere.example' }, '/ws', 403],
  ];
  for (const [name, fields, target, code] of cases) {
    const answer = await upgrade(fields, target);
    assert.match(answer, new RegExp(`^HTTP/1\\.1 ${code} `), name);
    if (code === 426) assert.match(answer, /\r\nSec-WebSocket-Version: 13\r\n/, name);
  }
  const accepted = await upgrade({ Origin: `http://${host.websocket}` });
  assert.match(accepted, /^HTTP\/1\.1 101 Switching Protocols\r\n/);
  assert.match(accepted, /\r\nSec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK\+xOo=\r\n/);
});
