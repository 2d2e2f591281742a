/*
 * UTF-8 helpers on byte strings. decodeRune validates one sequence at an offset, and appendUtf8
 * writes a code point's bytes. The trim functions use decodeRune and isUnicodeSpace to drop white
 * space from either end, and stop at the first invalid sequence. lowerAscii changes only A–Z.
 */
#include "text.h"

namespace vantrel {

Rune decodeRune(std::string_view s, std::size_t i) {
  // A bad sequence takes one byte, so a caller stepping by size moves past one byte and resyncs.
  const Rune bad{0xFFFD, 1, false};
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c0 = b(i);
  if (c0 < 0x80) return {c0, 1, true};
  std::size_t len;
  char32_t cp;
  char32_t min;
  // Lead bytes 0xC0 and 0xC1 can only start overlong forms, so the two-byte range begins at 0xC2.
  if (c0 >= 0xC2 && c0 <= 0xDF) {
    len = 2, cp = c0 & 0x1F, min = 0x80;
  } else if (c0 >= 0xE0 && c0 <= 0xEF) {
    len = 3, cp = c0 & 0x0F, min = 0x800;
  } else if (c0 >= 0xF0 && c0 <= 0xF4) {
    // 0xF4 is the highest lead byte that can stay within U+10FFFF; 0xF5 and above fall to bad.
    len = 4, cp = c0 & 0x07, min = 0x10000;
  } else {
    return bad;
  }
  // A sequence cut off by the end of s is invalid, not partly read.
  if (i + len > s.size()) return bad;
  for (std::size_t k = 1; k < len; ++k) {
    unsigned char ck = b(i + k);
    if ((ck & 0xC0) != 0x80) return bad;
    cp = (cp << 6) | (ck & 0x3F);
  }
  // min rejects overlong forms: E0 80 80 decodes to 0, below 0x800. Surrogates D800–DFFF are also
  // refused.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return bad;
  return {cp, len, true};
}

// c is encoded as given; anything from 0x10000 up takes the four-byte form. For example, U+00E9
// becomes C3 A9.
void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool isUnicodeSpace(char32_t c) {
  switch (c) {
    case ' ': case '\t': case '\n': case '\v': case '\f': case '\r':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string_view trimLeftSpace(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    Rune r = decodeRune(s, i);
    if (!r.valid || !isUnicodeSpace(r.value)) break;
    i += r.size;
  }
  return s.substr(i);
}

std::string_view trimRightSpace(std::string_view s) {
  while (!s.empty()) {
    // The last rune starts at most four bytes from the end, at a byte that
    // is not a continuation byte.
    std::size_t start = s.size() - 1;
    // A UTF-8 sequence is at most four bytes long, so the scan looks back at most three bytes from
    // the last.
    std::size_t lowest = s.size() >= 4 ? s.size() - 4 : 0;
    while (start > lowest && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    Rune r = decodeRune(s, start);
    // The decoded rune must end exactly at the end of s; otherwise the tail is stray continuation
    // bytes and trimming stops.
    if (!r.valid || start + r.size != s.size() || !isUnicodeSpace(r.value)) break;
    s.remove_suffix(r.size);
  }
  return s;
}

std::string_view trimSpace(std::string_view s) { return trimRightSpace(trimLeftSpace(s)); }

std::string lowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace vantrel
