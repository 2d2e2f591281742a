#include "address.h"

#include <algorithm>

#include "text.h"

namespace telnetdoor {

namespace {

using vantrel::Error;
using vantrel::Result;

// A DNS name is at most 253 bytes; an IPv6 literal with a zone fits too.
constexpr std::size_t kMaxHost = 253;

Result<std::uint16_t> parsePort(std::string_view s) {
  if (s.empty()) return {0, Error::msg("no port after \":\"")};
  if (s.size() > 5 || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return {0, Error::msg("bad port \"" + std::string(s.substr(0, 16)) + "\"")};
  }
  unsigned long v = std::stoul(std::string(s));
  if (v == 0 || v > 65535) return {0, Error::msg("bad port \"" + std::string(s) + "\"")};
  return {static_cast<std::uint16_t>(v), {}};
}

Error checkHost(std::string_view host) {
  if (host.empty()) return Error::msg("no host name");
  if (host.size() > kMaxHost) return Error::msg("address too long");
  for (char c : host) {
    const auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b == 0x7F) return Error::msg("blank or control byte in the host name");
    if (c == '[' || c == ']') return Error::msg("\"[\" or \"]\" inside the host name");
  }
  return {};
}

// Hex digits, colons and dots (an IPv4 tail), then an optional zone after
// "%": what an IPv6 literal is made of. Whether it is a valid one the
// system decides when it is looked up.
bool looksLikeIPv6(std::string_view host) {
  const std::size_t zone = host.find('%');
  const std::string_view addr = host.substr(0, zone);
  return !addr.empty() && addr.find_first_not_of("0123456789abcdefABCDEF:.") == std::string_view::npos;
}

Result<hostPort> make(std::string_view host, std::string_view port, bool hasPort, bool v6 = false) {
  if (Error err = checkHost(host); !err.ok()) return {{}, err};
  if (v6 && !looksLikeIPv6(host)) return {{}, Error::msg("bad IPv6 address")};
  hostPort hp{std::string(host), kTelnetPort};
  if (hasPort) {
    Result<std::uint16_t> p = parsePort(port);
    if (!p.err.ok()) return {{}, p.err};
    hp.port = p.value;
  }
  return {hp, {}};
}

}  // namespace

std::string hostPort::text() const {
  const bool v6 = host.find(':') != std::string::npos;
  return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

Result<hostPort> parseAddress(std::string_view text) {
  std::string_view s = vantrel::trimSpace(text);
  if (s.empty()) return {{}, Error::msg("no BBS address given")};
  // Room for the longest host, brackets and a port; anything longer is
  // refused before it is looked at.
  if (s.size() > kMaxHost + 8) return {{}, Error::msg("address too long")};
  if (s.front() == '[') {
    const std::size_t close = s.find(']');
    if (close == std::string_view::npos) return {{}, Error::msg("no \"]\" after \"[\"")};
    std::string_view rest = s.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') return {{}, Error::msg("\":\" expected after \"]\"")};
    return make(s.substr(1, close - 1), rest.empty() ? rest : rest.substr(1), !rest.empty(), true);
  }
  const std::size_t colon = s.find(':');
  if (colon == std::string_view::npos) return make(s, {}, false);
  // Two colons or more: an IPv6 literal, which has no port without brackets.
  if (s.find(':', colon + 1) != std::string_view::npos) return make(s, {}, false, true);
  return make(s.substr(0, colon), s.substr(colon + 1), true);
}

}  // namespace telnetdoor
