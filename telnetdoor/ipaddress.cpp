/*
 * Parses IPv4 and IPv6 literals into the 16-byte ipAddress and tests prefix membership. parseIp
 * takes any text with a colon as IPv6. parseV6 splits it at a single "::" and reads each side's
 * hex groups with parseGroups, where the right side may end in a dotted quad that parseV4 turns
 * into two groups. It then fills the gap with zero groups and stores all eight groups big-endian.
 * inRange compares whole bytes and masks the last, partial one.
 */
#include "ipaddress.h"

#include <vector>

namespace telnetdoor {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<ipAddress> parseV4(std::string_view s) {
  ipAddress ip;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (s.empty() || s.front() != '.') return std::nullopt;
      s.remove_prefix(1);
    }
    std::size_t n = 0;
    unsigned value = 0;
    while (n < s.size() && n < 4 && isDigit(s[n])) value = value * 10 + static_cast<unsigned>(s[n++] - '0');
    // A leading zero reads as octal to some systems: no guessing.
    if (n == 0 || n > 3 || value > 255 || (n > 1 && s[0] == '0')) return std::nullopt;
    ip.bytes[static_cast<std::size_t>(part)] = static_cast<std::uint8_t>(value);
    s.remove_prefix(n);
  }
  if (!s.empty()) return std::nullopt;
  return ip;
}

// The 16-bit groups of one side of "::"; an IPv4 tail counts as two and
// is allowed only where `tailAllowed` says so.
bool parseGroups(std::string_view s, bool tailAllowed, std::vector<std::uint16_t>& groups) {
  if (s.empty()) return true;
  for (;;) {
    const std::size_t colon = s.find(':');
    const std::string_view g = s.substr(0, colon);
    if (colon == std::string_view::npos && tailAllowed && g.find('.') != std::string_view::npos) {
      auto v4 = parseV4(g);
      if (!v4) return false;
      groups.push_back(static_cast<std::uint16_t>(v4->bytes[0] << 8 | v4->bytes[1]));
      groups.push_back(static_cast<std::uint16_t>(v4->bytes[2] << 8 | v4->bytes[3]));
      return true;
    }
    // An empty group catches a stray colon, as in "1:" or ":1" without a second colon before it.
    if (g.empty() || g.size() > 4) return false;
    unsigned value = 0;
    for (char c : g) {
      const int h = hexValue(c);
      if (h < 0) return false;
      value = value * 16 + static_cast<unsigned>(h);
    }
    groups.push_back(static_cast<std::uint16_t>(value));
    if (colon == std::string_view::npos) return true;
    s.remove_prefix(colon + 1);
  }
}

std::optional<ipAddress> parseV6(std::string_view s) {
  std::vector<std::uint16_t> head, tail;
  const std::size_t gap = s.find("::");
  if (gap == std::string_view::npos) {
    if (!parseGroups(s, true, head) || head.size() != 8) return std::nullopt;
  } else {
    // A second "::" is refused, and so is ":::", which holds one at offset 1.
    if (s.find("::", gap + 1) != std::string_view::npos) return std::nullopt;
    const std::string_view after = s.substr(gap + 2);
    // A dot on the left side is refused by hexValue, since tailAllowed is false there.
    if (!parseGroups(s.substr(0, gap), false, head) || !parseGroups(after, true, tail)) return std::nullopt;
    // "::" stands for at least one group of zeros.
    if (head.size() + tail.size() > 7) return std::nullopt;
    // For "2001:db8::1", head [2001, db8] is padded with zeros to 7 groups, and tail [1] completes
    // the 8.
    head.resize(8 - tail.size(), 0);
    head.insert(head.end(), tail.begin(), tail.end());
  }
  ipAddress ip;
  ip.v6 = true;
  for (std::size_t i = 0; i < 8; ++i) {
    ip.bytes[2 * i] = static_cast<std::uint8_t>(head[i] >> 8);
    ip.bytes[2 * i + 1] = static_cast<std::uint8_t>(head[i] & 0xff);
  }
  return ip;
}

}  // namespace

std::optional<ipAddress> parseIp(std::string_view text) {
  if (text.find(':') != std::string_view::npos) return parseV6(text);
  return parseV4(text);
}

bool inRange(const ipAddress& a, const ipAddress& net, int prefix) {
  // Addresses of different families never match, whatever the prefix.
  if (a.v6 != net.v6) return false;
  for (std::size_t i = 0; prefix > 0; ++i, prefix -= 8) {
    // A prefix of 20 compares bytes 0 and 1 whole and byte 2 under mask 0xF0. A prefix of 0
    // compares nothing and matches any address of the same family.
    const unsigned mask = prefix >= 8 ? 0xffu : (0xffu << (8 - prefix)) & 0xffu;
    if ((a.bytes[i] & mask) != (net.bytes[i] & mask)) return false;
  }
  return true;
}

}  // namespace telnetdoor
