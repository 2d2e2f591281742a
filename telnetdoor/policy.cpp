#include "policy.h"

#include <algorithm>

#include "callerlines.h"
#include "text.h"

namespace telnetdoor {

using vantrel::Error;
using vantrel::Result;

namespace {

struct range {
  const char* net;
  int prefix;
};

// Addresses that are not globally reachable unicast, from the IANA IPv4
// and IPv6 Special-Purpose Address Registries (RFC 6890 and the RFCs that
// update them), plus the multicast blocks. Blocks that mostly hold
// non-global addresses are refused whole (192.0.0.0/24, 2001::/23: their
// few global anycast services are no boards). An IPv6 address outside
// 2000::/3 is never global unicast, so the IPv6 rows inside it are the
// ones that matter; the others stay for the reader.
constexpr range kNotPublic[] = {
    {"0.0.0.0", 8},          // "this network"
    {"10.0.0.0", 8},         // private
    {"100.64.0.0", 10},      // shared address space (carrier-grade NAT)
    {"127.0.0.0", 8},        // loopback
    {"169.254.0.0", 16},     // link-local (cloud metadata services live here)
    {"172.16.0.0", 12},      // private
    {"192.0.0.0", 24},       // IETF protocol assignments
    {"192.0.2.0", 24},       // documentation (TEST-NET-1)
    {"192.88.99.0", 24},     // 6to4 relay anycast (deprecated)
    {"192.168.0.0", 16},     // private
    {"198.18.0.0", 15},      // benchmarking
    {"198.51.100.0", 24},    // documentation (TEST-NET-2)
    {"203.0.113.0", 24},     // documentation (TEST-NET-3)
    {"224.0.0.0", 4},        // multicast
    {"240.0.0.0", 4},        // reserved
    {"255.255.255.255", 32}, // limited broadcast
    {"::", 128},             // unspecified
    {"::1", 128},            // loopback
    {"::ffff:0:0", 96},      // IPv4-mapped
    {"64:ff9b:1::", 48},     // local-use IPv4/IPv6 translation
    {"100::", 64},           // discard-only
    {"2001::", 23},          // IETF protocol assignments (Teredo, benchmarking, ORCHID)
    {"2001:db8::", 32},      // documentation
    {"3fff::", 20},          // documentation
    {"5f00::", 16},          // segment routing (SRv6) identifiers
    {"fc00::", 7},           // unique local
    {"fe80::", 10},          // link-local
    {"fec0::", 10},          // site-local (deprecated)
    {"ff00::", 8},           // multicast
};

// Ports that browsers refuse to connect to: the "bad port" list of the
// WHATWG Fetch standard (mail, file shares, remote shells, name service,
// IRC, ...), but 23, which is telnet's and the very point of the program.
constexpr std::uint16_t kRefusedPorts[] = {
    0,    1,    7,    9,    11,   13,   15,   17,   19,   20,   21,   22,   25,   37,   42,
    43,   53,   69,   77,   79,   87,   95,   101,  102,  103,  104,  109,  110,  111,  113,
    115,  117,  119,  123,  135,  137,  139,  143,  161,  179,  389,  427,  465,  512,  513,
    514,  515,  526,  530,  531,  532,  540,  548,  554,  556,  563,  587,  601,  636,  989,
    990,  993,  995,  1719, 1720, 1723, 2049, 3659, 4045, 4190, 5060, 5061, 6000, 6566, 6665,
    6666, 6667, 6668, 6669, 6679, 6697, 10080,
};

bool inTable(const ipAddress& ip) {
  return std::any_of(std::begin(kNotPublic), std::end(kNotPublic), [&ip](const range& r) {
    return inRange(ip, *parseIp(r.net), r.prefix);
  });
}

// The address a rule or the table judges: the IPv4 one inside an
// IPv4-carrying IPv6 address, else the address itself.
ipAddress judged(const ipAddress& ip) { return carriedIPv4(ip).value_or(ip); }

Result<std::uint16_t> parsePortNumber(std::string_view s) {
  if (s.empty() || s.size() > 5 || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return {0, Error::msg("bad port")};
  }
  unsigned long v = std::stoul(std::string(s));
  if (v == 0 || v > 65535) return {0, Error::msg("bad port")};
  return {static_cast<std::uint16_t>(v), {}};
}

Error parsePorts(std::string_view s, allowRule& rule) {
  const std::size_t dash = s.find('-');
  auto low = parsePortNumber(s.substr(0, dash));
  if (!low.err.ok()) return low.err;
  auto high = dash == std::string_view::npos ? low : parsePortNumber(s.substr(dash + 1));
  if (!high.err.ok() || high.value < low.value) return Error::msg("bad port");
  rule.hasPorts = true;
  rule.portLow = low.value;
  rule.portHigh = high.value;
  return {};
}

// "address" or "address/prefix"; a range with bits set past its prefix is
// refused as a likely typo (10.1.0.0/8 would open all of 10/8).
Error parseNet(std::string_view s, allowRule& rule) {
  const std::size_t slash = s.find('/');
  auto ip = parseIp(s.substr(0, slash));
  if (!ip) return Error::msg("bad address");
  rule.net = *ip;
  const int width = ip->v6 ? 128 : 32;
  rule.prefix = width;
  if (slash == std::string_view::npos) return {};
  const std::string_view p = s.substr(slash + 1);
  if (p.empty() || p.size() > 3 || !std::all_of(p.begin(), p.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return Error::msg("bad prefix");
  }
  rule.prefix = std::stoi(std::string(p));
  if (rule.prefix > width) return Error::msg("bad prefix");
  ipAddress masked = rule.net;
  for (int bit = rule.prefix; bit < width; ++bit) {
    masked.bytes[static_cast<std::size_t>(bit / 8)] &= static_cast<std::uint8_t>(~(0x80u >> (bit % 8)));
  }
  if (!(masked == rule.net)) return Error::msg("bad prefix");
  return {};
}

}  // namespace

std::optional<ipAddress> carriedIPv4(const ipAddress& ip) {
  if (!ip.v6) return std::nullopt;
  const auto& b = ip.bytes;
  auto zeros = [&b](std::size_t from, std::size_t to) {
    return std::all_of(b.begin() + static_cast<std::ptrdiff_t>(from), b.begin() + static_cast<std::ptrdiff_t>(to),
                       [](std::uint8_t x) { return x == 0; });
  };
  auto tail = [&b](std::size_t at) { return ipAddress::v4(b[at], b[at + 1], b[at + 2], b[at + 3]); };
  // ::ffff:a.b.c.d (mapped)
  if (zeros(0, 10) && b[10] == 0xff && b[11] == 0xff) return tail(12);
  // ::a.b.c.d (compatible); :: and ::1 are addresses of their own.
  if (zeros(0, 12) && !(zeros(12, 15) && b[15] <= 1)) return tail(12);
  // 64:ff9b::a.b.c.d (NAT64)
  if (b[0] == 0x00 && b[1] == 0x64 && b[2] == 0xff && b[3] == 0x9b && zeros(4, 12)) return tail(12);
  // 2002:aabb:ccdd::/48 (6to4)
  if (b[0] == 0x20 && b[1] == 0x02) return tail(2);
  return std::nullopt;
}

bool isPublicUnicast(const ipAddress& ip) {
  const ipAddress j = judged(ip);
  if (inTable(j)) return false;
  // IPv6 global unicast is 2000::/3; the rest is reserved or special.
  return !j.v6 || (j.bytes[0] & 0xe0) == 0x20;
}

bool isRefusedPort(std::uint16_t port) {
  return std::find(std::begin(kRefusedPorts), std::end(kRefusedPorts), port) != std::end(kRefusedPorts);
}

bool allowRule::matches(const ipAddress& ip, std::uint16_t port) const {
  const bool portOk = hasPorts ? port >= portLow && port <= portHigh : !isRefusedPort(port);
  if (!portOk) return false;
  return anyAddress || inRange(ip, net, prefix) || inRange(judged(ip), net, prefix);
}

Result<allowRule> parseRule(std::string_view text) {
  std::string_view s = vantrel::trimSpace(text);
  allowRule rule;
  std::string_view ports;
  bool hasPorts = false;
  if (s.size() >= 3 && vantrel::lowerAscii(s.substr(0, 3)) == "any" && (s.size() == 3 || s[3] == ':')) {
    rule.anyAddress = true;
    hasPorts = s.size() > 3;
    ports = hasPorts ? s.substr(4) : std::string_view();
  } else if (!s.empty() && s.front() == '[') {
    const std::size_t close = s.find(']');
    if (close == std::string_view::npos) return {{}, Error::msg("bad address")};
    const std::string_view rest = s.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') return {{}, Error::msg("bad port")};
    if (Error err = parseNet(s.substr(1, close - 1), rule); !err.ok()) return {{}, err};
    if (!rule.net.v6) return {{}, Error::msg("bad address")};
    hasPorts = !rest.empty();
    ports = hasPorts ? rest.substr(1) : rest;
  } else if (std::count(s.begin(), s.end(), ':') > 1) {
    // An IPv6 address or range takes its port only in brackets.
    if (Error err = parseNet(s, rule); !err.ok()) return {{}, err};
  } else {
    const std::size_t colon = s.find(':');
    if (Error err = parseNet(s.substr(0, colon), rule); !err.ok()) return {{}, err};
    hasPorts = colon != std::string_view::npos;
    ports = hasPorts ? s.substr(colon + 1) : std::string_view();
  }
  if (hasPorts) {
    if (Error err = parsePorts(ports, rule); !err.ok()) return {{}, err};
  }
  return {rule, {}};
}

void destinationPolicy::add(std::string_view text, std::string_view where, std::size_t number) {
  if (broken()) return;
  auto r = parseRule(text);
  if (r.err.ok()) {
    rules_.push_back(r.value);
    return;
  }
  // "Calls refused: telnetdoor.allow line 3: bad prefix in "10.0.0.0/33""
  std::string head = "Calls refused: " + std::string(where) + " " + std::to_string(number) + ": " +
                     r.err.message() + " in \"";
  const std::size_t room = head.size() + 1 < kTextWidth ? kTextWidth - head.size() - 1 : 0;
  broken_ = fitText(head + fitText(vantrel::trimSpace(text), room) + "\"", kTextWidth);
}

void destinationPolicy::addFileRules(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // Notepad's UTF-8 mark
  std::size_t number = 0;
  while (!text.empty() || number == 0) {
    ++number;
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    line = line.substr(0, line.find('#'));
    if (!vantrel::trimSpace(line).empty()) add(line, std::string(kAllowFile) + " line", number);
  }
}

void destinationPolicy::addVariableRules(std::string_view value) {
  std::size_t number = 0;
  for (;;) {
    ++number;
    const std::size_t comma = value.find(',');
    const std::string_view rule = value.substr(0, comma);
    if (!vantrel::trimSpace(rule).empty()) add(rule, std::string(kAllowVar) + " rule", number);
    if (comma == std::string_view::npos) return;
    value.remove_prefix(comma + 1);
  }
}

bool destinationPolicy::allows(const ipAddress& ip, std::uint16_t port) const {
  if (broken()) return false;
  if (isPublicUnicast(ip) && !isRefusedPort(port)) return true;
  return std::any_of(rules_.begin(), rules_.end(), [&](const allowRule& r) { return r.matches(ip, port); });
}

Result<std::vector<endpoint>> allowedEndpoints(const destinationPolicy& policy, Result<std::vector<endpoint>> found) {
  if (!found.err.ok()) return found;
  std::vector<endpoint> allowed;
  for (endpoint& ep : found.value) {
    if (policy.allows(ep.ip, ep.port)) allowed.push_back(std::move(ep));
  }
  if (allowed.empty()) return {{}, Error::msg(kNotAllowed)};
  return {std::move(allowed), {}};
}

}  // namespace telnetdoor
