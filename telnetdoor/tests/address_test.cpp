/*
 * Checks parseAddress against a table of accepted and rejected BBS addresses. For each good text
 * it compares the host, the port and the text() form. For each bad one it compares only the error
 * message, word for word, so any changed message fails here.
 */
#include "address.h"

#include <gtest/gtest.h>

#include <string>

namespace telnetdoor {
namespace {

TEST(ParseAddress, GoodForms) {
  // One accepted input, with the host and port it should yield and the form text() should give
  // back.
  struct Case {
    std::string text;
    std::string host;
    std::uint16_t port;
    std::string shown;
  } cases[] = {
      {"bbs.example.com", "bbs.example.com", 23, "bbs.example.com:23"},
      {"bbs.example.com:2323", "bbs.example.com", 2323, "bbs.example.com:2323"},
      {"  \t127.0.0.1:65535 \r\n", "127.0.0.1", 65535, "127.0.0.1:65535"},
      {"[::1]:2323", "::1", 2323, "[::1]:2323"},
      {"[::1]", "::1", 23, "[::1]:23"},
      {"::1", "::1", 23, "[::1]:23"},
      {"fe80::1:2:3", "fe80::1:2:3", 23, "[fe80::1:2:3]:23"},
      {"[fe80::1%eth0]:2323", "fe80::1%eth0", 2323, "[fe80::1%eth0]:2323"},
      {"::ffff:127.0.0.1", "::ffff:127.0.0.1", 23, "[::ffff:127.0.0.1]:23"},
      {"localhost:1", "localhost", 1, "localhost:1"},
      {"host:00023", "host", 23, "host:23"},
      {std::string(253, 'a'), std::string(253, 'a'), 23, std::string(253, 'a') + ":23"},
  };
  // Two rows traced: "host:00023" gives port 23 and shows as "host:23". "::1", having no brackets,
  // is taken whole as the host, gets port 23 and is shown bracketed.
  for (const Case& c : cases) {
    auto r = parseAddress(c.text);
    // ASSERT stops this case at a failed parse, so the value checks below run only on an address
    // that parsed.
    ASSERT_TRUE(r.err.ok()) << "[" << c.text << "]: " << r.err.message();
    EXPECT_EQ(r.value.host, c.host) << "[" << c.text << "]";
    EXPECT_EQ(r.value.port, c.port) << "[" << c.text << "]";
    EXPECT_EQ(r.value.text(), c.shown) << "[" << c.text << "]";
  }
}

TEST(ParseAddress, BadForms) {
  struct Case {
    std::string text;
    std::string message;
  } cases[] = {
      {"", "no BBS address given"},
      {" \t ", "no BBS address given"},
      {"host:", "no port after \":\""},
      {":23", "no host name"},
      {"host:99999", "bad port \"99999\""},
      {"host:0", "bad port \"0\""},
      {"host:65536", "bad port \"65536\""},
      {"host:23x", "bad port \"23x\""},
      {"host:-1", "bad port \"-1\""},
      {"[::1", "no \"]\" after \"[\""},
      {"[::1]x", "\":\" expected after \"]\""},
      {"[]:23", "no host name"},
      {"[bbs.example.com]:23", "bad IPv6 address"},
      {"host::23", "bad IPv6 address"},
      {"a[b::1]:24", "\"[\" or \"]\" inside the host name"},
      {"[::1]]:24", "\":\" expected after \"]\""},
      {"host]:23", "\"[\" or \"]\" inside the host name"},
      {"[::1]:", "no port after \":\""},
      {"bad host:23", "blank or control byte in the host name"},
      {"bad\x1bhost", "blank or control byte in the host name"},
      {std::string(254, 'a'), "address too long"},
      {std::string(10000, 'a'), "address too long"},
  };
  // The table's edges: 253 bytes pass in the good forms while 254 give "address too long", and
  // ports 0 and 65536 are both refused.
  for (const Case& c : cases) {
    auto r = parseAddress(c.text);
    EXPECT_EQ(r.err.message(), c.message) << "[" << c.text.substr(0, 40) << "]";
  }
}

}  // namespace
}  // namespace telnetdoor
