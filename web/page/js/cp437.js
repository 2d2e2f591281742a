// Code page 437, the character set of DOS screens, as the door draws with
// it: bytes 0x80 to 0xFF are letters, line and block graphics; bytes below
// 0x80 are ASCII, and their controls (ESC, CR, LF, BS) stay controls so the
// terminal still acts on the door's escape sequences.

const HIGH =
  'ÇüéâäàåçêëèïîìÄÅ' + // 0x80
  'ÉæÆôöòûùÿÖÜ¢£¥₧ƒ' + // 0x90
  'áíóúñÑªº¿⌐¬½¼¡«»' + // 0xA0
  '░▒▓│┤╡╢╖╕╣║╗╝╜╛┐' + // 0xB0
  '└┴┬├─┼╞╟╚╔╩╦╠═╬╧' + // 0xC0
  '╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀' + // 0xD0
  'αßΓπΣσµτΦΘΩδ∞φε∩' + // 0xE0
  '≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00a0'; // 0xF0

/** The 256 characters of the code page, indexed by byte. */
export const CP437 = Array.from({ length: 256 }, (_, b) =>
  b < 0x80 ? String.fromCharCode(b) : HIGH[b - 0x80]);

const BYTE_OF = new Map(CP437.slice(0x80).map((ch, i) => [ch, 0x80 + i]));

/** The text a terminal shows for the door's bytes. */
export function decode(bytes) {
  let out = '';
  for (const b of bytes) out += CP437[b];
  return out;
}

/**
 * The bytes the door reads for typed text: ASCII as it is, other characters
 * by the code page, and '?' for what the code page lacks.
 */
export function encode(text) {
  const out = [];
  for (const ch of text) {
    const code = ch.codePointAt(0);
    if (code < 0x80) out.push(code);
    else out.push(BYTE_OF.get(ch) ?? 0x3f);
  }
  return Uint8Array.from(out);
}
