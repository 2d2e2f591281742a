/*
 * Checks the console client's telnet side against byte-exact expectations. A terminalNegotiator
 * fed board bytes splits them into bytes to show and bytes to answer. keysForBoard turns typed
 * keys into bytes for the board, and holdsLoneEsc tells a lone Escape from a cursor-key sequence.
 * The negotiator cases run in order on one object, so a later case depends on what earlier ones
 * agreed.
 */
#include "terminal.h"

#include <gtest/gtest.h>

#include <string>

namespace telnetdoor {
namespace {

// Each int is narrowed to one char, so 255 (IAC) or 0 become raw bytes without escapes inside
// string literals, which could run on into following hex digits.
std::string bytes(std::initializer_list<int> v) {
  std::string s;
  for (int b : v) s += static_cast<char>(b);
  return s;
}

// Telnet command byte values from the telnet protocol standard.
constexpr int IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;

// What the console client answers to each thing a board says, fed one after
// the other to one negotiator.
TEST(TerminalNegotiator, AnswersAsAnAnsiTerminal) {
  struct Case {
    const char* what;
    std::string board;
    std::string answer;
    std::string shown;
  } cases[] = {
      {"echo, SGA, binary accepted", bytes({IAC, WILL, 1, IAC, WILL, 3, IAC, WILL, 0}),
       bytes({IAC, DO, 1, IAC, DO, 3, IAC, DO, 0}), ""},
      {"said again: no answer", bytes({IAC, WILL, 1}), "", ""},
      {"other offers refused", bytes({IAC, WILL, 5, IAC, WILL, 200}), bytes({IAC, DONT, 5, IAC, DONT, 200}), ""},
      {"binary, SGA asked", bytes({IAC, DO, 0, IAC, DO, 3}), bytes({IAC, WILL, 0, IAC, WILL, 3}), ""},
      {"terminal type asked, then sent", bytes({IAC, DO, 24, IAC, SB, 24, 1, IAC, SE}),
       bytes({IAC, WILL, 24, IAC, SB, 24, 0, 'A', 'N', 'S', 'I', IAC, SE}), ""},
      {"window size asked: 80x24 at once", bytes({IAC, DO, 31}),
       bytes({IAC, WILL, 31, IAC, SB, 31, 0, 80, 0, 24, IAC, SE}), ""},
      {"other requests refused", bytes({IAC, DO, 32, IAC, DO, 39, IAC, DO, 1}),
       bytes({IAC, WONT, 32, IAC, WONT, 39, IAC, WONT, 1}), ""},
      {"a withdrawn offer acknowledged once", bytes({IAC, WONT, 1, IAC, WONT, 1}), bytes({IAC, DONT, 1}), ""},
      {"a refused request acknowledged once", bytes({IAC, DONT, 3, IAC, DONT, 3}), bytes({IAC, WONT, 3}), ""},
      {"data around commands, IAC IAC is 0xFF", "\x1b[2J" + bytes({IAC, 241, 0xC9, IAC, IAC, 13, 0}),
       "", "\x1b[2J" + bytes({0xC9, 0xFF, 13, 0})},
  };
  // One negotiator for every case. "said again: no answer" expects silence only because the first
  // case already accepted option 1. The "acknowledged once" cases expect the second, repeated
  // command to get no answer.
  terminalNegotiator n;
  for (const Case& c : cases) {
    // Fresh strings per case, so each check sees only what that case's feed produced.
    std::string shown, answer;
    n.feed(c.board, shown, answer);
    EXPECT_EQ(answer, c.answer) << c.what;
    EXPECT_EQ(shown, c.shown) << c.what;
  }
}

TEST(KeysForBoard, IacDoubledEscapeKeyEnds) {
  std::string out;
  // A typed 0xFF is doubled to IAC IAC for the board, and Escape passes through. So
  // 'a',255,13,0x1b becomes 'a',255,255,13,0x1b.
  EXPECT_TRUE(keysForBoard(bytes({'a', IAC, 13, 0x1b}), out).ok());
  EXPECT_EQ(out, bytes({'a', IAC, IAC, 13, 0x1b}));
  out.clear();
  // 0x1d (Ctrl-]) ends input: "ab" before it still goes out, "cd" after it is dropped, and the
  // result reports end of input.
  EXPECT_TRUE(keysForBoard("ab\x1d" "cd", out).isEndOfInput());
  EXPECT_EQ(out, "ab");
}

// An Escape counts as lone unless '[' or 'O' follows it. "\x1b[A\x1b" is true for its trailing
// Escape, "\x1bx" is true, and the empty string is false.
TEST(HoldsLoneEsc, CursorKeysAreNoEsc) {
  struct Case {
    std::string keys;
    bool lone;
  } cases[] = {{"\x1b", true},      {"a\x1b", true},   {"\x1b\x1b", true}, {"\x1b[A", false},
               {"\x1bOA", false},   {"\x1b[A\x1b", true}, {"abc", false},    {"", false},
               {"\x1bx", true}};
  // PrintToString makes a failing case's control bytes readable in the message.
  for (const Case& c : cases) EXPECT_EQ(holdsLoneEsc(c.keys), c.lone) << testing::PrintToString(c.keys);
}

}  // namespace
}  // namespace telnetdoor
