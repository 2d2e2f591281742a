/*
 * Checks a telnet filter that splits an incoming byte stream into data to pass on and option
 * answers to send back. Each table case feeds its pieces one call at a time into the same two
 * output strings, so commands split across reads show whether the filter keeps state between
 * calls. A second test checks the policy of telnetAnswer for every option and verb. A third shows
 * that reset discards a half-read command.
 */
#include "telnet_filter.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace vantrel {
namespace {

// Builds a byte string from ints so that bytes such as 0xFF can sit beside letters; each int is
// cast to char, so 0xFF becomes the single byte 255.
std::string b(std::initializer_list<int> bytes) {
  std::string s;
  for (int v : bytes) s += static_cast<char>(v);
  return s;
}

struct FilterCase {
  const char* name;
  std::vector<std::string> pieces;  // fed one call each
  std::string data;                 // what passes
  std::string answers;              // every answer, joined
};

TEST(TelnetFilter, StripsCommandsAndAnswersOptions) {
  const FilterCase cases[] = {
      {"plain data", {"abc"}, "abc", ""},
      {"IAC IAC is one data byte", {b({'a', 0xFF, 0xFF, 'b'})}, b({'a', 0xFF, 'b'}), ""},
      {"DO ECHO answered each time", {b({0xFF, 0xFD, 1, 'x', 0xFF, 0xFD, 1})}, "x",
       b({0xFF, 0xFB, 1, 0xFF, 0xFB, 1})},
      {"WILL ECHO refused", {b({0xFF, 0xFB, 1})}, "", b({0xFF, 0xFE, 1})},
      {"DO BINARY and DO SGA accepted", {b({0xFF, 0xFD, 0, 0xFF, 0xFD, 3})}, "",
       b({0xFF, 0xFB, 0, 0xFF, 0xFB, 3})},
      {"WILL BINARY and WILL SGA accepted", {b({0xFF, 0xFB, 0, 0xFF, 0xFB, 3})}, "",
       b({0xFF, 0xFD, 0, 0xFF, 0xFD, 3})},
      {"DO terminal type refused", {b({0xFF, 0xFD, 24})}, "", b({0xFF, 0xFC, 24})},
      {"WILL window size refused", {b({0xFF, 0xFB, 31})}, "", b({0xFF, 0xFE, 31})},
      {"WONT and DONT unanswered", {b({0xFF, 0xFC, 1, 0xFF, 0xFE, 3, 'z'})}, "z", ""},
      {"option byte IAC answered, not data", {b({0xFF, 0xFD, 0xFF, 'q'})}, "q", b({0xFF, 0xFC, 0xFF})},
      {"subnegotiation dropped", {b({0xFF, 0xFA, 24, 1, 0xFF, 0xF0, 'x'})}, "x", ""},
      {"IAC IAC SE ends a subnegotiation", {b({0xFF, 0xFA, 24, 0xFF, 0xFF, 0xF0, 'x'})}, "x", ""},
      {"IAC IAC other returns inside the subnegotiation",
       {b({0xFF, 0xFA, 24, 0xFF, 0xFF, 'q', 'y', 0xF0, 0xFF, 0xF0, 'x'})}, "x", ""},
      {"a long subnegotiation is dropped whole", {b({0xFF, 0xFA, 24}) + std::string(5000, 'a') + b({0xFF, 0xF0, 'x'})},
       "x", ""},
      {"IAC NOP dropped", {b({'a', 0xFF, 0xF1, 'b'})}, "ab", ""},
      {"IAC letter dropped with the letter", {b({0xFF, 'A', 'b'})}, "b", ""},
      {"stray SE dropped", {b({0xFF, 0xF0, 'c'})}, "c", ""},
      {"command split after IAC", {b({0xFF}), b({0xFB, 3, 'k'})}, "k", b({0xFF, 0xFD, 3})},
      {"command split before the option", {b({'j', 0xFF, 0xFB}), b({3})}, "j", b({0xFF, 0xFD, 3})},
      {"IAC IAC split", {b({0xFF}), b({0xFF})}, b({0xFF}), ""},
      {"subnegotiation split at its IAC", {b({0xFF, 0xFA, 31, 0, 80, 0xFF}), b({0xF0, 'w'})}, "w", ""},
      {"answers in the order asked, data between",
       {b({'1', 0xFF, 0xFD, 24, '2', 0xFF, 0xFB, 3, '3'})}, "123", b({0xFF, 0xFC, 24, 0xFF, 0xFD, 3})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh filter for each case, so a command left open by one case cannot swallow the next
    // case's bytes.
    telnetFilter f;
    std::string data, answers;
    // Both outputs accumulate across pieces. For example, {0xFF} then {0xFB, 3, 'k'} gives data
    // "k" and the answer FF FD 03, because the IAC held from the first call completes in the
    // second.
    for (const auto& p : c.pieces) f.feed(p, data, answers);
    EXPECT_EQ(data, c.data);
    EXPECT_EQ(answers, c.answers);
  }
}

// Every verb and option: the door takes binary and go-ahead suppression
// from the caller and offers those and echo itself.
TEST(TelnetFilter, AnswersEveryOptionByPolicy) {
  for (int option = 0; option < 256; ++option) {
    SCOPED_TRACE(option);
    const auto o = static_cast<unsigned char>(option);
    // WILL is met with DO (0xFD) only for options 0 and 3, else DONT (0xFE). DO is met with WILL
    // (0xFB) for 0, 1 and 3, else WONT (0xFC).
    const bool takes = option == 0 || option == 3;
    const bool offers = option == 0 || option == 1 || option == 3;
    EXPECT_EQ(telnetAnswer(kTelnetWill, o), b({0xFF, takes ? 0xFD : 0xFE, option}));
    EXPECT_EQ(telnetAnswer(kTelnetDo, o), b({0xFF, offers ? 0xFB : 0xFC, option}));
    // WONT and DONT are never answered, for any option.
    EXPECT_EQ(telnetAnswer(kTelnetWont, o), "");
    EXPECT_EQ(telnetAnswer(kTelnetDont, o), "");
  }
}

TEST(TelnetFilter, ResetForgetsAHalfCommand) {
  telnetFilter f;
  std::string data, answers;
  f.feed(b({'a', 0xFF, 0xFD}), data, answers);
  f.reset();
  f.feed(b({1, 'c'}), data, answers);
  // After reset the byte 1 that would have completed DO ECHO arrives as plain data, so nothing is
  // answered.
  EXPECT_EQ(data, b({'a', 1, 'c'}));
  EXPECT_EQ(answers, "");
}

}  // namespace
}  // namespace vantrel
