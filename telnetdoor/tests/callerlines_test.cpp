// The companion's own lines: at most 77 columns after the indent, printable
// ASCII only, whatever the address and the system's text hold.
#include "callerlines.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace telnetdoor {
namespace {

// True when every byte runs from space to tilde; DEL, control bytes and any byte with the top bit
// set fail.
bool printableAscii(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
}

// Traced from the table: "abcdefghijk" at width 10 keeps 7 bytes and adds "...", while width 2 is
// too narrow for the dots and is cut bare. A valid UTF-8 character becomes one "?", and an invalid
// byte or a control byte becomes one "?" each.
TEST(CallerLines, AsciiOnlyAndCut) {
  struct Case {
    std::string in;
    std::size_t width;
    std::string want;
  } cases[] = {
      {"bbs.example.com:23", 77, "bbs.example.com:23"},
      {"Connexion refus\xC3\xA9""e", 77, "Connexion refus?e"},       // one "?" per character
      {"\xE6\x8B\x92\xE7\xBB\x9D", 77, "??"},                       // a Chinese system's text
      {"a\x1b[2Jb\r\n\x07", 77, "a?[2Jb???"},                       // control bytes
      {"\xFF\xFE", 77, "??"},                                        // no UTF-8 at all
      {"abcdefghij", 10, "abcdefghij"},
      {"abcdefghijk", 10, "abcdefg..."},
      {"abcdef", 2, "ab"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fitText(c.in, c.width), c.want) << c.in;
  }
}

// Short addresses pass unchanged, and a reason is added as given, with no full stop appended when
// it has none.
TEST(CallerLines, ShortAddressesAreShownWhole) {
  EXPECT_EQ(std::string(kCallingHead) + callingAddress("bbs.example.com:23") + std::string(kCallingTail),
            "Calling bbs.example.com:23 (Esc gives up) ...");
  EXPECT_EQ(connectedText("[2001:db8::7]:2323"), "Connected to [2001:db8::7]:2323.");
  EXPECT_EQ(closedByText("bbs.example.com:23"), "Connection closed by bbs.example.com:23.");
  EXPECT_EQ(cannotConnectText("127.0.0.1:2323", "that address is not allowed here."),
            "Cannot connect to 127.0.0.1:2323: that address is not allowed here.");
  EXPECT_EQ(cannotConnectText("bbs.example.com:23", "connection refused"),
            "Cannot connect to bbs.example.com:23: connection refused");
  EXPECT_EQ(badAddressText("host:99999", "bad port \"99999\""), "Bad BBS address \"host:99999\": bad port \"99999\"");
}

// Long names and long system texts: each line is cut to fit, the address
// first keeping a fair share, and nothing but ASCII gets through.
TEST(CallerLines, EveryLineFitsWhateverItHolds) {
  const std::string longName = std::string(240, 'b') + ".example:2323";
  const std::string utf8Name = "b\xC3\xBC\x63herei.example:23";  // "bücherei"
  const std::string longReason =
      "No connection could be made because the target machine actively refused it. \xC3\xA9\r\n";
  // One address too long to fit (253 bytes), one with UTF-8 in it, and a long bracketed IPv6 one.
  for (const std::string& where : {longName, utf8Name, std::string("[fd00:1234:5678:9abc:def0:1234:5678:9abc]:23")}) {
    SCOPED_TRACE(where);
    const std::string calling = std::string(kCallingHead) + callingAddress(where) + std::string(kCallingTail);
    for (const std::string& text :
         {calling, connectedText(where), closedByText(where), cannotConnectText(where, "no such host"),
          cannotConnectText(where, "that address is not allowed here."), cannotConnectText(where, longReason),
          badAddressText(where, "address too long"), badAddressText(where, longReason)}) {
      EXPECT_LE(text.size(), kTextWidth) << text;
      EXPECT_TRUE(printableAscii(text)) << text;
    }
  }
  // The width worked out: 18 bytes of "Cannot connect to ", 21 of the name plus "...", and 35 of
  // the reason make 77.
  EXPECT_EQ(cannotConnectText(longName, "that address is not allowed here."),
            "Cannot connect to " + std::string(21, 'b') + "...: that address is not allowed here.");
  // Here the address is whole and the reason is cut instead: 38 bytes of head and address leave
  // 39, so 36 bytes of the reason plus "...".
  EXPECT_EQ(cannotConnectText("bbs.example.com:23", longReason),
            "Cannot connect to bbs.example.com:23: No connection could be made because ...");
  // 17 bytes of head, 38 of the address plus "...", and 19 of tail again make 77.
  EXPECT_EQ(badAddressText(std::string(10000, 'a'), "address too long"),
            "Bad BBS address \"" + std::string(38, 'a') + "...\": address too long");
  EXPECT_EQ(connectedText(utf8Name), "Connected to b?cherei.example:23.");
}

}  // namespace
}  // namespace telnetdoor
