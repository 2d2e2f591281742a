/*
 * Tests the console module's pure conversions and its connection object, with no terminal
 * involved. toConsoleText and cp437ToUtf8 turn bytes into UTF-8 text, and they are checked byte by
 * byte through hex. vtConsoleModes maps found console modes to wanted ones, millisLeft turns a
 * deadline into whole milliseconds, and consoleConn keeps its deadlines and allows Close to be
 * repeated.
 */
#include "console.h"

#include <gtest/gtest.h>

#include <string>

namespace vantrel {
namespace {

// Each byte becomes two upper-case digits, high nibble first, with spaces between bytes, so
// "\xC3\xA9" reads "C3 A9" and a failure shows which byte differs.
std::string hex(std::string_view s) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (!out.empty()) out += ' ';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Taken together, the cases show that a run of high bytes is kept only when the whole run is valid
// UTF-8. "Caf\xC3\xA9" keeps its pair, but "\xBA\xC3\xA9" is one invalid run, so every byte in it
// becomes a CP437 glyph. Overlong forms and encoded surrogates count as invalid.
TEST(ConsoleText, ShowsCp437FramesAndKeepsUtf8) {
  struct Case {
    const char* name;
    std::string in, want;
  } cases[] = {
      {"empty", "", ""},
      {"ascii and escape sequences", "\x1b[0;37;44m ab\r\n", "\x1b[0;37;44m ab\r\n"},
      // The right corners pair with the byte before them into valid UTF-8.
      {"top rule", "\xC9\xCD\xCD\xCB\xCD\xBB", "╔══╦═╗"},
      {"middle rule", "\xCC\xC4\xCE\xC4\xB9", "╠─╬─╣"},
      {"bottom rule", "\xC8\xCD\xCA\xCD\xBC", "╚═╩═╝"},
      {"grid line with a UTF-8 name", "\xBA" "Caf\xC3\xA9 \xB3" "x\xBA", "║Café │x║"},
      {"typed text echoed as UTF-8", "\xC3\x83\xC2\xA9", "\xC3\x83\xC2\xA9"},
      {"four-byte sequence", "a\xF0\x9F\x98\x80z", "a\xF0\x9F\x98\x80z"},
      {"valid sequence touching a frame byte", "\xBA\xC3\xA9", "║├⌐"},
      {"valid sequence before a lone byte", "\xC3\xA9\xB3", "├⌐│"},
      {"cut two-byte sequence at the end", "ab\xC3", "ab├"},
      {"cut three-byte sequence at the end", "x\xE2\x95", "xΓò"},
      {"lone continuation byte", "\x80", "Ç"},
      {"overlong form", "\xC0\x80", "└Ç"},
      {"encoded surrogate", "\xED\xA0\x80", "φáÇ"},
      {"last byte", "\xFF", "\u00A0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hex(toConsoleText(c.in)), hex(c.want)) << c.name;
  }
}

// The 128 bytes form one run that opens with a lone continuation byte, so none of it is valid
// UTF-8 and each byte maps to its own glyph, in order.
TEST(ConsoleText, EveryHighByteHasItsCp437Glyph) {
  std::string all;
  for (int b = 0x80; b <= 0xFF; ++b) all += static_cast<char>(b);
  EXPECT_EQ(toConsoleText(all),
            "ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»"
            "░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
            "αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0");
}

// A telnet client's board speaks CP437: no run is read as UTF-8, so a
// frame's pieces show the same however a colour code or a read cuts them.
TEST(Cp437Text, EveryHighByteIsItsGlyph) {
  // Unlike toConsoleText, this function never keeps a run, so even valid pairs such as "\xC3\xA9"
  // become two glyphs.
  struct Case {
    const char* name;
    std::string in, want;
  } cases[] = {
      {"empty", "", ""},
      {"ascii, controls and escape sequences", "\x1b[0;37;44m ab\r\n\x07\x1a\x7f",
       "\x1b[0;37;44m ab\r\n\x07\x1a\x7f"},
      {"pairs that spell UTF-8", "\xCD\xBB \xC4\xBF \xC3\xA9", "═╗ ─┐ ├⌐"},
      {"a pair split by a colour code", "\xC4\x1b[1m\xBF", "─\x1b[1m┐"},
      {"a lone lead byte", "\xCD", "═"},
      {"a lone continuation byte", "\xBB", "╗"},
      {"four bytes that spell an emoji", "\xF0\x9F\x98\x80", "≡ƒÿÇ"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hex(cp437ToUtf8(c.in)), hex(c.want)) << c.name;
  }
  std::string all;
  for (int b = 0x80; b <= 0xFF; ++b) all += static_cast<char>(b);
  // Both functions must give the same mapping for every high byte.
  EXPECT_EQ(cp437ToUtf8(all), toConsoleText(all));  // the one glyph table
}

// The all-ones case shows that some input bits are cleared whatever was found, and the zero case
// shows that some bits are always added.
TEST(ConsoleModes, VirtualTerminalBits) {
  struct Case {
    consoleModes found, want;
  } cases[] = {
      {{0, 0}, {0x0280, 0x0005}},
      // A usual console: processed, line, echo, window, mouse, insert,
      // quick edit, extended flags; processed and wrapping output.
      {{0x01F7, 0x0003}, {0x03B0, 0x0007}},
      {{0xFFFFFFFF, 0xFFFFFFFF}, {0xFFFFFFB8, 0xFFFFFFFF}},
      {{0x0047, 0x0008}, {0x0280, 0x000D}},
  };
  for (const auto& c : cases) {
    consoleModes got = vtConsoleModes(c.found);
    EXPECT_EQ(got.input, c.want.input) << std::hex << "found input " << c.found.input;
    EXPECT_EQ(got.output, c.want.output) << std::hex << "found output " << c.found.output;
  }
}

// Truncation is toward zero on both sides: 1999 µs gives 1, -400 µs gives 0, and -5000 µs gives
// -5.
TEST(ConsoleDeadline, WholeMillisecondsLeftTruncated) {
  using std::chrono::microseconds;
  const Clock::time_point now = Clock::now();
  struct Case {
    microseconds ahead;
    std::int64_t want;
  } cases[] = {
      {microseconds(400), 0},    // under a millisecond counts as passed
      {microseconds(999), 0},
      {microseconds(1000), 1},
      {microseconds(1999), 1},
      {microseconds(180000), 180},
      {microseconds(-400), 0},
      {microseconds(-5000), -5},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(millisLeft(now + c.ahead, now), c.want) << c.ahead.count() << " us ahead";
  }
}

TEST(ConsoleConnection, DeadlinesAndClose) {
  consoleConn c;
  const Deadline t = Clock::now() + std::chrono::seconds(5);
  // SetDeadline sets both deadlines; the later SetReadDeadline changes only the read one, so wdl
  // keeps t.
  EXPECT_TRUE(c.SetDeadline(t).ok());
  EXPECT_TRUE(c.SetReadDeadline(kNoDeadline).ok());
  EXPECT_EQ(c.wdl, t);
  EXPECT_EQ(c.rdl, kNoDeadline);
  // Close may be called again and still succeeds each time.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(c.Close().ok());
}

}  // namespace
}  // namespace vantrel
