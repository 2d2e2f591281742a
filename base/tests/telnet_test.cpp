/*
 * Tests telnetParser, which is fed one byte at a time and returns an event only once a data byte,
 * option, command or subnegotiation is complete. describe turns each event into a short hex text,
 * and parse collects a stream's events as those texts so each case is one vector comparison.
 * Further tests check that a half-read command survives across separate feeds, that reset drops
 * it, and that long subnegotiation payloads are cut.
 */
#include "telnet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace std::string_literals;

namespace vantrel {
namespace {

// Events written as short texts so that a table row reads at a glance:
// "d41" data 0x41, "o fb 01" WILL ECHO, "c f1" NOP, "s 18 01" TTYPE SEND.
std::string describe(const telnetEvent& e) {
  // 16 bytes hold the longest fixed text, "o xx yy" plus its terminator; a sub payload is appended
  // one " xx" at a time, so its length is not bounded by the buffer.
  char buf[16];
  switch (e.kind) {
    case telnetEvent::Kind::data:
      std::snprintf(buf, sizeof buf, "d%02x", e.byte);
      return buf;
    case telnetEvent::Kind::option:
      std::snprintf(buf, sizeof buf, "o %02x %02x", e.cmd, e.option);
      return buf;
    case telnetEvent::Kind::command:
      std::snprintf(buf, sizeof buf, "c %02x", e.cmd);
      return buf;
    case telnetEvent::Kind::sub: {
      std::snprintf(buf, sizeof buf, "s %02x", e.option);
      std::string out = buf;
      for (char c : e.payload) {
        // Without the cast a byte above 0x7F in a signed char would promote to a negative int and
        // print as eight hex digits.
        std::snprintf(buf, sizeof buf, " %02x", static_cast<unsigned char>(c));
        out += buf;
      }
      return out;
    }
  }
  // Reached only for a kind outside the four handled cases.
  return "?";
}

std::vector<std::string> parse(telnetParser& p, std::string_view bytes) {
  std::vector<std::string> out;
  for (char c : bytes) {
    // Bytes are converted to unsigned char first, so 0xFF arrives as 255 rather than as a negative
    // char value.
    if (auto e = p.feed(static_cast<unsigned char>(c))) out.push_back(describe(*e));
  }
  return out;
}

TEST(TelnetParser, Table) {
  // As the empty subnegotiation row expects, IAC SE right after IAC SB yields option 00 with no
  // payload.
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> want;
  } cases[] = {
      {"plain data", "Hi", {"d48", "d69"}},
      {"every high byte but IAC is data", "\x80\xFE", {"d80", "dfe"}},
      {"IAC IAC is one data 0xFF", "\xFF\xFF", {"dff"}},
      {"options", "\xFF\xFB\x01\xFF\xFC\x03\xFF\xFD\x00\xFF\xFE\x18"s,
       {"o fb 01", "o fc 03", "o fd 00", "o fe 18"}},
      {"two-byte commands", "\xFF\xF1\xFF\xF9x", {"c f1", "c f9", "d78"}},
      {"subnegotiation", std::string("\xFF\xFA\x18\x01\xFF\xF0", 6) + "a", {"s 18 01", "d61"}},
      {"empty subnegotiation", "\xFF\xFA\xFF\xF0", {"s 00"}},
      {"IAC IAC inside a subnegotiation", "\xFF\xFA\x18\xFF\xFF\x01\xFF\xF0", {"s 18 ff 01"}},
      {"IAC IAC SE ends a subnegotiation", "\xFF\xFA\x18\xFF\xFF\xF0z", {"s 18 ff", "d7a"}},
      {"IAC and another byte inside stays inside", "\xFF\xFA\x1F\xFF\x01\x02\xFF\xF0", {"s 1f 01 02"}},
      {"data between commands", "a\xFF\xFB\x01" "b", {"d61", "o fb 01", "d62"}},
  };
  for (const Case& c : cases) {
    telnetParser p;
    EXPECT_EQ(parse(p, c.bytes), c.want) << c.name;
  }
}

TEST(TelnetParser, CommandsSplitAcrossFeedsAndReset) {
  telnetParser p;
  EXPECT_TRUE(parse(p, "\xFF").empty());
  EXPECT_TRUE(parse(p, "\xFD").empty());
  // The three bytes were fed in three calls; the event appears only with the last, so the parser
  // keeps IAC and the command byte between feeds.
  EXPECT_EQ(parse(p, "\x03"), std::vector<std::string>{"o fd 03"});
  // A reset forgets the half-read command: the next byte is data again.
  EXPECT_TRUE(parse(p, "\xFF\xFA\x18").empty());
  p.reset();
  EXPECT_EQ(parse(p, "A"), std::vector<std::string>{"d41"});
}

TEST(TelnetParser, LongSubnegotiationKeepsOnlyItsStart) {
  telnetParser p;
  std::string bytes = "\xFF\xFA\x18";
  // 100000 payload bytes, far beyond kMaxPayload: the event still arrives at IAC SE, but only the
  // first kMaxPayload bytes are kept.
  bytes += std::string(100000, 'x');
  bytes += "\xFF\xF0";
  std::optional<telnetEvent> last;
  for (char c : bytes) {
    if (auto e = p.feed(static_cast<unsigned char>(c))) last = e;
  }
  ASSERT_TRUE(last.has_value());
  EXPECT_EQ(last->kind, telnetEvent::Kind::sub);
  EXPECT_EQ(last->payload, std::string(telnetParser::kMaxPayload, 'x'));
}

}  // namespace
}  // namespace vantrel
