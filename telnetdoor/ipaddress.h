// An IP address as numbers: what the companion judges before it connects.
// The platform's resolver fills it in, so shared code never reads a
// system socket address.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace telnetdoor {

struct ipAddress {
  bool v6 = false;
  std::array<std::uint8_t, 16> bytes{};  // network order; IPv4 uses the first 4

  static ipAddress v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    ipAddress ip;
    ip.bytes[0] = a;
    ip.bytes[1] = b;
    ip.bytes[2] = c;
    ip.bytes[3] = d;
    return ip;
  }
  std::size_t size() const { return v6 ? 16 : 4; }
  bool operator==(const ipAddress&) const = default;
};

// Parses a dotted quad ("192.0.2.1": four decimal numbers up to 255, no
// leading zeros) or an IPv6 literal ("2001:db8::1",
// "::ffff:192.0.2.1") without brackets or zone. Anything else is nullopt.
std::optional<ipAddress> parseIp(std::string_view text);

// True when the first `prefix` bits of a and of net are the same (both of
// one family; prefix within the family's width).
bool inRange(const ipAddress& a, const ipAddress& net, int prefix);

}  // namespace telnetdoor
