// Who a caller may reach: the address table, the port table, the rules and
// how a lookup's answer is filtered. All on numbers: nothing is sent.
#include "policy.h"

#include <gtest/gtest.h>

#include "ipaddress.h"

namespace telnetdoor {
namespace {

// Parses a literal the test expects to be good; a bad one is reported as a failure and yields a
// default ipAddress, so the test goes on instead of reading an empty optional.
ipAddress ip(const char* text) {
  auto r = parseIp(text);
  EXPECT_TRUE(r.has_value()) << text;
  return r.value_or(ipAddress{});
}

// Valid forms must decode to exact bytes; v6 and mapped are built by hand, so compressed groups,
// uppercase hex and a dotted IPv4 tail are checked against an answer made independently of the
// parser.
TEST(ParseIp, GoodAndBadLiterals) {
  ipAddress v6;
  v6.v6 = true;
  v6.bytes = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  ipAddress mapped;
  mapped.v6 = true;
  mapped.bytes = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 192, 0, 2, 1};
  struct Case {
    const char* text;
    ipAddress want;
  } good[] = {
      {"0.0.0.0", ipAddress::v4(0, 0, 0, 0)},
      {"255.255.255.255", ipAddress::v4(255, 255, 255, 255)},
      {"192.0.2.1", ipAddress::v4(192, 0, 2, 1)},
      {"2001:db8::1", v6},
      {"2001:DB8:0:0:0:0:0:1", v6},
      {"::ffff:192.0.2.1", mapped},
      {"0:0:0:0:0:ffff:c000:201", mapped},
  };
  for (const Case& c : good) {
    auto r = parseIp(c.text);
    ASSERT_TRUE(r.has_value()) << c.text;
    EXPECT_EQ(*r, c.want) << c.text;
  }
  // The all-zero IPv6 form is checked field by field: its bytes match a default ipAddress, so the
  // v6 flag must be confirmed separately.
  EXPECT_EQ(parseIp("::")->bytes, ipAddress{}.bytes);
  EXPECT_TRUE(parseIp("::")->v6);
  // Leading zeros, a trailing space, a zone suffix, brackets, too many or too few groups and more
  // than one :: must each give no value at all, never a partial parse.
  for (const char* bad : {"", "1.2.3", "1.2.3.4.5", "256.0.0.1", "01.2.3.4", "1.2.3.4 ", "1..2.3", "a.b.c.d",
                          "1:2:3:4:5:6:7", "1:2:3:4:5:6:7:8:9", "1::2::3", ":1::", "1:::2", "12345::",
                          "::1.2.3", "1.2.3.4::", "fe80::1%eth0", "[::1]", "g::1", "1:2:3:4:5:6:7::8"}) {
    EXPECT_FALSE(parseIp(bad).has_value()) << bad;
  }
}

// The first and last address of each refused range, and the addresses
// just outside it, which are public.
TEST(DestinationTable, EdgesOfTheRefusedRanges) {
  struct Case {
    const char* first;
    const char* last;
    const char* before;  // nullptr: none, or not public itself
    const char* after;
  } cases[] = {
      {"0.0.0.0", "0.255.255.255", nullptr, "1.0.0.0"},
      {"10.0.0.0", "10.255.255.255", "9.255.255.255", "11.0.0.0"},
      {"100.64.0.0", "100.127.255.255", "100.63.255.255", "100.128.0.0"},
      {"127.0.0.0", "127.255.255.255", "126.255.255.255", "128.0.0.0"},
      {"169.254.0.0", "169.254.255.255", "169.253.255.255", "169.255.0.0"},
      {"172.16.0.0", "172.31.255.255", "172.15.255.255", "172.32.0.0"},
      {"192.0.0.0", "192.0.0.255", "191.255.255.255", "192.0.1.0"},
      {"192.0.2.0", "192.0.2.255", "192.0.1.255", "192.0.3.0"},
      {"192.88.99.0", "192.88.99.255", "192.88.98.255", "192.88.100.0"},
      {"192.168.0.0", "192.168.255.255", "192.167.255.255", "192.169.0.0"},
      {"198.18.0.0", "198.19.255.255", "198.17.255.255", "198.20.0.0"},
      {"198.51.100.0", "198.51.100.255", "198.51.99.255", "198.51.101.0"},
      {"203.0.113.0", "203.0.113.255", "203.0.112.255", "203.0.114.0"},
      {"224.0.0.0", "239.255.255.255", "223.255.255.255", nullptr},
      {"240.0.0.0", "255.255.255.255", nullptr, nullptr},
      {"::", "::", nullptr, nullptr},
      {"::1", "::1", nullptr, nullptr},
      {"2001::", "2001:1ff:ffff:ffff:ffff:ffff:ffff:ffff", "2000:ffff:ffff:ffff:ffff:ffff:ffff:ffff", "2001:200::"},
      {"2001:db8::", "2001:db8:ffff:ffff:ffff:ffff:ffff:ffff", "2001:db7:ffff:ffff:ffff:ffff:ffff:ffff",
       "2001:db9::"},
      {"3fff::", "3fff:fff:ffff:ffff:ffff:ffff:ffff:ffff", "3ffe:ffff:ffff:ffff:ffff:ffff:ffff:ffff", "3fff:1000::"},
      {"fc00::", "fdff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", nullptr, nullptr},
      {"fe80::", "febf:ffff:ffff:ffff:ffff:ffff:ffff:ffff", nullptr, nullptr},
      {"ff00::", "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", nullptr, nullptr},
      {"64:ff9b:1::", "64:ff9b:1:ffff:ffff:ffff:ffff:ffff", nullptr, nullptr},
      {"100::", "100::ffff:ffff:ffff:ffff", nullptr, nullptr},
      // Outside 2000::/3 nothing is global unicast.
      {"1::", "1fff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", nullptr, "2000::"},
      {"4000::", "fbff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", "3fff:1000::", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    EXPECT_FALSE(isPublicUnicast(ip(c.first)));
    EXPECT_FALSE(isPublicUnicast(ip(c.last)));
    if (c.before) {
      EXPECT_TRUE(isPublicUnicast(ip(c.before))) << c.before;
    }
    if (c.after) {
      EXPECT_TRUE(isPublicUnicast(ip(c.after))) << c.after;
    }
  }
  for (const char* pub : {"8.8.8.8", "1.1.1.1", "223.255.255.255", "2606:4700::1111", "2a00:1450::1"}) {
    EXPECT_TRUE(isPublicUnicast(ip(pub))) << pub;
  }
}

// An IPv6 address that carries an IPv4 one is judged by it.
TEST(DestinationTable, IPv4CarriedInIPv6) {
  struct Case {
    const char* v6;
    const char* carried;  // nullptr: carries none
    bool isPublic;
  } cases[] = {
      {"::ffff:127.0.0.1", "127.0.0.1", false},
      {"::ffff:8.8.8.8", "8.8.8.8", true},
      {"::ffff:10.1.2.3", "10.1.2.3", false},
      {"::127.0.0.1", "127.0.0.1", false},
      {"::8.8.8.8", "8.8.8.8", true},
      {"::0.0.0.2", "0.0.0.2", false},
      {"::", nullptr, false},
      {"::1", nullptr, false},
      {"64:ff9b::169.254.169.254", "169.254.169.254", false},
      {"64:ff9b::8.8.8.8", "8.8.8.8", true},
      {"2002:c0a8:0101::1", "192.168.1.1", false},
      {"2002:0808:0808::", "8.8.8.8", true},
      {"2001:db8::127.0.0.1", nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.v6);
    auto got = carriedIPv4(ip(c.v6));
    if (c.carried) {
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(*got, ip(c.carried));
    } else {
      EXPECT_FALSE(got.has_value());
    }
    EXPECT_EQ(isPublicUnicast(ip(c.v6)), c.isPublic);
  }
}

// Each refused port is an exact value, not a span: neighbours such as 24, 26, 10079 and 10081 stay
// open, as does the top port 65535.
TEST(DestinationTable, RefusedPorts) {
  for (int p : {0, 1, 21, 22, 25, 53, 110, 143, 465, 587, 993, 995, 2049, 6667, 10080}) {
    EXPECT_TRUE(isRefusedPort(static_cast<std::uint16_t>(p))) << p;
  }
  for (int p : {23, 24, 26, 80, 443, 445, 2323, 6400, 8888, 10079, 10081, 65535}) {
    EXPECT_FALSE(isRefusedPort(static_cast<std::uint16_t>(p))) << p;
  }
}

// A rule becomes either the any flag or a network with a prefix length, plus an optional inclusive
// port span; a bare address gets the full prefix, 32 or 128, and a single port sets both ends.
TEST(ParseRule, GoodRules) {
  struct Case {
    const char* text;
    bool any;
    const char* net;  // for !any
    int prefix;
    std::uint16_t low, high;  // 0, 0: no ports
  } cases[] = {
      {"192.168.1.20", false, "192.168.1.20", 32, 0, 0},
      {" \t192.168.1.20:2323 ", false, "192.168.1.20", 32, 2323, 2323},
      {"10.0.0.0/8", false, "10.0.0.0", 8, 0, 0},
      {"10.0.0.0/8:2300-2399", false, "10.0.0.0", 8, 2300, 2399},
      {"0.0.0.0/0", false, "0.0.0.0", 0, 0, 0},
      {"::1", false, "::1", 128, 0, 0},
      {"fd00::/8", false, "fd00::", 8, 0, 0},
      {"[fd00::7]:2323", false, "fd00::7", 128, 2323, 2323},
      {"[fd00::/8]:2323", false, "fd00::", 8, 2323, 2323},
      {"[::1]", false, "::1", 128, 0, 0},
      {"::/0", false, "::", 0, 0, 0},
      {"any", true, nullptr, 0, 0, 0},
      {"ANY", true, nullptr, 0, 0, 0},
      {"any:25", true, nullptr, 0, 25, 25},
      {"any:1-65535", true, nullptr, 0, 1, 65535},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = parseRule(c.text);
    ASSERT_TRUE(r.err.ok()) << r.err.message();
    EXPECT_EQ(r.value.anyAddress, c.any);
    if (c.net) {
      EXPECT_EQ(r.value.net, ip(c.net));
      EXPECT_EQ(r.value.prefix, c.prefix);
    }
    // hasPorts is expected exactly when the low end is nonzero, which holds because port 0 never
    // parses as a rule's port.
    EXPECT_EQ(r.value.hasPorts, c.low != 0);
    EXPECT_EQ(r.value.portLow, c.low);
    EXPECT_EQ(r.value.portHigh, c.high);
  }
}

// Failures are told apart by message alone: an address that will not parse, a prefix out of range
// or with bits set past it, or a port that is empty, zero, above 65535, not a number or a reversed
// span.
TEST(ParseRule, BadRules) {
  struct Case {
    const char* text;
    const char* why;
  } cases[] = {
      {"", "bad address"},
      {"bbs.example.com", "bad address"},
      {"192.168.1", "bad address"},
      {"192.168.1.256", "bad address"},
      {"010.0.0.1", "bad address"},
      {"anything", "bad address"},
      {"[10.0.0.1]:23", "bad address"},
      {"[fd00::7", "bad address"},
      {"fe80::1%eth0", "bad address"},
      {"10.0.0.0/33", "bad prefix"},
      {"10.0.0.0/", "bad prefix"},
      {"10.0.0.0/-1", "bad prefix"},
      {"fd00::/129", "bad prefix"},
      {"10.1.0.0/8", "bad prefix"},  // bits past the prefix: a typo, not a range
      {"fd00::1/8", "bad prefix"},
      {"192.168.1.20:", "bad port"},
      {"192.168.1.20:0", "bad port"},
      {"192.168.1.20:65536", "bad port"},
      {"192.168.1.20:23x", "bad port"},
      {"192.168.1.20:2399-2300", "bad port"},
      {"192.168.1.20:2300-", "bad port"},
      {"[fd00::7]2323", "bad port"},
      {"any:", "bad port"},
      {"any:telnet", "bad port"},
  };
  for (const Case& c : cases) {
    auto r = parseRule(c.text);
    // The exact message is compared, so the wording of parseRule's errors is part of what these
    // cases hold.
    EXPECT_EQ(r.err.message(), c.why) << "\"" << c.text << "\"";
  }
}

TEST(DestinationPolicy, DefaultsAndRules) {
  struct Case {
    std::vector<const char*> rules;
    const char* address;
    std::uint16_t port;
    bool allowed;
  } cases[] = {
      {{}, "8.8.8.8", 23, true},
      {{}, "8.8.8.8", 2323, true},
      {{}, "8.8.8.8", 25, false},
      {{}, "8.8.8.8", 0, false},
      {{}, "127.0.0.1", 23, false},
      {{}, "::ffff:127.0.0.1", 23, false},
      {{}, "192.168.1.20", 2323, false},
      {{"192.168.1.20"}, "192.168.1.20", 2323, true},
      {{"192.168.1.20"}, "192.168.1.20", 25, false},
      {{"192.168.1.20"}, "192.168.1.21", 2323, false},
      {{"192.168.1.20:2323"}, "192.168.1.20", 2323, true},
      {{"192.168.1.20:2323"}, "192.168.1.20", 2324, false},
      {{"192.168.1.20:25"}, "192.168.1.20", 25, true},  // a named port is allowed
      {{"10.0.0.0/8:2300-2399"}, "10.255.255.255", 2300, true},
      {{"10.0.0.0/8:2300-2399"}, "10.0.0.0", 2399, true},
      {{"10.0.0.0/8:2300-2399"}, "10.0.0.1", 2400, false},
      {{"10.0.0.0/8:2300-2399"}, "11.0.0.0", 2300, true},  // public anyway
      {{"10.0.0.0/8:2300-2399"}, "172.16.0.1", 2300, false},
      {{"127.0.0.0/8"}, "::ffff:127.0.0.1", 23, true},  // judged by its IPv4
      {{"::1"}, "::1", 2323, true},
      {{"::1"}, "::2", 2323, false},
      {{"fd00::/8"}, "fdff::1", 23, true},
      {{"fd00::/8"}, "fe00::1", 23, false},
      {{"[fd00::7]:2323"}, "fd00::7", 2323, true},
      {{"[fd00::7]:2323"}, "fd00::7", 23, false},
      {{"0.0.0.0/0"}, "192.168.1.1", 80, true},
      {{"0.0.0.0/0"}, "fd00::1", 80, false},
      {{"::/0"}, "fd00::1", 80, true},
      {{"192.168.1.20/32"}, "192.168.1.20", 80, true},
      {{"fd00::7/128"}, "fd00::7", 80, true},
      {{"any"}, "10.0.0.5", 445, true},
      {{"any"}, "169.254.169.254", 80, true},
      {{"any"}, "10.0.0.5", 25, false},  // refused ports stay refused
      {{"any:25"}, "10.0.0.5", 25, true},
      {{"any:25"}, "10.0.0.5", 26, false},
      {{"any:25"}, "8.8.8.8", 26, true},  // rules only add
      {{"192.168.1.20", "any:25"}, "192.168.1.20", 25, true},
  };
  for (const Case& c : cases) {
    std::string rules;
    for (const char* r : c.rules) rules += std::string(rules.empty() ? "" : ",") + r;
    SCOPED_TRACE(rules + " -> " + c.address + " port " + std::to_string(c.port));
    destinationPolicy p;
    p.addVariableRules(rules);
    // A bad rule would make allows refuse everything, so the rules must parse before the verdict
    // means anything.
    ASSERT_FALSE(p.broken()) << p.brokenLine();
    EXPECT_EQ(p.allows(ip(c.address), c.port), c.allowed);
  }
}

// The file's and the variable's rules add up; comments, blank lines, CR LF
// line ends and Notepad's byte-order mark are no rules.
TEST(DestinationPolicy, FileAndVariableAddUp) {
  destinationPolicy p;
  p.addFileRules(
      "\xEF\xBB\xBF# the LAN's second board\r\n"
      "192.168.1.20:2323   # Otto's\r\n"
      "\r\n"
      "   \t\r\n"
      "10.0.0.0/8");
  // Spaces around each rule and empty entries between or after commas are passed over in the
  // variable.
  p.addVariableRules(" 127.0.0.0/8 , ::1,,");
  ASSERT_FALSE(p.broken()) << p.brokenLine();
  EXPECT_TRUE(p.allows(ip("192.168.1.20"), 2323));
  // The file rule names port 2323 only, so port 23 on the same private address stays refused.
  EXPECT_FALSE(p.allows(ip("192.168.1.20"), 23));
  EXPECT_TRUE(p.allows(ip("10.9.8.7"), 23));
  EXPECT_TRUE(p.allows(ip("127.0.0.2"), 2323));
  EXPECT_TRUE(p.allows(ip("::1"), 2323));
  EXPECT_FALSE(p.allows(ip("172.16.0.1"), 23));
}

// A rule that cannot be read refuses every call, even a public address,
// with one line that names where the rule is.
TEST(DestinationPolicy, BadRuleClosesTheGate) {
  const std::string kLong(200, '7');
  struct Case {
    const char* file;  // nullptr: none
    const char* var;   // nullptr: none
    // The single reported line. File lines count from 1 including comments and blanks, as the
    // fourth-line case shows; variable rules count by comma position including empty ones, as rule
    // 3 shows; when both sources hold a bad rule the file's is reported.
    std::string line;
  } cases[] = {
      {"# fine\n10.0.0.0/8\n\n10.0.0.0/33\n", nullptr,
       "Calls refused: telnetdoor.allow line 4: bad prefix in \"10.0.0.0/33\""},
      {"192.168.1.20:99999\n", "127.0.0.0/8",
       "Calls refused: telnetdoor.allow line 1: bad port in \"192.168.1.20:99999\""},
      {"10.0.0.0/8\n", "127.0.0.0/8,,bbs.example.com",
       "Calls refused: TELNETDOOR_ALLOW rule 3: bad address in \"bbs.example.com\""},
      {"bad\n", "bad too", "Calls refused: telnetdoor.allow line 1: bad address in \"bad\""},
      {nullptr, kLong.c_str(),
       "Calls refused: TELNETDOOR_ALLOW rule 1: bad address in \"" + std::string(17, '7') + "...\""},
      {"10.0.0.0/8 \xC3\xA9\x1b[2J\n", nullptr,
       "Calls refused: telnetdoor.allow line 1: bad prefix in \"10.0.0.0/8 ??[2J\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    destinationPolicy p;
    if (c.file) p.addFileRules(c.file);
    if (c.var) p.addVariableRules(c.var);
    ASSERT_TRUE(p.broken());
    EXPECT_EQ(p.brokenLine(), c.line);
    // 77 characters is the most, and the long case hits it exactly: the fixed text up to the
    // opening quote is 56, then 17 sevens, three dots and the closing quote make 77.
    EXPECT_LE(p.brokenLine().size(), 77u);
    // Both a public address and loopback are refused once any rule is bad, even where a good rule
    // in the other source would allow loopback.
    EXPECT_FALSE(p.allows(ip("8.8.8.8"), 23));
    EXPECT_FALSE(p.allows(ip("127.0.0.1"), 23));
  }
}

// Builds an endpoint by hand with text of the form address:port, so results can be compared by
// text without resolving anything.
endpoint at(const char* address, std::uint16_t port) {
  endpoint ep;
  ep.ip = ip(address);
  ep.port = port;
  ep.text = std::string(address) + ":" + std::to_string(port);
  return ep;
}

TEST(AllowedEndpoints, OnlyAllowedOnesInTheirOrder) {
  destinationPolicy loopback;
  loopback.addVariableRules("127.0.0.0/8,::1");
  using found = vantrel::Result<std::vector<endpoint>>;

  auto mixed = allowedEndpoints(loopback, found{{at("10.0.0.5", 23), at("::1", 23), at("192.168.1.1", 23),
                                                 at("127.0.0.2", 23), at("8.8.8.8", 23)}, {}});
  ASSERT_TRUE(mixed.err.ok());
  std::vector<std::string> texts;
  for (const endpoint& ep : mixed.value) texts.push_back(ep.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"::1:23", "127.0.0.2:23", "8.8.8.8:23"}));

  // With no rules neither loopback nor private addresses pass, and an answer filtered down to
  // nothing turns into this error instead of an empty list.
  auto none = allowedEndpoints(destinationPolicy{}, found{{at("127.0.0.1", 23), at("10.0.0.5", 23)}, {}});
  EXPECT_EQ(none.err.message(), "that address is not allowed here.");

  // An allowed address on a refused port is refused the same way, since the loopback rules name no
  // port.
  auto port = allowedEndpoints(loopback, found{{at("127.0.0.1", 25)}, {}});
  EXPECT_EQ(port.err.message(), "that address is not allowed here.");

  // A lookup that already failed keeps its own error instead of the policy's.
  auto failed = allowedEndpoints(loopback, found{{}, vantrel::Error::msg("no such host")});
  EXPECT_EQ(failed.err.message(), "no such host");
}

}  // namespace
}  // namespace telnetdoor
