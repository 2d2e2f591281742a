// The page's pure parts, without a browser: the code page, the telnet
// layer and the key table.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { CP437, decode, encode } from '../page/js/cp437.js';
import { keySequence } from '../page/js/keys.js';
import { TelnetClient } from '../page/js/telnet.js';

const bytes = (...b) => Uint8Array.from(b.flat());
const ascii = (s) => [...s].map((c) => c.charCodeAt(0));

test('code page: frames, shading and letters decode to their glyphs', () => {
  assert.equal(CP437.length, 256);
  assert.equal(new Set(CP437).size, 256, 'every byte has a glyph of its own');
  const cases = [
    [[0xc9, 0xcd, 0xcb, 0xbb], '╔═╦╗'],
    [[0xba, 0xb3, 0xcc, 0xc4, 0xce, 0xb9], '║│╠─╬╣'],
    [[0xc8, 0xca, 0xbc], '╚╩╝'],
    [[0xb0, 0xb1, 0xb2, 0xdb, 0xdc, 0xdf], '░▒▓█▄▀'],
    [[0x80, 0x82, 0xe1, 0xe3, 0xfe, 0xff], 'Çéßπ■\u00a0'],
    [ascii('\x1b[1;37;46mAB\r\n\b'), '\x1b[1;37;46mAB\r\n\b'], // controls stay controls
  ];
  for (const [input, want] of cases) assert.equal(decode(bytes(input)), want);
});

test('code page: typed text becomes bytes, with ? for what it lacks', () => {
  const cases = [
    ['hello', ascii('hello')],
    ['é', [0x82]],
    ['Müller', [0x4d, 0x81, 0x6c, 0x6c, 0x65, 0x72]],
    ['╔', [0xc9]],
    ['€', [0x3f]],
    ['☺', [0x3f]], // a glyph of the low bytes is not sent as a control byte
    ['😀', [0x3f]], // one character, though two UTF-16 units
    ['\x1b[A', [0x1b, 0x5b, 0x41]],
  ];
  for (const [text, want] of cases) assert.deepEqual(encode(text), bytes(want), text);
  for (let b = 0x80; b < 0x100; b++) assert.deepEqual(encode(decode([b])), bytes([b]));
});

test('keys: the door gets the sequences it decodes', () => {
  const cases = [
    ['ArrowUp', '\x1b[A'],
    ['ArrowDown', '\x1b[B'],
    ['ArrowRight', '\x1b[C'],
    ['ArrowLeft', '\x1b[D'],
    ['PageUp', '\x1b[5~'],
    ['PageDown', '\x1b[6~'],
    ['Home', '\x1b[H'],
    ['End', '\x1b[F'],
    ['Enter', '\r'],
    ['Backspace', '\b'],
    ['Escape', '\x1b'],
    ['a', null],
    ['Y', null],
    ['constructor', null],
  ];
  for (const [key, want] of cases) assert.equal(keySequence({ key }), want, key);
  assert.equal(keySequence({ key: 'Enter', ctrlKey: true }), null);
  assert.equal(keySequence({ key: 'ArrowUp', altKey: true }), null);
  assert.equal(keySequence({ key: 'End', shiftKey: true }), '\x1b[F');
});

// The door's opening: IAC WILL ECHO, WILL SGA, DO SGA, WILL BINARY, DO BINARY.
const OPENING = [255, 251, 1, 255, 251, 3, 255, 253, 3, 255, 251, 0, 255, 253, 0];

test('telnet: agrees to what the door offers, once, and shows none of it', () => {
  const t = new TelnetClient();
  const first = t.receive(bytes(OPENING, ascii('hi')));
  assert.deepEqual(first.screen, bytes(ascii('hi')));
  assert.deepEqual(first.answers,
    bytes([255, 253, 1, 255, 253, 3, 255, 251, 3, 255, 253, 0, 255, 251, 0]));
  // The door answers our answers; they confirm, so nothing more is said.
  const echo = t.receive(bytes([255, 251, 1, 255, 253, 3, 255, 251, 3, 255, 253, 0, 255, 251, 0]));
  assert.deepEqual(echo.answers, bytes([]));
  assert.deepEqual(echo.screen, bytes([]));
});

test('telnet: refuses other options and follows withdrawals', () => {
  const cases = [
    ['DO TERMINAL-TYPE', [255, 253, 24], [255, 252, 24]],
    ['WILL STATUS', [255, 251, 5], [255, 254, 5]],
    ['DO ECHO: the client does not echo', [255, 253, 1], [255, 252, 1]],
    ['WONT of something never agreed', [255, 252, 1], []],
    ['DONT of something never agreed', [255, 254, 3], []],
  ];
  for (const [name, input, want] of cases) {
    assert.deepEqual(new TelnetClient().receive(bytes(input)).answers, bytes(want), name);
  }
  const t = new TelnetClient();
  t.receive(bytes(OPENING));
  assert.deepEqual(t.receive(bytes([255, 252, 1])).answers, bytes([255, 254, 1]), 'WONT ECHO');
  assert.deepEqual(t.receive(bytes([255, 254, 0])).answers, bytes([255, 252, 0]), 'DONT BINARY');
  assert.deepEqual(t.receive(bytes([255, 251, 1])).answers, bytes([255, 253, 1]), 'WILL ECHO again');
});

test('telnet: commands split anywhere stay off the screen', () => {
  const stream = [
    ascii('a'), 255, 255, // a data byte 0xFF
    255, 250, 24, 1, 255, 255, 240, 9, 255, 240, // subnegotiation with IAC IAC inside
    255, 241, // NOP
    255, 249, // GA
    ascii('b'), 255, 251, 3, ascii('c'),
  ].flat();
  // Whole, and cut at every place.
  for (let cut = 0; cut <= stream.length; cut++) {
    const t = new TelnetClient();
    const one = t.receive(bytes(stream.slice(0, cut)));
    const two = t.receive(bytes(stream.slice(cut)));
    assert.deepEqual(bytes([...one.screen, ...two.screen]), bytes([0x61, 0xff, 0x62, 0x63]),
      `cut at ${cut}`);
    assert.deepEqual(bytes([...one.answers, ...two.answers]), bytes([255, 253, 3]), `cut at ${cut}`);
  }
});

test('telnet: sending doubles IAC, and CR gets a NUL until binary is agreed', () => {
  const t = new TelnetClient();
  assert.deepEqual(t.send(bytes([0x41, 0xff, 0x42])), bytes([0x41, 0xff, 0xff, 0x42]));
  assert.deepEqual(t.send(bytes([13])), bytes([13, 0]));
  assert.deepEqual(t.send(bytes([13, 10])), bytes([13, 10]));
  t.receive(bytes(OPENING));
  assert.deepEqual(t.send(bytes([13])), bytes([13]), 'binary: a CR is a CR');
  assert.deepEqual(t.send(bytes([0xff])), bytes([0xff, 0xff]));
});
