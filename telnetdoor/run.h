// The whole companion, from its arguments to its exit status.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net.h"
#include "policy.h"

namespace telnetdoor {

inline constexpr int kExitDone = 0;     // the board or the caller ended the call
inline constexpr int kExitFailed = 1;   // the call could not be made

// The environment variable in which the door says how the caller's line is
// framed: "websocket" or "telnet".
inline constexpr const char* kFramingVar = "DOOR32_FRAMING";

// Runs a call. framingVar is DOOR32_FRAMING's value, when set; resolve is
// the name lookup (resolveHost outside tests); policy says which addresses
// may be called (readDestinationPolicy outside tests).
int telnetdoorMain(const std::vector<std::string>& args, std::optional<std::string_view> framingVar,
                   const resolver& resolve, const destinationPolicy& policy);

// The sysop's rules: telnetdoor.allow in the program's own directory (a
// missing or unreadable file adds none) and TELNETDOOR_ALLOW's value.
destinationPolicy readDestinationPolicy(const std::string& programPath, std::optional<std::string_view> allowVar);

}  // namespace telnetdoor
