/*
 * Drives parseOptions with tables of argument lists and compares the address, drop path, wait and
 * websocket choice it fills in, then checks that a help request ends parsing where it appears.
 * useWebSocket is checked on its own: an explicit flag, set or cleared, outranks the environment
 * string, which counts only when it names websocket in any case.
 */
#include "options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace telnetdoor {
namespace {

TEST(ParseOptions, Forms) {
  struct Case {
    std::vector<std::string> args;
    std::string address;
    std::string drop;
    int wait;
    // Left empty when no websocket option was given at all, so the table can tell an absent flag
    // from an explicit false such as -websocket=false.
    std::optional<bool> ws;
  } cases[] = {
      // As the door starts it.
      {{"-Sbbs.example.com:23", "-D/bbs/node1/door32.sys", "-W0"},
       "bbs.example.com:23", "/bbs/node1/door32.sys", 0, std::nullopt},
      {{"-S", "host", "-D", "node1", "-W", "5"}, "host", "node1", 5, std::nullopt},
      {{"--server=host:2323", "/dropfile=x", "--wait=7"}, "host:2323", "x", 7, std::nullopt},
      {{"/Shost", "/DC:\\BBS\\NODE1\\DOOR32.SYS"}, "host", "C:\\BBS\\NODE1\\DOOR32.SYS", kDefaultWaitSeconds, std::nullopt},
      {{"-S=", "[::1]:23"}, "[::1]:23", "", kDefaultWaitSeconds, std::nullopt},
      // The long names stay whole; a host named like one is glued.
      {{"-ws", "-Sws"}, "ws", "", kDefaultWaitSeconds, true},
      {{"-websocket=false"}, "", "", kDefaultWaitSeconds, false},
      {{"-ws=0", "-Sh"}, "h", "", kDefaultWaitSeconds, false},
      {{"-wait", "2"}, "", "", 2, std::nullopt},
      // -W: no number keeps the default, a large one is cut.
      {{"-Wx"}, "", "", kDefaultWaitSeconds, std::nullopt},
      {{"-W-1"}, "", "", kDefaultWaitSeconds, std::nullopt},
      {{"-W99999999999"}, "", "", kMaxWaitSeconds, std::nullopt},
      {{"-W3601"}, "", "", kMaxWaitSeconds, std::nullopt},
      // Unknown options and bare words are skipped; the last one wins; a
      // missing value is empty.
      {{"-x", "--", "-", "word", "-Sa", "-Sb", "-q=1"}, "b", "", kDefaultWaitSeconds, std::nullopt},
      {{"-Sa", "-S", "-D"}, "", "", kDefaultWaitSeconds, std::nullopt},
  };
  for (const Case& c : cases) {
    std::string row;
    // The arguments joined with spaces, attached to each failed expectation so the failing row can
    // be found.
    for (const auto& a : c.args) row += a + " ";
    options o = parseOptions(c.args);
    EXPECT_EQ(o.address, c.address) << row;
    EXPECT_EQ(o.dropPath, c.drop) << row;
    EXPECT_EQ(o.waitSeconds, c.wait) << row;
    EXPECT_EQ(o.ws, c.ws) << row;
    EXPECT_FALSE(o.help) << row;
  }
}

TEST(ParseOptions, HelpStopsAtOnce) {
  // Slash and dash forms, any letter case, and a help option that carries a value all count as
  // help.
  for (auto args : std::vector<std::vector<std::string>>{{"/?"}, {"-h"}, {"--HELP"}, {"-Sx", "-help=1", "-Sy"}}) {
    options o = parseOptions(args);
    EXPECT_TRUE(o.help) << args[0];
    // Parsing stops at the help option: in the last list the -Sy that follows it must not take
    // effect.
    EXPECT_NE(o.address, "y");
  }
}

TEST(UseWebSocket, FlagOverEnvironment) {
  options none;
  options on;
  on.ws = true;
  options off;
  off.ws = false;
  // With no flag the environment alone decides, matched without regard to case; absent, empty or
  // any other word leaves websocket off.
  EXPECT_FALSE(useWebSocket(none, std::nullopt));
  EXPECT_TRUE(useWebSocket(none, "websocket"));
  EXPECT_TRUE(useWebSocket(none, "WebSocket"));
  EXPECT_FALSE(useWebSocket(none, "telnet"));
  EXPECT_FALSE(useWebSocket(none, ""));
  EXPECT_TRUE(useWebSocket(on, "telnet"));
  EXPECT_FALSE(useWebSocket(off, "websocket"));
}

}  // namespace
}  // namespace telnetdoor
