// The BBS address that -S gives: "host", "host:port", "[v6]:port" or a bare
// IPv6 literal, with port 23 when none is given.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "error.h"

namespace telnetdoor {

inline constexpr std::uint16_t kTelnetPort = 23;

struct hostPort {
  std::string host;  // a name or an IP literal, without brackets
  std::uint16_t port = kTelnetPort;
  // "host:port", or "[v6]:port" for an IPv6 literal: for the caller's lines.
  std::string text() const;
};

// Parses an address after trimming white space at both ends. Fails with a
// message fit for the caller's screen: no address, no host before ":", no
// port after ":", a port that is no number from 1 to 65535, an unclosed
// "[", a control byte or blank inside, or a text too long to be a name.
vantrel::Result<hostPort> parseAddress(std::string_view text);

}  // namespace telnetdoor
