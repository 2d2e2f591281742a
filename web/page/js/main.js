// The page: an 80x25 terminal that calls the BBS host's door over a
// WebSocket on this same host. The door speaks telnet in CP437 with ANSI
// colours; the telnet layer answers its negotiation and the code page turns
// its bytes into glyphs. The Terminal is window.vantrelTerm for tests.
import { Terminal } from '../lib/xterm.mjs';
import { decode, encode } from './cp437.js';
import { keySequence } from './keys.js';
import { TelnetClient } from './telnet.js';

const FONT = 'Vantrel Mono';

// The sixteen colours of a DOS text screen, bold showing as bright.
const THEME = {
  background: '#000000',
  foreground: '#aaaaaa',
  cursor: '#aaaaaa',
  black: '#000000',
  red: '#aa0000',
  green: '#00aa00',
  yellow: '#aa5500',
  blue: '#0000aa',
  magenta: '#aa00aa',
  cyan: '#00aaaa',
  white: '#aaaaaa',
  brightBlack: '#555555',
  brightRed: '#ff5555',
  brightGreen: '#55ff55',
  brightYellow: '#ffff55',
  brightBlue: '#5555ff',
  brightMagenta: '#ff55ff',
  brightCyan: '#55ffff',
  brightWhite: '#ffffff',
};

const statusLine = document.getElementById('status');
const reconnectButton = document.getElementById('reconnect');

function showState(state) {
  statusLine.textContent = state;
  statusLine.dataset.state = state;
  reconnectButton.disabled = state !== 'disconnected';
}

// The terminal measures its cells when it opens: the font must be there.
await document.fonts.load(`16px "${FONT}"`);
const term = new Terminal({
  cols: 80,
  rows: 25,
  fontFamily: `"${FONT}", monospace`,
  fontSize: 16,
  lineHeight: 1,
  fontWeight: 'normal',
  fontWeightBold: 'normal',
  drawBoldTextInBrightColors: true,
  scrollback: 200,
  theme: THEME,
});
term.open(document.getElementById('terminal'));
window.vantrelTerm = term;

let socket = null;
let telnet = null;

function send(bytes) {
  if (socket && socket.readyState === WebSocket.OPEN) socket.send(telnet.send(bytes));
}

function received(data) {
  const bytes = typeof data === 'string'
    ? Uint8Array.from(data, (ch) => ch.charCodeAt(0) & 0xff)
    : new Uint8Array(data);
  const { screen, answers } = telnet.receive(bytes);
  if (answers.length) socket.send(answers);
  if (screen.length) term.write(decode(screen));
}

function connect() {
  term.reset();
  telnet = new TelnetClient();
  showState('connecting');
  const url = new URL('/ws', location.href);
  url.protocol = location.protocol === 'https:' ? 'wss:' : 'ws:';
  const ws = new WebSocket(url);
  ws.binaryType = 'arraybuffer';
  socket = ws;
  ws.onopen = () => {
    if (socket !== ws) return;
    showState('connected');
    term.focus();
  };
  ws.onmessage = (event) => {
    if (socket === ws) received(event.data);
  };
  ws.onclose = () => {
    if (socket !== ws) return;
    socket = null;
    showState('disconnected');
  };
}

term.onData((text) => send(encode(text)));
term.attachCustomKeyEventHandler((event) => {
  const sequence = keySequence(event);
  if (sequence === null) return true;
  if (event.type === 'keydown') send(encode(sequence));
  event.preventDefault(); // no scrolling, no focus moves: the key is the door's
  return false;
});
reconnectButton.addEventListener('click', connect);
connect();
