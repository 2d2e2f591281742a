// Who a caller may reach. Any caller can add a row to the door's list, and
// the companion connects from the BBS machine to whatever the row names:
// without a check, every caller could reach the sysop's own network (the
// router, file shares, a cloud machine's metadata service) or send mail
// from the board's address. So by default only public unicast addresses
// are called, on any port but those browsers refuse (telnet's 23 aside);
// the sysop allows more with rules in telnetdoor.allow beside the program
// and in TELNETDOOR_ALLOW. Everything here is pure: no files, no sockets.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "ipaddress.h"
#include "net.h"

namespace telnetdoor {

inline constexpr const char* kAllowVar = "TELNETDOOR_ALLOW";
inline constexpr const char* kAllowFile = "telnetdoor.allow";

// True for a globally reachable unicast address. An IPv6 address that
// carries an IPv4 one (mapped, compatible, NAT64, 6to4) is judged by it.
bool isPublicUnicast(const ipAddress& ip);
// True for a port that is refused unless a rule names it.
bool isRefusedPort(std::uint16_t port);
// The IPv4 address inside an IPv6 one of the IPv4-carrying forms.
std::optional<ipAddress> carriedIPv4(const ipAddress& ip);

// One rule of the sysop's: an address or range (or any address), with a
// port range or without (then any port that is not refused by default).
struct allowRule {
  bool anyAddress = false;
  ipAddress net;
  int prefix = 0;
  bool hasPorts = false;
  std::uint16_t portLow = 0;
  std::uint16_t portHigh = 0;
  bool matches(const ipAddress& ip, std::uint16_t port) const;
};

// Reads one rule ("192.168.1.20", "10.0.0.0/8:2300-2399", "[fd00::7]:2323",
// "any", "any:25"; white space around it is ignored). The error says what
// is wrong: "bad address", "bad prefix", "bad port".
vantrel::Result<allowRule> parseRule(std::string_view text);

class destinationPolicy {
 public:
  // Adds the rules of the file's text (one a line, "#" starts a comment)
  // or of the variable's value (separated by commas). The first rule that
  // cannot be read breaks the policy for good.
  void addFileRules(std::string_view text);
  void addVariableRules(std::string_view value);

  // A broken policy allows nothing; brokenLine() then says which rule is
  // at fault, as one ASCII line of at most 77 columns.
  bool broken() const { return !broken_.empty(); }
  const std::string& brokenLine() const { return broken_; }

  bool allows(const ipAddress& ip, std::uint16_t port) const;

 private:
  void add(std::string_view rule, std::string_view where, std::size_t number);
  std::vector<allowRule> rules_;
  std::string broken_;
};

// The text of a refusal, after "Cannot connect to X: ".
inline constexpr const char* kNotAllowed = "that address is not allowed here.";

// The endpoints of a lookup that the policy allows, in their order; a
// lookup that found only refused ones fails with kNotAllowed. A failed
// lookup passes through as it is.
vantrel::Result<std::vector<endpoint>> allowedEndpoints(const destinationPolicy& policy,
                                                        vantrel::Result<std::vector<endpoint>> found);

}  // namespace telnetdoor
