// The keys a caller presses, as the bytes a DOS-era BBS terminal sends for
// them and the door reads: the cursor and paging keys as ANSI sequences,
// Enter as CR, Backspace as BS, Esc as ESC. Printable characters are left
// to the terminal, which hands them over as text (encoded by the code page).

const SEQUENCES = {
  ArrowUp: '\x1b[A',
  ArrowDown: '\x1b[B',
  ArrowRight: '\x1b[C',
  ArrowLeft: '\x1b[D',
  PageUp: '\x1b[5~',
  PageDown: '\x1b[6~',
  Home: '\x1b[H',
  End: '\x1b[F',
  Insert: '\x1b[2~',
  Delete: '\x7f',
  Enter: '\r',
  Backspace: '\b',
  Escape: '\x1b',
  Tab: '\t',
};

/**
 * The bytes (as a string of ASCII) for a key event, or null when the event
 * is no named key of ours: typed text, and anything with Ctrl, Alt or Meta
 * held, which the terminal turns into bytes itself.
 */
export function keySequence(event) {
  if (event.ctrlKey || event.altKey || event.metaKey) return null;
  return Object.hasOwn(SEQUENCES, event.key) ? SEQUENCES[event.key] : null;
}
