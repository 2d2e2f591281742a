// The companion's command line, in the door's forms ("-", "--", "/",
// glued, "=", next argument): -S address, -D dropfile, -W seconds, -ws.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace telnetdoor {

// How long the closing line stays when -W is not given.
inline constexpr int kDefaultWaitSeconds = 3;
inline constexpr int kMaxWaitSeconds = 3600;

struct options {
  std::string address;         // -S, as typed
  std::string dropPath;        // -D, as typed
  int waitSeconds = kDefaultWaitSeconds;  // -W, 0 to kMaxWaitSeconds
  std::optional<bool> ws;      // -ws; unset: DOOR32_FRAMING decides
  bool help = false;
};

// Never fails: unknown options are skipped, a -W that is no number keeps
// the default, a larger one is cut to kMaxWaitSeconds.
options parseOptions(const std::vector<std::string>& args);

std::string_view helpText();

// The framing of the caller's line: the -ws flag when given, else the
// DOOR32_FRAMING value ("websocket" or "telnet"; anything else is telnet).
bool useWebSocket(const options& o, std::optional<std::string_view> framingVar);

}  // namespace telnetdoor
